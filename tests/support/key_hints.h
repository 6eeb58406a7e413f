// The editor's two rows of shortcut hints as the user reads them, each hint
// "key|description": the table the Keys tests compare the views with.
#pragma once

#include <string>
#include <vector>

namespace sonivera::testing {

inline const std::vector<std::vector<std::string>>& key_hint_rows() {
  static const std::vector<std::vector<std::string>> rows = {
      {"Tab ⇧Tab|next / prev split", "Enter|keep + next", "⌫|delete + next", ", .|nudge 10 ms (⇧ 100 ms)",
       "S|snap to silence", "M|add split", "C|listen again", "⌘Z|undo", "⌘Enter|file done"},
      // The zoom hint's "−" is the minus sign U+2212.
      {"T|title", "R|rename file", "P|preview cuts", "X|cut / keep this part", "G|cut / keep silence",
       "A|A/B compare", "F|flag file", "⌘E|export", "⇧⌘E|export done files", "Space|play / pause",
       "← →|±5 s (⇧ 0.5 s, ⌥ 10 ms)", "↑ ↓|prev / next file", "+ \xE2\x88\x92|zoom", "drag marker|move split"},
  };
  return rows;
}

}  // namespace sonivera::testing
