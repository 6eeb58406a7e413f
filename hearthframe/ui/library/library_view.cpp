/*
 * Draws the library list with its search bar, plan form and drop area, and keeps their state in
 * signals. Each render filters the shared items by kind, status and search text and mounts one row
 * per item kept. Handlers never touch the rows: they set a signal, or change the store and then
 * call reload_items, and the next render shows the result. Planning and dropping files report to
 * the same error line as the rows, so the latest action's message replaces the one before.
 */
#include "hearthframe/ui/library/library_view.h"

#include <string>
#include <utility>

#include "core/text.h"
#include "hearthframe/clock/wall_clock.h"
#include "hearthframe/library/publishing.h"
#include "hearthframe/ui/library/library_css.h"
#include "hearthframe/ui/library/library_row.h"
#include "ui/runtime.h"

namespace hearthframe {
namespace {

using library::Item;
using library::ItemKind;
using library::ItemStatus;

// One choice of the kind select, tying a filter to its text forms.
struct KindOption {
  KindFilter filter;
  // The option's value in the page, which parse_kind_filter matches exactly.
  std::string_view key;
  std::string_view label;
};

// The media entry must stay first: kind_filter_key falls back to the first entry, while
// parse_kind_filter falls back to media, and the two should agree.
constexpr KindOption kKindOptions[] = {
    {KindFilter::media(), "media", "Recordings, pictures, ideas"},
    {KindFilter::all(), "all", "Everything, posts too"},
    {KindFilter::only(ItemKind::Video), "Video", "Video"},
    {KindFilter::only(ItemKind::Audio), "Audio", "Audio"},
    {KindFilter::only(ItemKind::Image), "Image", "Image"},
    {KindFilter::only(ItemKind::Blog), "Blog", "Blog post"},
    {KindFilter::only(ItemKind::Social), "Social", "Social post"},
};

// The kinds a plan can have, in the order the form's select shows them; its change handler
// searches the same list.
constexpr ItemKind kKinds[] = {ItemKind::Video, ItemKind::Audio, ItemKind::Image, ItemKind::Blog, ItemKind::Social};

// The order of the status chips in the search bar.
constexpr ItemStatus kStatuses[] = {ItemStatus::Planned, ItemStatus::Recording, ItemStatus::Polishing,
                                    ItemStatus::Ready,   ItemStatus::Queued,    ItemStatus::Posted,
                                    ItemStatus::Published};

constexpr std::string_view kEmptyLibrary =
    "Takes from Brightrove, recordings from Sonivera and posts from Hollowmere show up here on their own. Drop "
    "videos, audio or pictures here to add them.";
constexpr std::string_view kDropHint = "Drop videos, audio or pictures anywhere here to add them. Files stay where they are.";
constexpr std::string_view kNothingAdded = "Nothing added: drop videos, audio or pictures that aren't in the library yet.";

// The open plan form's fields, as typed.
struct PlanForm {
  std::string title;
  std::string date;  // as the date input gives it, "2026-11-05"
  ItemKind kind = ItemKind::Video;
  std::string notes;
  bool operator==(const PlanForm&) const = default;
};

// The view's state, made on its first render in this order.
struct ViewState {
  ui::Signal<std::string> search_text;
  ui::Signal<KindFilter> kind_filter;
  // None means that every status is shown, and lights the "All" chip.
  ui::Signal<std::optional<ItemStatus>> status_filter;
  ErrorLine error_text;
  // True while something is dragged over the view, which draws the dashed outline.
  ui::Signal<bool> drop_over;
  // Holds the typed fields while the form is open; none means it is closed.
  ui::Signal<std::optional<PlanForm>> plan_form;
};

// The media scope hides finished and queued posts but keeps planned ones, since a plan is still an
// idea: a social post with status Planned is kept, the same post with status Posted is not.
bool keeps_kind(const KindFilter& filter, const Item& item) {
  switch (filter.scope) {
    case KindFilter::Scope::Media: return !library::is_post(item.kind) || item.status == ItemStatus::Planned;
    case KindFilter::Scope::All: return true;
    case KindFilter::Scope::One: return item.kind == filter.kind;
  }
  // Reached only by a scope value outside the enum, which then filters nothing.
  return true;
}

ui::Node option(std::string_view value, std::string_view label, bool selected) {
  return ui::el("option").attr("value", std::string(value)).prop("selected", selected).children(std::string(label));
}

ui::Node status_chip(const ui::Signal<std::optional<ItemStatus>>& filter, ItemStatus status) {
  // With no status chosen the comparison is false for every status, so none of these chips is lit.
  const bool on = filter.read() == status;
  return ui::button()
      .cls(on ? "hearth-chip hearth-on" : "hearth-chip")
      .on_click([filter, status](const ui::MouseEvent&) {
        // Compares with the filter at the moment of the click, not at render: clicking Ready sets
        // it, clicking Ready again clears it back to all.
        filter.set(filter.peek() == status ? std::nullopt : std::optional<ItemStatus>(status));
      })
      .children(ui::span().cls("hearth-dot hearth-status-" + std::string(library::json_name(status))),
                std::string(library::status_label(status)));
}

// Takes both counts from the caller so that it need not filter again; 3 kept out of 12 reads "3 of
// 12". Each control writes straight to its signal, and reading those signals here is what keeps
// the controls in step with them.
ui::Node search_bar(const ViewState& s, size_t shown, size_t total, const ui::Callback<>& on_plan_toggle) {
  std::vector<ui::Node> kind_options;
  const KindFilter kind = s.kind_filter.read();
  for (const auto& o : kKindOptions) kind_options.push_back(option(o.key, o.label, o.filter == kind));
  std::vector<ui::Node> chips;
  const bool all = !s.status_filter.read();
  chips.push_back(ui::button()
                      .cls(all ? "hearth-chip hearth-on" : "hearth-chip")
                      .on_click([f = s.status_filter](const ui::MouseEvent&) { f.set(std::nullopt); })
                      .children("All"));
  for (ItemStatus status : kStatuses) chips.push_back(status_chip(s.status_filter, status));
  return ui::div().cls("hearth-lib-bar").children(
      ui::input()
          .cls("hearth-lib-search")
          .attr("type", "search")
          .attr("placeholder", "Search titles, tags, files\u2026")
          .prop("value", s.search_text.read())
          .on_input([t = s.search_text](const ui::ValueEvent& e) { t.set(e.value); }),
      ui::el("select")
          .cls("hearth-lib-select")
          .on_change([f = s.kind_filter](const ui::ValueEvent& e) { f.set(parse_kind_filter(e.value)); })
          .children(std::move(kind_options)),
      ui::div().cls("hearth-lib-chips").children(std::move(chips)),
      ui::span().cls("hearth-lib-count").children(std::to_string(shown) + " of " + std::to_string(total)),
      ui::button()
          .cls("hearth-chip")
          .title("Put a video, audio or post you mean to make on the calendar")
          .on_click([on_plan_toggle](const ui::MouseEvent&) { on_plan_toggle(); })
          .children("Plan\u2026"));
}

// The form's fields change it only while it is open.
void edit_plan(const ui::Signal<std::optional<PlanForm>>& form, void (*edit)(PlanForm&, const std::string&),
               const std::string& value) {
  // An event can arrive after the form was closed. The edit below dereferences the optional, so
  // this test has to come before it.
  if (!form.peek()) return;
  form.update([&](std::optional<PlanForm>& f) { edit(*f, value); });
}

// A title of nothing but blanks counts as empty. The date is only checked for being there, not for
// its form. Both the button and on_plan use this test, so they can't disagree.
bool can_plan(const PlanForm& form) {
  return !sonivera::trim_white_space(form.title).empty() && !form.date.empty();
}

ui::Node plan_form(const ViewState& s, const PlanForm& form, const ui::Callback<>& on_plan) {
  // Makes an event handler from a function that changes one field. The lambdas passed in capture
  // nothing and so convert to plain function pointers; the signal is copied into the handler,
  // because the handler outlives this call.
  auto field = [form_signal = s.plan_form](void (*edit)(PlanForm&, const std::string&)) {
    return [form_signal, edit](const ui::ValueEvent& e) { edit_plan(form_signal, edit, e.value); };
  };
  std::vector<ui::Node> kinds;
  for (ItemKind kind : kKinds)
    kinds.push_back(option(library::kind_name(kind), library::item_kind_label(kind), kind == form.kind));
  return ui::div().cls("hearth-lib-plan").children(
      ui::input()
          .cls("hearth-lib-search")
          .attr("type", "text")
          .attr("placeholder", "What you'll make")
          .prop("value", form.title)
          .on_input(field([](PlanForm& f, const std::string& v) { f.title = v; })),
      ui::input()
          .cls("hearth-lib-select")
          .attr("type", "date")
          .prop("value", form.date)
          .on_input(field([](PlanForm& f, const std::string& v) { f.date = v; })),
      ui::el("select")
          .cls("hearth-lib-select")
          .on_change(field([](PlanForm& f, const std::string& v) {
            // Set before the search, so that a value matching no kind falls back to Video instead
            // of keeping the previous choice.
            f.kind = ItemKind::Video;
            for (ItemKind kind : kKinds)
              if (library::kind_name(kind) == v) {
                f.kind = kind;
                break;
              }
          }))
          .children(std::move(kinds)),
      ui::el("textarea")
          .cls("hearth-lib-notes-input")
          .attr("placeholder", "Outline, script, what to show")
          .prop("value", form.notes)
          .on_input(field([](PlanForm& f, const std::string& v) { f.notes = v; })),
      ui::button()
          .cls("hearth-chip hearth-on")
          .flag_attr("disabled", !can_plan(form))
          .on_click([on_plan](const ui::MouseEvent&) { on_plan(); })
          .children("Put it on the calendar"));
}

// Closing throws away what was typed. Opening starts a fresh form with today's date, so a title is
// all that's needed before the button is enabled.
void on_plan_toggle(const ViewState& s) {
  if (s.plan_form.peek())
    s.plan_form.set(std::nullopt);
  else
    s.plan_form.set(PlanForm{"", today_text(), ItemKind::Video, ""});
}

// Writes the plan first and closes the form only after that worked. On a failure the form stays
// open with its text, so the user can try again without typing it anew.
void on_plan(const ViewState& s, const LibraryItems& items) {
  const auto form = s.plan_form.peek();
  // The button is disabled then; a click that still arrives plans nothing.
  if (!form || !can_plan(*form)) return;
  auto planned = library::plan_idea(form->kind, form->title, form->date, form->notes, {});
  if (!planned) {
    s.error_text.set("Couldn't plan it: " + planned.error().text());
    return;
  }
  s.plan_form.set(std::nullopt);
  s.error_text.set(std::nullopt);
  reload_items(items);
}

void on_drop_files(const ViewState& s, const LibraryItems& items, const ui::DragEvent& e) {
  // Done before anything that can return early, since otherwise a failed drop would leave the
  // outline on.
  s.drop_over.set(false);
  auto added = library::add_files(e.paths);
  if (!added) {
    s.error_text.set("Couldn't add them: " + added.error().text());
    return;
  }
  // Files were dropped but the store took none, which is a message and not an error from the
  // store. A drop that carries no paths, such as dragged text, skips this and just clears the
  // error line.
  if (added->empty() && !e.paths.empty()) {
    s.error_text.set(std::string(kNothingAdded));
    return;
  }
  s.error_text.set(std::nullopt);
  reload_items(items);
}

// The total is tested first because an empty library also shows zero items, and would otherwise
// say that nothing matches. With rows to show it returns an empty node.
ui::Node empty_text(size_t shown, size_t total) {
  if (total == 0)
    return ui::div().cls("hearth-lib-empty").children(ui::el("p").children("Nothing here yet."),
                                                      ui::el("p").children(std::string(kEmptyLibrary)));
  if (shown == 0) return ui::el("p").cls("hearth-lib-empty").children("Nothing matches.");
  return {};
}

}  // namespace

// The reverse of parse_kind_filter for the filters in the table; one that isn't there gives the
// first entry's key, "media".
std::string_view kind_filter_key(const KindFilter& filter) {
  for (const auto& o : kKindOptions)
    if (o.filter == filter) return o.key;
  return kKindOptions[0].key;
}

// The match is exact, including case: "Video" gives the video filter, while "video" or an unknown
// text gives the media filter.
KindFilter parse_kind_filter(std::string_view value) {
  for (const auto& o : kKindOptions)
    if (o.key == value) return o.filter;
  return KindFilter::media();
}

// Keeps an item only if it passes all three tests, in the order given, so the list stays sorted as
// the store returned it. A missing status lets each status through. The kept items are copies, so
// the result doesn't depend on the signal's list staying alive.
std::vector<Item> library_visible_filter(const std::vector<Item>& items, const KindFilter& kind,
                                         std::optional<ItemStatus> status, std::string_view search) {
  std::vector<Item> kept;
  for (const Item& item : items)
    if (keeps_kind(kind, item) && (!status || item.status == *status) && item.matches(search)) kept.push_back(item);
  return kept;
}

ui::Node LibraryView(const LibraryProps& props) {
  // The braces fill the fields by position and evaluate the calls from left to right, so this list
  // must follow the order of the fields in ViewState.
  const ViewState s{ui::use_signal(std::string()),
                    ui::use_signal(KindFilter::media()),
                    ui::use_signal<std::optional<ItemStatus>>(),
                    ui::use_signal<std::optional<std::string>>(),
                    ui::use_signal(false),
                    ui::use_signal<std::optional<PlanForm>>()};
  const LibraryItems items = props.items;

  const auto& all = items.read();
  // Reading the three filters during the render ties it to them: a key typed in the search box or
  // a clicked chip brings a new render with a new list.
  const auto visible =
      library_visible_filter(all, s.kind_filter.read(), s.status_filter.read(), s.search_text.read());
  std::vector<ui::Node> rows;
  rows.reserve(visible.size());
  for (const Item& item : visible)
    rows.push_back(
        ui::component(library_row, LibraryRowProps{item, props.app_id, props.on_open, items, s.error_text}).key(item.id));

  std::optional<ui::Node> form;
  // The callback copies the state and the items signal, since it runs long after this render's
  // locals are gone; the copies still refer to the same signals.
  if (const auto& open = s.plan_form.read()) form = plan_form(s, *open, [s, items] { on_plan(s, items); });
  std::optional<ui::Node> error;
  if (const auto& text = s.error_text.read()) error = ui::el("p").cls("hearth-lib-error").children(*text);

  // The stylesheet sits beside the root div, not inside it, so it doesn't become one of the
  // column's flex children. The optional form and error take up no place while they are none.
  return ui::fragment({
      ui::style_element(std::string(library_css())),
      ui::div()
          .cls(s.drop_over.read() ? "hearth-library hearth-drop-over" : "hearth-library")
          // A dragenter that is not prevented makes the engine refuse a drop
          // that follows it at once (a file let go just past a row's edge).
          .on_dragenter([](const ui::DragEvent&) {}, ui::ListenFlags{false, true})
          // dragover comes many times a second while something is held over
          // the view: only a change renders again.
          .on_dragover([over = s.drop_over](const ui::DragEvent&) { over.set_if_changed(true); },
                       ui::ListenFlags{false, true})
          .on_dragleave([over = s.drop_over](const ui::DragEvent&) { over.set_if_changed(false); })
          .on_drop([s, items](const ui::DragEvent& e) { on_drop_files(s, items, e); }, ui::ListenFlags{false, true})
          .children(search_bar(s, visible.size(), all.size(), [s] { on_plan_toggle(s); }), std::move(form),
                    std::move(error), empty_text(visible.size(), all.size()),
                    ui::div().cls("hearth-lib-list").children(std::move(rows)),
                    ui::el("p").cls("hearth-lib-hint").children(std::string(kDropHint))),
  });
}

}  // namespace hearthframe
