/*
 * Renders two fixed tables of key names and descriptions as rows of help text. The tables are
 * plain text with no link to the code that handles the keys, so a shortcut that changes there has
 * to be changed here by hand.
 */
#include "app/views/sidebar/keys.h"

#include <array>
#include <span>
#include <utility>
#include <vector>

namespace sonivera {
namespace {

// Both pointers refer to string literals, which lets the tables be constexpr.
struct Hint {
  const char* key;
  const char* what;
};

// The size has to match the rows: too many rows do not compile, while too few compile and leave
// entries with null pointers that row would pass on as text.
constexpr std::array<Hint, 9> kReviewHints = {{
    {"Tab ⇧Tab", "next / prev split"},
    {"Enter", "keep + next"},
    {"⌫", "delete + next"},
    {", .", "nudge 10 ms (⇧ 100 ms)"},
    {"S", "snap to silence"},
    {"M", "add split"},
    {"C", "listen again"},
    {"⌘Z", "undo"},
    {"⌘Enter", "file done"},
}};

// The zoom hint's "−" is the minus sign U+2212.
constexpr std::array<Hint, 14> kTrackHints = {{
    {"T", "title"},
    {"R", "rename file"},
    {"P", "preview cuts"},
    {"X", "cut / keep this part"},
    {"G", "cut / keep silence"},
    {"A", "A/B compare"},
    {"F", "flag file"},
    {"⌘E", "export"},
    {"⇧⌘E", "export done files"},
    {"Space", "play / pause"},
    {"← →", "±5 s (⇧ 0.5 s, ⌥ 10 ms)"},
    {"↑ ↓", "prev / next file"},
    {"+ \u2212", "zoom"},
    {"drag marker", "move split"},
}};

// Takes a span, so one function serves both tables although their array types differ in size.
ui::Node row(std::span<const Hint> hints) {
  std::vector<ui::Node> spans;
  for (const Hint& hint : hints) spans.push_back(ui::span().children(ui::el("kbd").children(hint.key), hint.what));
  return ui::div().cls("keys").children(std::move(spans));
}

}  // namespace

// A fragment adds no element of its own, so the two div.keys become direct children of whatever
// holds the help.
ui::Node Keys() { return ui::fragment({row(kReviewHints), row(kTrackHints)}); }

}  // namespace sonivera
