/*
 * Draws the picker window and hands the chosen paths to the caller's on_pick. Each render turns
 * the shared library items into rows, narrows them by the search text and lays them out as
 * suggestions followed by one section per application. Handlers get copies of the signals in
 * PickerState and either write to them or call the caller's callbacks. Files dropped on the window
 * or chosen from the disk take another path, through add_chosen_files, which offers them to the
 * library first and then picks them. Nothing here closes the picker after a pick; that is left to
 * the caller.
 */
#include "hearthframe/ui/picker/file_picker.h"

#include <algorithm>
#include <cstddef>
#include <set>
#include <string_view>
#include <utility>

#include "core/error.h"
#include "core/text.h"
#include "hearthframe/clock/wall_clock.h"
#include "hearthframe/library/publishing.h"
#include "hearthframe/open/open.h"
#include "hearthframe/ui/library/item_actions.h"
#include "hearthframe/ui/library/library_css.h"
#include "hearthframe/ui/picker/picker_css.h"
#include "hearthframe/ui/picker/picker_rows.h"
#include "ui/runtime.h"

namespace hearthframe {
namespace {

namespace fs = std::filesystem;
using library::ItemKind;

constexpr std::string_view kEmptyTitle = "Nothing in the library fits yet.";
constexpr std::string_view kEmptyText =
    "What Brightrove, Sonivera and Hollowmere make shows here on its own. Drop a file here or choose one from the "
    "disk below.";
// Stands in the footer while no row is hovered.
constexpr std::string_view kFootHint = "Files stay where each app keeps them.";
// Put before the library's error text; the files are picked all the same.
constexpr std::string_view kNotKept = "Chosen, but not kept in the library: ";
// With this many rows or fewer, and nothing suggested, headings only clutter.
constexpr size_t kRowsWithoutHeadings = 6;
// Suggestions are drawn from the first rows only, and only in a long list.
constexpr size_t kSuggestionPool = 4;

// Marked rows, ordered by path component by component.
using Marks = ui::Signal<std::set<fs::path>>;
using Hover = ui::Signal<std::optional<fs::path>>;

// The state of one open picker, made on its first render in this order.
struct PickerState {
  // As typed, surrounding white space included; suggested_count trims its own view of it.
  ui::Signal<std::string> query;
  // Holds paths, not rows, so a mark outlives a search that hides its row, and Add still hands it
  // over. Written only when the picker takes several files.
  Marks selected;
  // Written by the rows and the list, read only by the footer's path component.
  Hover hovered;
  ui::Signal<bool> drag_over;
  // One line shared by two sources: a failed add of chosen files and the outcome of a row's "show
  // it" button.
  ErrorLine error;
};

// Compared as a whole to decide whether a row renders again, so a field added here must be
// comparable and should change only when the row's look or behaviour does.
struct PickerRowProps {
  PickRow row;
  // Worked out by the parent for this one path. Were the row to read the whole set instead, each
  // click would render every row.
  bool marked = false;
  bool multiple = false;
  Marks selected;
  Hover hovered;
  ErrorLine error;
  PickCallback on_pick;
  bool operator==(const PickerRowProps&) const = default;
};

// What every row of one render shares.
struct RowContext {
  // These refer to locals and props of the running FilePicker call. Use them only while rendering;
  // a handler runs later and must capture copies, as row_component's props and picker_list's
  // copied state do.
  const PickerState& state;
  const std::set<fs::path>& marks;
  const FilePickerProps& props;
};

// Points into the vector of visible rows, which must stay alive and unchanged while the sections
// are in use.
struct Section {
  std::string label;
  std::vector<const PickRow*> rows;
};

// Gives the ending of a "hearth-pick-" class; both kinds of post share one look, here and in
// kind_icon.
std::string_view kind_class(ItemKind kind) {
  switch (kind) {
    case ItemKind::Video: return "video";
    case ItemKind::Audio: return "audio";
    case ItemKind::Image: return "image";
    case ItemKind::Blog:
    case ItemKind::Social: return "text";
  }
  // Reached only by a value outside the enumerators. The switch has no default, so a compiler can
  // warn when a new kind is left out.
  return "text";
}

std::string_view kind_icon(ItemKind kind) {
  switch (kind) {
    case ItemKind::Video: return "\u25b6";
    case ItemKind::Audio: return "\u266a";
    case ItemKind::Image: return "\u25a3";
    case ItemKind::Blog:
    case ItemKind::Social: return "\u00b6";
  }
  return "\u00b6";
}

// The caller leaves the badge out for a row without links, so n is at least 1.
std::string drafts_text(size_t n) { return n == 1 ? "In 1 draft" : "In " + std::to_string(n) + " drafts"; }

// The bare "Add" goes with the disabled button: 0 gives "Add", 1 gives "Add 1 file", 3 gives "Add
// 3 files".
std::string add_text(size_t n) {
  if (n == 0) return "Add";
  return n == 1 ? "Add 1 file" : "Add " + std::to_string(n) + " files";
}

// Puts a line break between lines but none after the last, so {"a", "b"} gives "a", a break, "b".
// Used for a tooltip.
std::string joined_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

// Rows among the first four that show a reason, once the list is long
// enough to need suggestions and nothing is searched for.
size_t suggested_count(const std::vector<PickRow>& visible, std::string_view query) {
  // A search of white space alone counts as no search. Six rows give 0; the seventh is the first
  // to allow suggestions.
  if (!sonivera::trim_white_space(query).empty() || visible.size() <= kRowsWithoutHeadings) return 0;
  size_t n = 0;
  // Callers use this number as a length from the front of the list, so it relies on rows with a
  // reason standing before those without: seven rows with reasons on the first two give 2, and
  // rows 0 and 1 are suggested.
  for (size_t i = 0; i < visible.size() && i < kSuggestionPool; ++i) n += visible[i].reason ? 1 : 0;
  return n;
}

// Groups the rows from index `from` on by application name. Sections stand in the order their
// first row appears and rows keep their order: applications A, B, A give A with rows 0 and 2, then
// B with row 1. Starting after the suggestions keeps a row from being drawn twice, and the first
// visible row stays at the top, where Enter picks it.
std::vector<Section> sections_of(const std::vector<PickRow>& visible, size_t from) {
  std::vector<Section> sections;
  for (size_t i = from; i < visible.size(); ++i) {
    std::string label = app_display_name(visible[i].app);
    auto it = std::find_if(sections.begin(), sections.end(), [&](const Section& s) { return s.label == label; });
    // The insert may move the sections in memory, so the iterator it returns replaces the old one.
    // The label is moved only here, after the search that refers to it has ended.
    if (it == sections.end()) it = sections.insert(sections.end(), Section{std::move(label), {}});
    it->rows.push_back(&visible[i]);
  }
  return sections;
}

// Takes the element by value, so the coroutine owns its copy across the wait. The result is
// dropped: without the focus the picker still works.
ui::Task<void> take_focus(ui::Element element) { (void)co_await element.focus(); }

// ---- Handlers ------------------------------------------------------------------------

void picker_backdrop_click(const FilePickerProps& props) { props.on_close(); }
// The button lies inside the window, which stops clicks before the backdrop, so on_close runs
// once.
void picker_close_click(const FilePickerProps& props) { props.on_close(); }

// Every key stops at the window (the rule below), so the application's
// shortcuts stay quiet while the picker has the keyboard.
void picker_keydown(const FilePickerProps& props, const std::optional<fs::path>& first, const ui::KeyEvent& e) {
  // Enter picks the first visible row, and only in a single-file picker; with no row visible
  // `first` is empty and nothing happens. A picker for several files leaves picking to its Add
  // button.
  if (e.key == "Escape")
    props.on_close();
  else if (e.key == "Enter" && !props.multiple && first)
    props.on_pick({*first});
}

// dragover comes many times a second while something is held over the
// window: only a change renders again.
void picker_dragover(const PickerState& s) { s.drag_over.set_if_changed(true); }
// Also runs when the pointer crosses from one child element to another, since dragleave bubbles;
// the next dragover puts the highlight back.
void picker_dragleave(const PickerState& s) { s.drag_over.set_if_changed(false); }
void picker_drop(const PickerState& s, const PickerActions& actions, const ui::DragEvent& e) {
  // A drop is not followed by a dragleave, so the highlight must be cleared here.
  s.drag_over.set_if_changed(false);
  add_chosen_files(actions, e.paths);
}

// FilePicker reads the query, so each change filters the rows again and renews the row that Enter
// picks.
void picker_search_input(const PickerState& s, const ui::ValueEvent& e) { s.query.set(e.value); }
// Rows set the hovered path but never clear it, so the last path stays in the footer between two
// rows and gives way to the hint only here.
void picker_list_mouseleave(const PickerState& s) { s.hovered.set_if_changed(std::nullopt); }
void picker_disk_change(const PickerActions& actions, const ui::ValueEvent& e) { add_chosen_files(actions, e.paths); }

void picker_add_click(const PickerState& s, const FilePickerProps& props) {
  const auto& marks = s.selected.peek();
  // The button is disabled then; a click that still arrives picks nothing.
  if (marks.empty()) return;
  // The paths go out in the set's order, by path, not in the order they were clicked.
  props.on_pick(std::vector<fs::path>(marks.begin(), marks.end()));
}

// A single-file picker picks at once and leaves the marks alone; otherwise a click only toggles
// the mark, and the pick waits for the Add button.
void picker_row_click(const PickerRowProps& p) {
  if (!p.multiple) {
    p.on_pick({p.row.path});
    return;
  }
  p.selected.update([&](std::set<fs::path>& marks) {
    // erase returns how many paths it removed. With only a marked, a click on a returns 1 and
    // leaves it unmarked; a click on b returns 0, so b is inserted.
    if (!marks.erase(p.row.path)) marks.insert(p.row.path);
  });
}

void picker_row_mouseenter(const PickerRowProps& p) { p.hovered.set_if_changed(p.row.path); }

// Reports to the picker's own error line, which FilePicker draws above the list.
void picker_where_click(const PickerRowProps& p) { show_outcome(p.error, show_in_explorer(p.row.path)); }

// ---- Render pieces ---------------------------------------------------------------------

// One row; a component of its own, keyed by the file's path, so that a
// change of the marks or the hover renders only the rows it touches.
ui::Node picker_row(const PickerRowProps& p) {
  const PickRow& row = p.row;
  std::vector<ui::Node> meta;
  meta.push_back(ui::span().children(row.meta));
  meta.push_back(ui::span().children(app_display_name(row.app)));
  meta.push_back(ui::span().children(row.day));
  if (!row.links.empty())
    meta.push_back(ui::span().cls("hearth-pick-used").title(joined_lines(row.links)).children(drafts_text(row.links.size())));
  std::optional<ui::Node> reason;
  if (row.reason) reason = ui::span().cls("hearth-pick-reason").children(*row.reason);
  // The handlers outlive this call, so each captures a copy of the props. The "show it" button
  // stops its click from reaching the row, which would otherwise pick or mark the file as well.
  return ui::div()
      .cls(p.marked ? "hearth-pick-row hearth-on" : "hearth-pick-row")
      .attr("role", "button")
      .attr("tabindex", "0")
      .on_click([p](const ui::MouseEvent&) { picker_row_click(p); })
      .on_mouseenter([p](const ui::MouseEvent&) { picker_row_mouseenter(p); })
      .children(
          ui::span()
              .cls("hearth-pick-kind hearth-pick-" + std::string(kind_class(row.kind)))
              .children(std::string(kind_icon(row.kind))),
          ui::div().cls("hearth-pick-main").children(ui::div().cls("hearth-pick-title").children(row.label),
                                                     ui::div().cls("hearth-pick-meta").children(std::move(meta))),
          std::move(reason),
          ui::span()
              .cls("hearth-dot hearth-status-" + std::string(library::json_name(row.status)))
              .title(std::string(library::status_label(row.status))),
          ui::button()
              .cls("hearth-pick-where")
              .title("Show it in " + std::string(kFileManagerName))
              .on_click([p](const ui::MouseEvent&) { picker_where_click(p); }, ui::ListenFlags{true, false})
              .children("\u2315"));
}

// Copies out of the render's context what the row needs later. The key is the path, so a row keeps
// its identity when a search moves it up or down the list.
ui::Node row_component(const RowContext& c, const PickRow& row) {
  return ui::component(picker_row, PickerRowProps{row, c.marks.count(row.path) > 0, c.props.multiple, c.state.selected,
                                                  c.state.hovered, c.state.error, c.props.on_pick})
      .key(sonivera::path_utf8(row.path));
}

ui::Node heading(std::string text) { return ui::el("h3").cls("hearth-pick-section").children(std::move(text)); }

// The rows of one section, in order.
std::vector<ui::Node> picker_entry(const RowContext& c, const std::vector<const PickRow*>& rows) {
  std::vector<ui::Node> out;
  out.reserve(rows.size());
  for (const PickRow* row : rows) out.push_back(row_component(c, *row));
  return out;
}

// "Suggested" and its rows: the first `count` rows.
std::vector<ui::Node> picker_suggested(const RowContext& c, const std::vector<PickRow>& visible, size_t count) {
  std::vector<ui::Node> out;
  // Without this the heading would stand over nothing.
  if (count == 0) return out;
  out.push_back(heading("Suggested"));
  // In bounds because suggested_count counts only rows that exist, four at most.
  for (size_t i = 0; i < count; ++i) out.push_back(row_component(c, visible[i]));
  return out;
}

// Tells an empty library from a search without a match. The order matters: with no rows at all
// nothing is visible either, and the first message must win.
ui::Node empty_text(const std::vector<PickRow>& rows, const std::vector<PickRow>& visible, const std::string& query) {
  if (rows.empty())
    return ui::div().cls("hearth-pick-empty").children(ui::el("p").children(std::string(kEmptyTitle)),
                                                       ui::el("p").children(std::string(kEmptyText)));
  if (visible.empty())
    return ui::el("p").cls("hearth-pick-empty").children("Nothing matches \u201c" + query + "\u201d.");
  return {};
}

ui::Node picker_list(const RowContext& c, const std::vector<PickRow>& rows, const std::vector<PickRow>& visible,
                     const std::string& query) {
  const size_t suggested = suggested_count(visible, query);
  // Headings do not depend on suggestions alone: seven rows found by a search have none suggested,
  // yet still get their application headings.
  const bool headed = suggested > 0 || visible.size() > kRowsWithoutHeadings;
  std::vector<ui::Node> sections;
  for (const Section& section : sections_of(visible, suggested)) {
    if (headed) sections.push_back(heading(section.label));
    sections.push_back(ui::fragment(picker_entry(c, section.rows)));
  }
  return ui::div()
      .cls("hearth-pick-list")
      .on_mouseleave([s = c.state](const ui::MouseEvent&) { picker_list_mouseleave(s); })
      .children(empty_text(rows, visible, query), picker_suggested(c, visible, suggested), std::move(sections));
}

// Carries the signal, not its value, so FilePicker can pass it on without reading it and so
// without rendering at each move of the pointer.
struct HoverPathProps {
  Hover hovered;
  bool operator==(const HoverPathProps&) const = default;
};

// The footer's path, a component of its own: moving over the rows renders
// only this line.
ui::Node picker_hover_path(const HoverPathProps& p) {
  const auto& hovered = p.hovered.read();
  return ui::span().cls("hearth-pick-path").children(hovered ? sonivera::path_utf8(*hovered) : std::string(kFootHint));
}

ui::Node picker_foot(const PickerState& s, const FilePickerProps& props, const PickerActions& actions) {
  // Stays empty in a single-file picker, where a click on a row is already the pick.
  std::optional<ui::Node> add;
  if (props.multiple) {
    // Counts marks hidden by the search too, in step with what picker_add_click hands over.
    const size_t marked = s.selected.read().size();
    add = ui::button()
              .cls("hearth-chip hearth-on")
              .flag_attr("disabled", marked == 0)
              .on_click([s, props](const ui::MouseEvent&) { picker_add_click(s, props); })
              .children(add_text(marked));
  }
  // The file input itself is hidden; a click on the label around it opens the file dialog, as HTML
  // passes a label's click on to its input.
  return ui::div().cls("hearth-pick-foot").children(
      ui::component(picker_hover_path, HoverPathProps{s.hovered}),
      ui::el("label")
          .cls("hearth-pick-disk")
          .title("Choose a file that isn't in the library yet")
          .children("From the disk\u2026",
                    ui::input()
                        .attr("type", "file")
                        .flag_attr("hidden", true)
                        .flag_attr("multiple", props.multiple)
                        .attr("accept", accept_list(props.extensions))
                        .on_change([actions](const ui::ValueEvent& e) { picker_disk_change(actions, e); })),
      std::move(add));
}

}  // namespace

// Starts the props with the two texts; the rest keep their defaults until one of the functions
// below sets them.
FilePickerProps picker_props(std::string title, std::string app) {
  FilePickerProps props;
  props.title = std::move(title);
  props.app = std::move(app);
  return props;
}

// This and the functions after it take the props by value and return them changed, so calls nest,
// as in picker_props_multiple(picker_props(title, app), true). The argument itself changes only if
// it is moved in.
FilePickerProps picker_props_roles(FilePickerProps props, std::vector<library::FileRole> roles) {
  props.roles = std::move(roles);
  return props;
}
FilePickerProps picker_props_extensions(FilePickerProps props, std::vector<std::string> extensions) {
  props.extensions = std::move(extensions);
  return props;
}
FilePickerProps picker_props_post_words(FilePickerProps props, std::vector<std::string> post_words) {
  props.post_words = std::move(post_words);
  return props;
}
FilePickerProps picker_props_exclude(FilePickerProps props, std::vector<std::filesystem::path> exclude) {
  props.exclude = std::move(exclude);
  return props;
}
FilePickerProps picker_props_current(FilePickerProps props, std::optional<std::filesystem::path> current) {
  props.current = std::move(current);
  return props;
}
FilePickerProps picker_props_multiple(FilePickerProps props, bool multiple) {
  props.multiple = multiple;
  return props;
}
FilePickerProps picker_props_on_pick(FilePickerProps props, PickCallback on_pick) {
  props.on_pick = std::move(on_pick);
  return props;
}
FilePickerProps picker_props_on_close(FilePickerProps props, ui::Callback<> on_close) {
  props.on_close = std::move(on_close);
  return props;
}

// Expects extensions without their dot: {"mp4", "wav"} gives ".mp4,.wav".
std::string accept_list(const std::vector<std::string>& extensions) {
  std::string out;
  for (const auto& extension : extensions) {
    if (!out.empty()) out += ',';
    out += '.';
    out += extension;
  }
  return out;
}

void add_chosen_files(const PickerActions& actions, const std::vector<fs::path>& paths) {
  // With no paths nothing happens at all: an earlier error stays and on_pick is not called.
  if (paths.empty()) return;
  // Files the library cannot take (a kind it does not know, one it holds
  // already) are passed over in silence: the pick is what matters here.
  auto added = library::add_files(paths);
  // A success also clears the message of an earlier failure. A failure is only shown, and the
  // steps below run either way.
  if (added)
    actions.error.set(std::nullopt);
  else
    actions.error.set(std::string(kNotKept) + added.error().text());
  reload_items(actions.items);
  // Hands over every chosen path, including those the library did not take.
  actions.on_pick(paths);
}

ui::Node FilePicker(const FilePickerProps& props) {
  const LibraryItems items = use_library();
  // The braces matter: C++ evaluates a braced list from left to right, which keeps the signals in
  // the same order on each render. Hooks are matched by that order, so add none behind a
  // condition.
  const PickerState s{ui::use_signal(std::string()), ui::use_signal<std::set<fs::path>>(),
                      ui::use_signal<std::optional<fs::path>>(), ui::use_signal(false),
                      ui::use_signal<std::optional<std::string>>()};
  const PickerActions actions{s.error, items, props.on_pick};

  const auto rows = picker_rows(items.read(), unix_now(), props);
  const std::string& query = s.query.read();
  const auto visible = picker_search_filter(rows, query);
  // Copied out of the visible rows because the key handler that captures it runs after they are
  // gone.
  std::optional<fs::path> first;
  if (!visible.empty()) first = visible.front().path;
  // Reading the marks here makes FilePicker render after each toggle; the rows whose own mark did
  // not change keep equal props.
  const RowContext context{s, s.selected.read(), props};

  std::optional<ui::Node> error;
  if (const auto& text = s.error.read()) error = ui::el("p").cls("hearth-lib-error").children(*text);

  // Every key stops at the window; none has its default prevented, so
  // typing in the search field still types.
  std::vector<ui::KeyRule> stop_every_key{ui::KeyRule{{}, {}, ui::Need::Any, ui::Need::Any, ui::Need::Any, false, true}};
  // The window's empty click listener is needed: it stops clicks made inside, which would
  // otherwise reach the backdrop and close the picker.
  auto window =
      ui::div()
          .cls(s.drag_over.read() ? "hearth-pick-window hearth-drop-over" : "hearth-pick-window")
          .on_click([](const ui::MouseEvent&) {}, ui::ListenFlags{true, false})
          .on_keydown([props, first](const ui::KeyEvent& e) { picker_keydown(props, first, e); },
                      std::move(stop_every_key))
          // Prevented, or the engine refuses a drop that comes right after
          // the pointer crossed into another element.
          .on_dragenter([](const ui::DragEvent&) {}, ui::ListenFlags{false, true})
          .on_dragover([s](const ui::DragEvent&) { picker_dragover(s); }, ui::ListenFlags{false, true})
          .on_dragleave([s](const ui::DragEvent&) { picker_dragleave(s); })
          .on_drop([s, actions](const ui::DragEvent& e) { picker_drop(s, actions, e); }, ui::ListenFlags{false, true})
          .children(
              ui::div().cls("hearth-pick-head").children(
                  ui::el("h2").children(props.title),
                  ui::button()
                      .cls("hearth-pick-close")
                      .title("Close (Esc)")
                      .on_click([props](const ui::MouseEvent&) { picker_close_click(props); })
                      .children("\u00d7")),
              ui::input()
                  .cls("hearth-lib-search")
                  .attr("type", "search")
                  .flag_attr("autofocus", true)
                  .attr("placeholder", "Search by name, tag or app\u2026")
                  .prop("value", query)
                  .on_input([s](const ui::ValueEvent& e) { picker_search_input(s, e); })
                  // The engine autofocuses only what the page held when it
                  // loaded, and the picker comes later.
                  .on_mounted([](ui::Element e) { ui::spawn(take_focus(e)); }),
              std::move(error), picker_list(context, rows, visible, query), picker_foot(s, props, actions));

  // The window is a child of the backdrop, so a click beside it lands on the backdrop and closes
  // the picker. The library's style sheet comes along for the classes shared with its panes, such
  // as hearth-chip and hearth-dot.
  return ui::fragment({
      ui::style_element(std::string(library_css())),
      ui::style_element(std::string(picker_css())),
      ui::div()
          .cls("hearth-pick-backdrop")
          .on_click([props](const ui::MouseEvent&) { picker_backdrop_click(props); })
          .children(std::move(window)),
  });
}

}  // namespace hearthframe
