/*
 * Builds one list row from its props and wires each control to the store or to the opening
 * functions. An edit runs the same path: the handler calls the store, show_outcome sets or clears
 * the shared error line, and reload_items replaces the shared list, from which the row gets its
 * new props. Buttons that merely open something skip the reload, because the list stays as it was.
 * Handlers copy the props, since they run after the render that made them has returned.
 */
#include "hearthframe/ui/library/library_row.h"

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/text.h"
#include "hearthframe/library/item_path.h"
#include "hearthframe/library/item_store.h"
#include "hearthframe/open/open.h"
#include "hearthframe/ui/library/item_actions.h"

namespace hearthframe {
namespace {

using library::File;
using library::FileRole;
using library::Item;
using library::ItemStatus;

// Indexed by the numeric value of FileRole, so the order must match the enum and each role needs
// an entry; role_label does no range check of its own.
constexpr std::string_view kRoleLabels[] = {"Recording", "Video",    "Clip", "Audio", "Thumbnail",
                                            "Picture",   "Captions", "Text", "File"};

// The order of the options in the status select, which leads from plan to publication.
constexpr ItemStatus kStatuses[] = {ItemStatus::Planned, ItemStatus::Recording, ItemStatus::Polishing,
                                    ItemStatus::Ready,   ItemStatus::Queued,    ItemStatus::Posted,
                                    ItemStatus::Published};

// Files beyond this number are summed up: six files give four chips and "+2 files".
constexpr size_t kChips = 4;

// Moved, deleted or out of reach: the file system gives no metadata for it.
bool is_missing(const File& file) { return !library::modified_time(file.path); }

// Asks the file system about the path on each render, so a file that comes back loses its
// strike-through the next time the row renders. A path without a file name leaves just the role
// and its colon; a name that isn't valid UTF-8 is shown with replacements.
ui::Node file_chip(const File& file) {
  const auto name = library::path_file_name(file.path);
  std::string label(role_label(file.role));
  label += ": ";
  if (name) label += sonivera::utf8_lossy(*name);
  return ui::span()
      .cls(is_missing(file) ? "hearth-lib-file hearth-missing" : "hearth-lib-file")
      .title(sonivera::path_utf8(file.path))
      .children(std::move(label));
}

// Links show "library" as it is: "Added by hand" names no place to open.
std::string link_app_name(const std::string& app) { return app == kAddedByHand ? app : app_display_name(app); }

ui::Node item_links(const LibraryRowProps& p) {
  std::vector<ui::Node> buttons;
  for (const auto& link : p.item.links)
    buttons.push_back(ui::button()
                          .cls("hearth-link")
                          .title("Open in " + link_app_name(link.app))
                          .on_click([p, link](const ui::MouseEvent&) {
                            // The link's own application decides here, not the item's: a link to
                            // this application goes to on_open, any other through a hand-off.
                            show_outcome(p.error_text, open_in_app(p.app_id, link.app, link.target, p.on_open));
                          })
                          .children("\u2192 " + link.label));
  return ui::div().cls("hearth-lib-links").children(std::move(buttons));
}

ui::Node meta_line(const Item& item) {
  std::vector<ui::Node> parts;
  parts.push_back(ui::span().children(app_display_name(item.app)));
  // Keeps the day and drops any time after it: "2026-11-05T14:30" shows as "2026-11-05".
  parts.push_back(ui::span().children(std::string(sonivera::truncate_chars(item.date, 10))));
  for (size_t i = 0; i < item.files.size() && i < kChips; ++i) parts.push_back(file_chip(item.files[i]));
  if (item.files.size() > kChips) parts.push_back(ui::span().children("+" + std::to_string(item.files.size() - kChips) + " files"));
  size_t missing = 0;
  // Counts over all the files, not just those with chips, so a missing sixth file is still
  // reported.
  for (const auto& file : item.files) missing += is_missing(file) ? 1 : 0;
  if (missing > 0) parts.push_back(ui::span().cls("hearth-missing").children(std::to_string(missing) + " moved or deleted"));
  return ui::div().cls("hearth-lib-meta").children(std::move(parts));
}

// Each option's value is the status's json_name, which status_from_name turns back into a status
// on change. The same name ends the select's class and so picks its colour.
ui::Node status_select(const LibraryRowProps& p) {
  const Item& item = p.item;
  // A post's status can't be set by hand here: the select is disabled and its title says where to
  // do it.
  const bool post = library::is_post(item.kind);
  std::vector<ui::Node> options;
  for (ItemStatus status : kStatuses)
    options.push_back(ui::el("option")
                          .attr("value", std::string(library::json_name(status)))
                          .prop("selected", status == item.status)
                          .children(std::string(library::status_label(status))));
  return ui::el("select")
      .cls("hearth-lib-select hearth-status-select hearth-status-" + std::string(library::json_name(item.status)))
      .flag_attr("disabled", post)
      .title(post ? "Set by Hollowmere: publish or schedule it there" : "Where it stands")
      .on_change([p](const ui::ValueEvent& e) {
        const auto status = library::status_from_name(e.value);
        // A value that names no status writes nothing and leaves the error line as it was.
        if (!status) return;
        show_outcome(p.error_text, library::set_status_by_hand(p.item.id, *status));
        // Runs after a failed write too, so the row is rebuilt from what the store really holds.
        reload_items(p.items);
      })
      .children(std::move(options));
}

// Makes the text that split_at_commas takes apart again: the tags "ui" and "demo" become "ui,
// demo".
std::string joined_tags(const std::vector<std::string>& tags) {
  std::string out;
  for (const auto& tag : tags) {
    if (!out.empty()) out += ", ";
    out += tag;
  }
  return out;
}

// The pieces as typed; the store trims them and leaves out the blank ones.
std::vector<std::string> split_at_commas(const std::string& text) {
  std::vector<std::string> pieces;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    // For the last piece comma is npos, and the huge count that results is cut by substr to the
    // end of the text. "ui, demo" gives "ui" and " demo"; an empty text gives one empty piece, so
    // clearing the box still reaches the store as an edit.
    pieces.push_back(text.substr(start, comma - start));
    if (comma == std::string::npos) return pieces;
    start = comma + 1;
  }
}

// Listens for change, not input, so the tags are written once when the edit is committed and not
// at each key.
ui::Node tags_box(const LibraryRowProps& p) {
  return ui::input()
      .cls("hearth-lib-tags")
      .attr("type", "text")
      .attr("placeholder", "Tags")
      .prop("value", joined_tags(p.item.tags))
      .on_change([p](const ui::ValueEvent& e) {
        show_outcome(p.error_text, library::set_item_tags(p.item.id, split_at_commas(e.value)));
        reload_items(p.items);
      });
}

ui::Node chip_button(std::string label, std::string title, std::function<void()> on_click) {
  return ui::button()
      .cls("hearth-chip")
      .title(std::move(title))
      .on_click([on_click = std::move(on_click)](const ui::MouseEvent&) { on_click(); })
      .children(std::move(label));
}

// Which buttons appear depends on the item: Play and Show need a primary file, Online needs a url.
// A plan without files or url gets Remove alone.
ui::Node actions(const LibraryRowProps& p) {
  const Item& item = p.item;
  const auto primary = primary_file(item);
  std::vector<ui::Node> buttons;
  if (primary)
    buttons.push_back(chip_button("Play", "Open the file", [p, path = primary->path] {
      show_outcome(p.error_text, open_in_explorer(path));
    }));
  if (item.url)
    buttons.push_back(chip_button("Online", *item.url, [url = *item.url] { open_link(url); }));
  if (primary)
    buttons.push_back(chip_button("Show", "Show it in its folder", [p, path = primary->path] {
      show_outcome(p.error_text, show_in_explorer(path));
    }));
  // Items that another application made get no Remove unless they are still plans.
  if (item.app == kAddedByHand || item.status == ItemStatus::Planned)
    buttons.push_back(chip_button("Remove", "Take it out of the library; the file stays where it is", [p] {
      show_outcome(p.error_text, library::remove_item(p.item.id));
      reload_items(p.items);
    }));
  return ui::div().cls("hearth-lib-actions").children(std::move(buttons));
}

}  // namespace

