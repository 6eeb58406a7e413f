/*
 * Shows which titles a pasted text yields before they are applied. PasteDialog reads
 * App.paste_text, so each change parses the text again and refreshes the count and the preview,
 * while the text field is a component of its own that only peeks at it. Applying and closing are
 * left to the attached handlers.
 */
#include "app/views/dialogs/paste_dialog.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "app/cutlist_edit.h"
#include "app/state.h"
#include "app/views/handlers/handlers.h"
#include "core/frame_range.h"
#include "core/json_value.h"
#include "core/tracklist_parser.h"
#include "core/tracks.h"

namespace sonivera {
namespace {

constexpr const char* kHint =
    "One title per line. Track numbers, timestamps and durations are removed. Titles go to the kept tracks in order.";
constexpr const char* kPlaceholder = "1. Intro\n2. First song (4:12)\n…";
constexpr size_t kPreviewTitles = 8;

// Asks for the tracks up to kFrameMax rather than the recording's own length, so no scan is needed
// here. Without an entry the count is 0.
size_t kept_tracks(const RecordingEdit* edit) {
  if (!edit) return 0;
  const auto spans = edit->tracks(kFrameMax);
  return static_cast<size_t>(std::count_if(spans.begin(), spans.end(), [](const TrackSpan& t) { return t.kept(); }));
}

// 5 titles for 3 kept tracks adds the remark on extra titles, 2 for 3 the one on the last tracks.
// Equal counts add nothing, and neither does an empty list, so 0 for 3 stops after the counts.
std::string match_text(size_t count, size_t kept) {
  std::string text = std::to_string(count) + " titles for " + std::to_string(kept) + " kept tracks";
  if (count > kept)
    text += " — the extra titles will be ignored";
  else if (count > 0 && count < kept)
    text += " — the last tracks keep their titles";
  return text;
}

// The text area renders once, with the text it opens with: the page keeps
// what is typed, and App.paste_text follows it through the input events.
// Sending each typed value back could overwrite keys typed meanwhile.
ui::Node PasteField() {
  const App app = ui::use_context<App>();
  // peek, unlike read, does not make the field follow the text, so typing does not render it
  // again.
  auto area = ui::el("textarea")
                  .attr("rows", "10")
                  .attr("placeholder", kPlaceholder)
                  .prop("value", json::Value(app.paste_text.peek().value_or("")))
                  .on_mounted(focus_on_mount_handler());
  area = attach(std::move(area), paste_input(app));
  return attach(std::move(area), paste_keydown(app));
}

}  // namespace

// Titles can repeat in a list, so the title itself could not serve as a key.
ui::Node paste_preview_item(size_t position, const std::string& title) {
  return ui::el("li").key(std::to_string(position)).children(title);
}

ui::Node PasteDialog() {
  const App app = ui::use_context<App>();
  const auto& text = app.paste_text.read();
  if (!text) return {};
  const std::vector<std::string> titles = parse_tracklist(*text);
  const size_t kept = kept_tracks(read_current_entry(app));

  std::vector<ui::Node> preview;
  // With 11 titles this adds eight and the next line an ellipsis; with exactly 8 there is no
  // ellipsis.
  for (size_t i = 0; i < titles.size() && i < kPreviewTitles; ++i) preview.push_back(paste_preview_item(i, titles[i]));
  if (titles.size() > kPreviewTitles) preview.push_back(ui::el("li").key("more").cls("dim").children("…"));

  auto head = ui::div().cls("modal-head").children(
      ui::el("h2").children("Paste tracklist"),
      attach(ui::button().cls("modal-close").title("Close").children("×"), paste_close(app)));
  auto actions = ui::div().cls("modal-actions").children(
      attach(ui::button().children("Cancel"), paste_close(app)),
      attach(ui::button()
                 .cls("primary")
                 .flag_attr("disabled", titles.empty())
                 .children("Apply titles", ui::el("kbd").children("⌘Enter")),
             apply_titles_click(app)));
  // The match colour is only a hint: Apply is disabled for an empty list alone, so unequal counts
  // can still be applied.
  auto body = ui::div().cls("modal-body").children(
      ui::el("p").cls("dim").children(kHint), ui::component(PasteField),
      ui::div().cls(titles.size() == kept ? "match ok" : "match todo").children(match_text(titles.size(), kept)),
      ui::el("ol").cls("preview").children(std::move(preview)), std::move(actions));
  // Stops clicks made while editing from reaching the backdrop's close handler.
  auto box = attach(ui::div().cls("modal").children(std::move(head), std::move(body)), stop_click_propagation());
  return attach(ui::div().cls("modal-backdrop").children(std::move(box)), paste_close(app));
}

}  // namespace sonivera
