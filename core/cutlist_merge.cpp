#include "core/cutlist_merge.h"

namespace sonivera {
namespace {

const RecordingEdit* find_edit(const Cutlist& cutlist, const std::string& name) {
  auto found = cutlist.recordings.find(name);
  return found == cutlist.recordings.end() ? nullptr : &found->second;
}

// Both missing, or both present and equal.
bool same_entry(const RecordingEdit* a, const RecordingEdit* b) { return a && b ? *a == *b : a == b; }

}  // namespace

Cutlist merge_cutlists(const Cutlist& base, const Cutlist& mine, const Cutlist& theirs) {
  Cutlist merged = theirs;
  if (mine.version != base.version) merged.version = mine.version;
  if (mine.export_settings != base.export_settings) merged.export_settings = mine.export_settings;
  auto take_mine = [&](const std::string& name) {
    const RecordingEdit* own = find_edit(mine, name);
    if (same_entry(find_edit(base, name), own)) return;
    if (own) merged.recordings[name] = *own;
    else merged.recordings.erase(name);
  };
  // A change of mine is an entry of `mine` that differs from `base`, or an
  // entry of `base` that `mine` no longer has.
  for (const auto& [name, edit] : mine.recordings) take_mine(name);
  for (const auto& [name, edit] : base.recordings)
    if (!mine.recordings.count(name)) take_mine(name);
  return merged;
}

}  // namespace sonivera