std::string_view role_label(FileRole role) { return kRoleLabels[static_cast<size_t>(role)]; }

ui::Node library_row(const LibraryRowProps& p) {
  const Item& item = p.item;
  // Clicking the title of an item added by hand opens its file with the
  // system, so its title says that rather than "Open in Added by hand".
  const std::string name_title = item.app == kAddedByHand ? "Open the file" : "Open in " + app_display_name(item.app);
  auto title = ui::div().cls("hearth-lib-title").children(
      ui::span().cls("hearth-lib-kind").children(kind_label(item)),
      ui::button()
          .cls("hearth-lib-name")
          .title(name_title)
          .on_click([p](const ui::MouseEvent&) { show_outcome(p.error_text, open_item_file(p.app_id, p.item, p.on_open)); })
          .children(item.title));
  // Empty notes and links stay out of the row altogether, so the column's gap leaves no blank
  // space for them.
  std::optional<ui::Node> notes;
  if (!item.notes.empty()) notes = ui::el("p").cls("hearth-lib-notes").children(item.notes);
  std::optional<ui::Node> links;
  if (!item.links.empty()) links = item_links(p);
  return ui::div().cls("hearth-lib-row").children(
      ui::div().cls("hearth-lib-main").children(std::move(title), meta_line(item), std::move(notes), std::move(links)),
      ui::div().cls("hearth-lib-side").children(status_select(p), tags_box(p), actions(p)));
}

}  // namespace hearthframe
