#include "hearthframe/ui/library/pipeline_calendar.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hearthframe/clock/wall_clock.h"
#include "hearthframe/library/item_file.h"
#include "hearthframe/library/item_store.h"
#include "hearthframe/ui/library/calendar_dates.h"
#include "hearthframe/ui/library/drag_ghost.h"
#include "hearthframe/ui/library/item_actions.h"
#include "hearthframe/ui/library/library_css.h"
#include "ui/runtime.h"

namespace hearthframe {
namespace {

using library::Item;
using library::ItemStatus;
using std::chrono::year_month_day;

constexpr ItemStatus kStatuses[] = {ItemStatus::Planned, ItemStatus::Recording, ItemStatus::Polishing,
                                    ItemStatus::Ready,   ItemStatus::Queued,    ItemStatus::Posted,
                                    ItemStatus::Published};

constexpr std::string_view kWeekdays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

// The ghost is 180px wide: a grab further right than this would leave the
// pointer beside it.
constexpr double kMaxGrabX = 170;
// A press that travels this far or less (|dx| + |dy|) is still a click.
constexpr double kDragDistance = 4;

// The open edit form: the item it moves and its two inputs as typed.
struct CalendarEdit {
  Item item;
  std::string day;   // the date input, "2026-11-05"
  std::string time;  // the time input, "09:00", or empty for the whole day
  bool operator==(const CalendarEdit&) const = default;
};

// The calendar's state, made on its first render in this order, with its
// props. The drag's six signals are held to move_item_to.
struct Calendar {
  ui::Signal<year_month_day> month;  // the first day of the month shown
  ErrorLine error_text;
  ui::Signal<std::optional<Item>> held;              // the entry pressed, until the drop
  ui::Signal<std::optional<year_month_day>> drop_day;  // the day last entered while held
  ui::Signal<std::optional<ClientPoint>> ghost_at;   // the pointer, once the press moved
  ui::Signal<std::optional<ClientPoint>> press_at;   // where the button went down
  ui::Signal<ClientPoint> grab;                      // the press within the entry
  ui::Signal<bool> moved;                            // the press moved far enough for a drag
  ui::Signal<std::optional<CalendarEdit>> editing;
  LibraryProps props;
};

bool is_media(const Item& item) { return !library::is_post(item.kind); }

std::string status_class(ItemStatus status) { return "hearth-status-" + std::string(library::json_name(status)); }

// ---- Moves -------------------------------------------------------------------------

void move_item_to(const Calendar& c, const std::string& id, const std::string& date) {
  const auto moved = library::set_item_date(id, date);
  c.error_text.set(moved ? std::nullopt : std::optional<std::string>("Couldn't move it: " + moved.error().text()));
  reload_items(c.props.items);
}

void open_edit_form(const Calendar& c, const Item& item) {
  c.error_text.set(std::nullopt);
  const auto time = date_time_part(item.date);
  c.editing.set(CalendarEdit{item, std::string(date_day_part(item.date)), std::string(time.value_or(""))});
}

void move_edited(const Calendar& c) {
  const auto edit = c.editing.peek();
  // The button is disabled without a day; a click that still arrives moves nothing.
  if (!edit || edit->day.empty()) return;
  move_item_to(c, edit->item.id, edited_date_text(edit->day, edit->time));
  if (c.error_text.peek()) return;  // the form stays open with its values
  c.editing.set(std::nullopt);
  // The calendar follows the item to its month.
  if (const auto day = library::parse_day(edit->day)) c.month.set(first_of_month(*day));
}

// ---- The drag ----------------------------------------------------------------------

void on_entry_mousedown(const Calendar& c, const Item& item, const ui::MouseEvent& e) {
  c.moved.set(false);
  if (!is_media(item) || e.button != 0) return;
  c.press_at.set(ClientPoint{e.client_x, e.client_y});
  c.grab.set(ClientPoint{std::fmin(kMaxGrabX, e.element_x), e.element_y});
  c.held.set(item);
}

void on_grid_mousemove(const Calendar& c, const ui::MouseEvent& e) {
  if (!c.held.peek()) return;
  if (const auto press = c.press_at.peek(); press && !c.moved.peek()) {
    const double distance = std::abs(e.client_x - press->x) + std::abs(e.client_y - press->y);
    if (distance > kDragDistance) c.moved.set(true);
  }
  if (c.moved.peek()) c.ghost_at.set(ClientPoint{e.client_x, e.client_y});
}

// A release over a day drops the held item there, however little the
// pointer travelled; on its own day nothing is stored.
void on_day_mouseup(const Calendar& c, year_month_day day) {
  c.drop_day.set(std::nullopt);
  auto held = c.held.peek();
  if (!held) return;
  c.held.set(std::nullopt);
  if (date_day_part(held->date) != day_text(day)) move_item_to(c, held->id, moved_date_text(*held, day));
}

// A release beside the days hides the ghost; the entry stays held.
void on_grid_mouseup(const Calendar& c) { c.ghost_at.set(std::nullopt); }

// Leaving the grid cancels the drag.
void on_grid_mouseleave(const Calendar& c) {
  c.held.set(std::nullopt);
  c.drop_day.set(std::nullopt);
  c.ghost_at.set(std::nullopt);
}

// The click a browser sends after a drag ends it; it opens nothing.
void on_entry_click(const Calendar& c, const Item& item) {
  if (c.moved.peek()) {
    c.moved.set(false);
    return;
  }
  show_outcome(c.error_text, open_item_file(c.props.app_id, item, c.props.on_open));
}

// ---- Markup ------------------------------------------------------------------------

ui::Node legend_entry(ItemStatus status) {
  return ui::span().cls("hearth-legend").children(ui::span().cls("hearth-dot " + status_class(status)),
                                                  std::string(library::status_label(status)));
}

std::vector<ui::Node> calendar_head() {
  std::vector<ui::Node> cells;
  for (std::string_view name : kWeekdays) cells.push_back(ui::div().cls("hearth-cal-head").children(std::string(name)));
  return cells;
}

ui::Node calendar_entry(const Calendar& c, const Item& item, bool held) {
  const bool media = is_media(item);
  std::string cls = "hearth-cal-item " + status_class(item.status);
  if (media) cls += " hearth-cal-movable";
  if (held) cls += " hearth-cal-held";
  const std::string title = kind_label(item) + " \u00b7 " + app_display_name(item.app) + " \u00b7 " +
                            std::string(library::status_label(item.status)) +
                            (media ? " \u2014 drag it to another day to move it" : " \u2014 move it in Hollowmere");
  std::optional<ui::Node> time;
  if (const auto t = date_time_part(item.date)) time = ui::span().cls("hearth-cal-time").children(std::string(*t));
  std::optional<ui::Node> pen;
  if (media)
    pen = ui::span()
              .cls("hearth-cal-pen")
              .title("Change its date")
              // Pressing the pen must not start a drag of its entry, nor
              // its click open the item.
              .on_mousedown([](const ui::MouseEvent&) {}, ui::ListenFlags{true, false})
              .on_click([c, item](const ui::MouseEvent&) { open_edit_form(c, item); }, ui::ListenFlags{true, false})
              .children("\u270e");
  auto entry = ui::div()
                   .key(item.id)
                   .attr("role", "button")
                   .cls(std::move(cls))
                   .title(title)
                   .on_mousedown([c, item](const ui::MouseEvent& e) { on_entry_mousedown(c, item, e); })
                   .on_click([c, item](const ui::MouseEvent&) { on_entry_click(c, item); });
  // Only media entries take the menu's place: on a post the page's own
  // menu opens.
  if (media)
    entry = std::move(entry).on_contextmenu([c, item](const ui::MouseEvent&) { open_edit_form(c, item); },
                                            ui::ListenFlags{false, true});
  return std::move(entry).children(std::move(time), ui::span().cls("hearth-cal-label").children(item.title),
                                   std::move(pen));
}

struct DayMarks {
  year_month_day month;
  year_month_day today;
  std::optional<year_month_day> drop_day;
  std::optional<std::string> held_id;
};

ui::Node calendar_day(const Calendar& c, year_month_day day, const DayMarks& marks, const std::vector<Item>& items) {
  std::string cls = "hearth-cal-day";
  // The grid never reaches the same month of another year.
  if (day.month() != marks.month.month()) cls += " hearth-cal-out";
  if (day == marks.today) cls += " hearth-cal-today";
  if (day == marks.drop_day) cls += " hearth-cal-drop";
  const std::string text = day_text(day);
  std::vector<Item> on_day;
  for (const Item& item : items)
    if (date_day_part(item.date) == text) on_day.push_back(item);
  // A whole-day entry first, then the timed ones in time order.
  library::calendar_order(on_day);
  std::vector<ui::Node> entries;
  for (const Item& item : on_day) entries.push_back(calendar_entry(c, item, marks.held_id == item.id));
  return ui::div()
      .key(text)
      .cls(std::move(cls))
      .on_mouseenter([c, day](const ui::MouseEvent&) {
        if (c.held.peek()) c.drop_day.set_if_changed(day);
      })
      .on_mouseup([c, day](const ui::MouseEvent&) { on_day_mouseup(c, day); })
      .children(ui::span().cls("hearth-cal-num").children(std::to_string(static_cast<unsigned>(day.day()))),
                std::move(entries));
}

ui::Node month_bar(const Calendar& c, year_month_day month) {
  std::vector<ui::Node> legend;
  for (ItemStatus status : kStatuses) legend.push_back(legend_entry(status));
  auto nav = [](std::string label, std::function<void()> fn) {
    return ui::button()
        .cls("hearth-chip")
        .on_click([fn = std::move(fn)](const ui::MouseEvent&) { fn(); })
        .children(std::move(label));
  };
  const auto m = c.month;
  return ui::div().cls("hearth-lib-bar").children(
      nav("\u2039", [m] { m.set(previous_month(m.peek()).value_or(m.peek())); }),
      ui::el("h3").cls("hearth-cal-month").children(month_heading(month)),
      nav("\u203a", [m] { m.set(next_month(m.peek()).value_or(m.peek())); }),
      nav("Today", [m] { m.set(first_of_month(today())); }),
      ui::div().cls("hearth-lib-chips hearth-cal-legend").children(std::move(legend)));
}

ui::Node edit_form(const Calendar& c, const CalendarEdit& edit) {
  auto field = [editing = c.editing](std::string CalendarEdit::*part) {
    return [editing, part](const ui::ValueEvent& e) {
      if (!editing.peek()) return;
      editing.update([&](std::optional<CalendarEdit>& open) { (*open).*part = e.value; });
    };
  };
  return ui::div().cls("hearth-lib-plan hearth-cal-edit").children(
      ui::span().cls("hearth-cal-edit-title").children("Move \u201c" + edit.item.title + "\u201d to"),
      ui::input().cls("hearth-lib-select").attr("type", "date").prop("value", edit.day).on_input(field(&CalendarEdit::day)),
      ui::input()
          .cls("hearth-lib-select")
          .attr("type", "time")
          .title("Leave empty for the whole day")
          .prop("value", edit.time)
          .on_input(field(&CalendarEdit::time)),
      ui::button()
          .cls("hearth-chip hearth-on")
          .flag_attr("disabled", edit.day.empty())
          .on_click([c](const ui::MouseEvent&) { move_edited(c); })
          .children("Move"),
      ui::button()
          .cls("hearth-chip")
          .on_click([editing = c.editing](const ui::MouseEvent&) { editing.set(std::nullopt); })
          .children("Cancel"));
}

}  // namespace

ui::Node PipelineCalendar(const LibraryProps& props) {
  const Calendar c{ui::use_hook([] { return ui::Signal<year_month_day>(first_of_month(today())); }),
                   ui::use_signal<std::optional<std::string>>(),
                   ui::use_signal<std::optional<Item>>(),
                   ui::use_signal<std::optional<year_month_day>>(),
                   ui::use_signal<std::optional<ClientPoint>>(),
                   ui::use_signal<std::optional<ClientPoint>>(),
                   ui::use_signal(ClientPoint{}),
                   ui::use_signal(false),
                   ui::use_signal<std::optional<CalendarEdit>>(),
                   props};

  const year_month_day month = c.month.read();
  const auto& items = props.items.read();
  const auto& held = c.held.read();
  const DayMarks marks{month, today(), c.drop_day.read(),
                       held ? std::optional<std::string>(held->id) : std::nullopt};

  std::vector<ui::Node> days;
  for (year_month_day day : month_grid(month)) days.push_back(calendar_day(c, day, marks, items));

  std::optional<ui::Node> ghost;
  if (held) {
    const ClientPoint grab = c.grab.read();
    ghost = ui::component(DragGhost, DragGhostProps{"hearth-cal-item hearth-cal-ghost " + status_class(held->status),
                                                    held->title, c.ghost_at, grab.x, grab.y});
  }
  std::optional<ui::Node> form;
  if (const auto& edit = c.editing.read()) form = edit_form(c, *edit);
  std::optional<ui::Node> error;
  if (const auto& text = c.error_text.read()) error = ui::el("p").cls("hearth-lib-error").children(*text);

  return ui::fragment({
      ui::style_element(std::string(library_css())),
      ui::div().cls("hearth-cal").children(
          month_bar(c, month), std::move(form), std::move(error),
          ui::div()
              .cls(held ? "hearth-cal-grid hearth-cal-dragging" : "hearth-cal-grid")
              .on_mousemove([c](const ui::MouseEvent& e) { on_grid_mousemove(c, e); })
              .on_mouseup([c](const ui::MouseEvent&) { on_grid_mouseup(c); })
              .on_mouseleave([c](const ui::MouseEvent&) { on_grid_mouseleave(c); })
              .children(std::move(ghost), calendar_head(), std::move(days))),
  });
}

}  // namespace hearthframe
