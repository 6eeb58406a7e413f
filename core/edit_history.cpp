/*
 * Moves a recording's state between two stacks of snapshots. The caller pushes the state from
 * before a change; undo and redo each pop one stack and let `restore` exchange that snapshot with
 * the edit's present state, which goes onto the other stack.
 */
#include "core/edit_history.h"

#include <algorithm>
#include <utility>

namespace sonivera {
namespace {

std::optional<size_t> first_changed_split(const std::vector<Split>& current,
                                          const std::vector<Split>& restored) {
  if (restored.empty() || current == restored) return std::nullopt;
  // When one list is a prefix of the other this stops at the shorter length.
  const auto diff = std::mismatch(current.begin(), current.end(), restored.begin(), restored.end());
  // Going from splits 100, 200, 300 back to 100, 200 stops at index 2, which the restored list
  // lacks, so the result is 1.
  const size_t index = static_cast<size_t>(diff.second - restored.begin());
  return std::min(index, restored.size() - 1);
}

EditHistory::Restored restore(RecordingEdit& edit, EditSnapshot state,
                              std::vector<EditSnapshot>& other_side) {
  EditSnapshot current = edit.snapshot();
  // Compared before the moves below empty `state`.
  EditHistory::Restored restored{first_changed_split(current.splits, state.splits)};
  edit.head = std::move(state.head);
  edit.splits = std::move(state.splits);
  edit.silences = std::move(state.silences);
  other_side.push_back(std::move(current));
  return restored;
}

}  // namespace

void EditHistory::push(EditSnapshot before) {
  if (!undo_steps.empty() && before == undo_steps.back()) return;
  undo_steps.push_back(std::move(before));
  if (undo_steps.size() > kMaxUndoSteps) {
    undo_steps.erase(undo_steps.begin(), undo_steps.end() - kMaxUndoSteps);
  }
  redo_steps.clear();
}

std::optional<EditHistory::Restored> EditHistory::undo(RecordingEdit& edit) {
  if (undo_steps.empty()) return std::nullopt;
  EditSnapshot state = std::move(undo_steps.back());
  undo_steps.pop_back();
  // Redo grows without the limit: push clears it, so undo + redo stay within 500.
  return restore(edit, std::move(state), redo_steps);
}

std::optional<EditHistory::Restored> EditHistory::redo(RecordingEdit& edit) {
  if (redo_steps.empty()) return std::nullopt;
  EditSnapshot state = std::move(redo_steps.back());
  redo_steps.pop_back();
  // Goes onto the undo stack directly: `push` would clear the redo steps still waiting.
  return restore(edit, std::move(state), undo_steps);
}

}  // namespace sonivera
