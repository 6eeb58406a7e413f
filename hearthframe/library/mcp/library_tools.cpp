/*
 * Offers the library to agents as nine named tools: a catalogue describes their arguments as JSON
 * schemas, and a table maps the same names to functions. A call goes through library_tool_call to
 * one function, which reads its arguments, works through the listing, store or publishing
 * functions and answers with JSON. The functions check arguments themselves and do not rely on the
 * schema. After a change of status, tags or notes the item is read again, so the answer shows what
 * is stored. No state is kept between calls.
 */
#include "hearthframe/library/mcp/library_tools.h"

#include <array>
#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/text.h"
#include "hearthframe/clock/wall_clock.h"
#include "hearthframe/library/item.h"
#include "hearthframe/library/item_file.h"
#include "hearthframe/library/item_store.h"
#include "hearthframe/library/publishing.h"
#include "hearthframe/mcp/tool_arguments.h"

namespace hearthframe::library {

// Pins the length of the text: an edit that changes it stops the build until the number here is
// changed too.
static_assert(library_instructions.size() == 669);

namespace {

using sonivera::Error;
using sonivera::Result;
using sonivera::json::Array;
using sonivera::json::Object;
using sonivera::json::Value;
using hearthframe::mcp::optional_text;
using hearthframe::mcp::required_text;

// ---- The catalogue ----

constexpr std::string_view kIdDescription = "The item's id, from list_media or calendar.";

// The kinds offered in the schemas and accepted by parse_kind; a kind left out here is refused
// there.
constexpr std::array<ItemKind, 5> kKinds = {ItemKind::Video, ItemKind::Audio, ItemKind::Image, ItemKind::Blog,
                                            ItemKind::Social};
// Used for the schemas alone: status_from_name decides what is accepted when a tool is called.
constexpr std::array<ItemStatus, 7> kStatuses = {ItemStatus::Planned, ItemStatus::Recording, ItemStatus::Polishing,
                                                 ItemStatus::Ready,   ItemStatus::Queued,    ItemStatus::Posted,
                                                 ItemStatus::Published};
// The applications that own items: the two siblings, this one, and the
// store itself for planned ideas and files added by hand.
constexpr std::array<std::string_view, 4> kApps = {"brightrove", "sonivera", "hollowmere", "library"};

Array kind_names() {
  Array names;
  for (ItemKind kind : kKinds) names.emplace_back(json_name(kind));
  return names;
}

Array status_names() {
  Array names;
  for (ItemStatus status : kStatuses) names.emplace_back(json_name(status));
  return names;
}

Value text_arg(std::string_view description = {}) {
  Object arg{{"type", "string"}};
  if (!description.empty()) arg.set("description", description);
  return arg;
}

// `names` is taken by value and moved into "enum", so each use needs an array of its own.
Value choice_arg(Array names, std::string_view description = {}) {
  Object arg{{"type", "string"}, {"enum", std::move(names)}};
  if (!description.empty()) arg.set("description", description);
  return arg;
}

Value text_list_arg(std::string_view description = {}) {
  Object arg{{"type", "array"}, {"items", Object{{"type", "string"}}}};
  if (!description.empty()) arg.set("description", description);
  return arg;
}

// The keys of `properties` are the names the tool's function looks up; nothing ties the two
// together but the spelling.
Value tool(std::string_view name, std::string_view description, Object properties,
           std::initializer_list<std::string_view> required = {}) {
  Object schema{{"type", "object"}, {"properties", std::move(properties)}};
  // A tool without required arguments has no "required" at all.
  if (required.size() > 0) {
    Array names;
    for (std::string_view r : required) names.emplace_back(r);
    schema.set("required", std::move(names));
  }
  return Object{{"name", name}, {"description", description}, {"inputSchema", std::move(schema)}};
}

// ---- Reading the arguments ----

// Texts and numbers through mcp/tool_arguments.h; `arguments` that is no
// object has no members: find() gives nullptr.

std::vector<std::string> text_list(const Value& arguments, std::string_view name) {
  // An absent argument and one that is no list both give an empty list, and elements that are not
  // text are dropped: ["a", 3, "b"] gives "a" and "b".
  std::vector<std::string> texts;
  const Value* v = arguments.find(name);
  if (!v || !v->is_array()) return texts;
  for (const Value& element : v->as_array()) {
    if (element.is_string()) texts.push_back(element.as_string());
  }
  return texts;
}

// None when the argument is absent.
Result<std::optional<std::chrono::year_month_day>> day_arg(const Value& arguments, std::string_view name) {
  // There are three outcomes. Absent is a success holding none, so the caller can choose a
  // default; a real day is a success holding it; other text is an error naming the argument.
  // "2026-11-2" is refused, having only 9 characters.
  const auto text = optional_text(arguments, name);
  if (!text) return std::optional<std::chrono::year_month_day>();
  const auto day = parse_day(*text);
  if (!day) return Error(std::string(name) + " is a day like 2026-11-02, not " + *text);
  return std::optional(*day);
}

Result<ItemKind> parse_kind(std::string_view text) {
  // Letter case is ignored, so "VIDEO" is accepted. The text is matched with kind_name, not the
  // label, so "Blog post" is refused.
  const std::string lowered = sonivera::ascii_lower(text);
  for (ItemKind kind : kKinds) {
    if (sonivera::ascii_lower(kind_name(kind)) == lowered) return kind;
  }
  return Error("kind is video, audio, image, blog or social, not " + std::string(text));
}

// ---- The answers ----

Array files_json(const std::vector<File>& files) {
  Array out;
  for (const File& file : files) out.emplace_back(Object{{"path", sonivera::path_utf8(file.path)}, {"role", json_name(file.role)}});
  return out;
}

Array links_json(const std::vector<Link>& links) {
  Array out;
  // The stored `target` is answered under the name "open".
  for (const Link& link : links)
    out.emplace_back(Object{{"app", link.app}, {"label", link.label}, {"open", link.target}});
  return out;
}

// The short form used by lists and by most answers about one item. Optional members appear only
// when they hold something, so their absence means none, false or empty. Notes are only signalled
// by has_notes; get_media_detail adds their text.
Object item_summary(const Item& item) {
  Object summary{
      {"id", item.id},
      {"title", item.title},
      {"kind", json_name(item.kind)},
      {"app", item.app},
      {"status", json_name(item.status)},
      {"date", item.date},
      {"files", files_json(item.files)},
  };
  if (item.network) summary.set("network", *item.network);
  if (item.manual) summary.set("set_by_hand", true);
  if (!item.tags.empty()) summary.set("tags", Array(item.tags.begin(), item.tags.end()));
  if (!item.links.empty()) summary.set("in", links_json(item.links));
  if (item.url) summary.set("url", *item.url);
  if (!item.notes.empty()) summary.set("has_notes", true);
  return summary;
}

Object get_media_detail(const Item& item) {
  Object detail = item_summary(item);
  detail.set("notes", item.notes);
  Array missing;
  for (const File& file : item.files) {
    // modified_time serves as the existence test: none means that stat failed or that the path
    // holds a NUL. A file behind a folder that may not be searched therefore counts as missing
    // too.
    if (!modified_time(file.path)) missing.emplace_back(sonivera::path_utf8(file.path));
  }
  if (!missing.empty()) detail.set("missing", std::move(missing));
  return detail;
}

std::string error_text(const Error& error) { return error.text(); }

Result<Value> detail_of(std::string_view id) {
  // None covers a missing folder, a missing file and an unreadable item alike, so all three give
  // this one message.
  const auto item = get_item(id);
  if (!item) return Error("no item " + std::string(id) + " (list_media gives them)");
  return Value(get_media_detail(*item));
}

// An item's day on the calendar: the first ten characters of its date.
std::string_view item_day(const Item& item) { return sonivera::truncate_chars(item.date, 10); }

// ---- The tools ----

Result<Value> list_media(const Value& arguments) {
  std::optional<ItemKind> kind;
  if (const auto text = optional_text(arguments, "kind")) {
    // A kind that is not recognised leaves the filter off instead of failing the call, as does an
    // unknown status below.
    if (auto parsed = parse_kind(*text)) kind = *parsed;
  }
  std::optional<ItemStatus> status;
  if (const auto text = optional_text(arguments, "status")) status = status_from_name(*text);
  const auto app = optional_text(arguments, "app");
  const std::string query = optional_text(arguments, "query").value_or("");
  // Only a whole number as written counts: 5.0, 1e2 and -1 read as doubles
  // or negatives here and give the default.
  uint64_t limit = 50;
  if (const auto n = mcp::unsigned_of(arguments.find("limit"))) limit = *n;

  uint64_t total = 0;
  Array items;
  // The listing is newest first, so the limit keeps the newest matches.
  for (const Item& item : list_items()) {
    if (kind && item.kind != *kind) continue;
    if (status && item.status != *status) continue;
    if (app && item.app != *app) continue;
    if (!item.matches(query)) continue;
    // Matches past the limit are still counted but not summarised: 60 matches with the default
    // limit give a total of 60 and 50 items, and a limit of 0 gives the count alone.
    if (total++ < limit) items.emplace_back(item_summary(item));
  }
  return Value(Object{{"total", total}, {"items", std::move(items)}});
}

Result<Value> get_media(const Value& arguments) {
  auto id = required_text(arguments, "id");
  if (!id) return std::move(id).error();
  return detail_of(*id);
}

Result<Value> calendar(const Value& arguments) {
  using namespace std::chrono;
  auto from_arg = day_arg(arguments, "from");
  if (!from_arg) return std::move(from_arg).error();
  const year_month_day from = from_arg->value_or(today());
  auto to_arg = day_arg(arguments, "to");
  if (!to_arg) return std::move(to_arg).error();
  // sys_days counts days, so adding 7 crosses month ends: 2026-11-27 gives 2026-12-04. Both ends
  // are included below, so the default range covers eight days.
  const year_month_day to = to_arg->value_or(year_month_day{sys_days{from} + days{7}});
  // Equal days are allowed and give a range of one day.
  if (sys_days{to} < sys_days{from}) return Error("to is before from");

  // Days are fixed-width text from year to day, so comparing the texts compares the dates. Items
  // are compared without their time, so one at 2026-11-09T18:00 still falls within a range ending
  // on 2026-11-09.
  const std::string from_text = day_text(from), to_text = day_text(to);
  std::vector<Item> kept;
  for (Item& item : list_items()) {
    const std::string_view day = item_day(item);
    // `day` points into the item's date, so it must not be used after the move.
    if (!day.empty() && day >= from_text && day <= to_text) kept.push_back(std::move(item));
  }
  calendar_order(kept);

  // Sorted by date text, so an all-day item comes before the timed ones of
  // its day and each day's items are together.
  Array groups;
  for (const Item& item : kept) {
    const std::string_view day = item_day(item);
    // The empty test comes first because back() needs an element. Equal days are adjacent, so
    // looking at the last group is enough. Days without items get no group.
    if (groups.empty() || groups.back().find("day")->as_string() != day)
      groups.emplace_back(Object{{"day", day}, {"items", Array{}}});
    groups.back().as_object().find("items")->as_array().emplace_back(item_summary(item));
  }
  return Value(Object{{"from", from_text}, {"to", to_text}, {"days", std::move(groups)}});
}

Result<Value> plan_media(const Value& arguments) {
  auto title = required_text(arguments, "title");
  if (!title) return std::move(title).error();
  auto date = required_text(arguments, "date");
  if (!date) return std::move(date).error();
  // Only the day part is checked here: "2026-11-04T09:00" is cut to "2026-11-04" for the test, and
  // the whole text goes on to plan_idea.
  if (!is_valid_day(sonivera::truncate_chars(*date, 10)))
    return Error("date is a day like 2026-11-04, or 2026-11-04T09:00, not " + *date);
  // The default is parsed like a given kind. Unlike in list_media, an unknown kind is an error
  // here.
  auto kind = parse_kind(optional_text(arguments, "kind").value_or("video"));
  if (!kind) return std::move(kind).error();
  const std::string notes = optional_text(arguments, "notes").value_or("");
  auto planned = plan_idea(*kind, *title, *date, notes, text_list(arguments, "tags"));
  if (!planned) return std::move(planned).error();
  return Value(item_summary(*planned));
}

Result<Value> fulfil_plan(const Value& arguments) {
  auto plan = required_text(arguments, "plan");
  if (!plan) return std::move(plan).error();
  auto id = required_text(arguments, "id");
  if (!id) return std::move(id).error();
  // The plan comes first and the item made for it second. Both are plain texts, so the compiler
  // would not notice them swapped.
  auto made = fulfil_plan_item(*plan, *id);
  if (!made) return std::move(made).error();
  return Value(item_summary(*made));
}

Result<Value> set_media_status(const Value& arguments) {
  auto id = required_text(arguments, "id");
  if (!id) return std::move(id).error();
  auto status_text = required_text(arguments, "status");
  if (!status_text) return std::move(status_text).error();
  const auto status = status_from_name(*status_text);
  if (!status) return Error("no status " + *status_text);
  const auto item = get_item(*id);
  if (!item) return Error("no item " + *id);
  // Checked here because set_status_by_hand does not refuse posts. Both conditions are needed: a
  // post that belongs to another application, such as an idea planned in the library itself, can
  // still be set by hand.
  if (is_post(item->kind) && item->app == "hollowmere")
    return Error("a post's status is Hollowmere's: publish or schedule it there");
  if (auto set = set_status_by_hand(*id, *status); !set) return std::move(set).error();
  return detail_of(*id);
}

Result<Value> set_media_tags(const Value& arguments) {
  auto id = required_text(arguments, "id");
  if (!id) return std::move(id).error();
  // The tags are replaced, not added to; an argument that is missing or no list reads as empty and
  // clears them.
  if (auto set = set_item_tags(*id, text_list(arguments, "tags")); !set) return std::move(set).error();
  return detail_of(*id);
}

Result<Value> set_media_notes(const Value& arguments) {
  auto id = required_text(arguments, "id");
  if (!id) return std::move(id).error();
  const Value* notes = arguments.find("notes");
  // Absent or non-text notes count as empty text, which removes the stored notes.
  const std::string text = notes && notes->is_string() ? notes->as_string() : std::string();
  if (auto set = set_item_notes(*id, text); !set) return std::move(set).error();
  return detail_of(*id);
}

Result<Value> add_media(const Value& arguments) {
  const Value* list = arguments.find("paths");
  if (!list || !list->is_array()) return Error("paths is a list of absolute paths");
  std::vector<std::filesystem::path> paths;
  for (const Value& element : list->as_array()) {
    // Elements that are not text are skipped, not refused, so a list holding none gives add_files
    // an empty list.
    if (!element.is_string()) continue;
    const std::string& text = element.as_string();
    // Every path is checked before anything is added. A NUL would cut the
    // path short where the system reads it, so another file would pass the
    // check: is_existing_file refuses such a path.
    if (!text.starts_with('/') || !is_existing_file(text)) return Error(text + " isn't a file, as an absolute path");
    paths.emplace_back(text);
  }
  auto added = add_files(paths);
  if (!added) return std::move(added).error();
  Array summaries;
  for (const Item& item : *added) summaries.emplace_back(item_summary(item));
  return Value(Object{{"added", std::move(summaries)}});
}

struct LibraryTool {
  std::string_view name;
  Result<Value> (*run)(const Value& arguments);
};

// A name here must equal its name in library_tool_list; a tool that is only in the catalogue is
// not found when it is called.
constexpr std::array<LibraryTool, 9> kTools = {{
    {"list_media", list_media},
    {"get_media", get_media},
    {"calendar", calendar},
    {"plan_media", plan_media},
    {"fulfil_plan", fulfil_plan},
    {"set_media_status", set_media_status},
    {"set_media_tags", set_media_tags},
    {"set_media_notes", set_media_notes},
    {"add_media", add_media},
}};

}  // namespace

// Built anew at each call. The choices come from kKinds, kStatuses and kApps, but the defaults
// told in the descriptions, such as 50 items or a week, are set in the functions and must be
// changed in both places.
Array library_tool_list() {
  return {
      tool("list_media",
           "Items in the media library every Quillfen app shares, newest first: takes from Brightrove, recordings "
           "from Sonivera, posts from Hollowmere, files added by hand and planned ideas. Each with its status, day, "
           "files, tags and the drafts it is in.",
           Object{
               {"query", text_arg("Words that must all be in its title, tags, kind, status, network or file names.")},
               {"kind", choice_arg(kind_names())},
               {"status", choice_arg(status_names())},
               {"app", choice_arg(Array(kApps.begin(), kApps.end()))},
               {"limit", Object{{"type", "integer"}, {"description", "Default 50."}}},
           }),
      tool("get_media", "One item of the media library, with its notes and which of its files are missing.",
           Object{{"id", text_arg(kIdDescription)}}, {"id"}),
      tool("calendar",
           "What is planned, scheduled, made or posted each day from `from` to `to`, across the three apps: ideas, "
           "takes and recordings on the day their status last changed, posts on their planned or posted date.",
           Object{
               {"from", text_arg("A day, 2026-11-02. Default today.")},
               {"to", text_arg("A day. Default a week after from.")},
           }),
      tool("plan_media",
           "Puts an idea on the calendar before it is made: a video or audio to record, a post to write. Notes hold "
           "its outline or the demo's script.",
           Object{
               {"title", text_arg()},
               {"kind", choice_arg(kind_names(), "Default video.")},
               {"date", text_arg("When it should be made or go out: 2026-11-04, or with a time, 2026-11-04T09:00.")},
               {"notes", text_arg()},
               {"tags", text_list_arg()},
           },
           {"title", "date"}),
      tool("fulfil_plan",
           "Hands a planned idea to what was made for it (a take, a recording, a post): its notes, tags and links "
           "move there, and the idea leaves the calendar.",
           Object{
               {"plan", text_arg("The planned idea's id.")},
               {"id", text_arg("The item made for it.")},
           },
           {"plan", "id"}),
      tool("set_media_status",
           "Sets an item's status by hand. It stays until the work moves past it. A post's status is set by "
           "publishing or scheduling it in Hollowmere.",
           Object{{"id", text_arg(kIdDescription)}, {"status", choice_arg(status_names())}}, {"id", "status"}),
      tool("set_media_tags", "Replaces an item's tags.",
           Object{{"id", text_arg(kIdDescription)}, {"tags", text_list_arg()}}, {"id", "tags"}),
      tool("set_media_notes", "Replaces an item's notes: an outline, a script, what is left to do.",
           Object{{"id", text_arg(kIdDescription)}, {"notes", text_arg()}}, {"id", "notes"}),
      tool("add_media",
           "Adds video, audio or picture files to the library where they are (nothing is copied), as ready. Files "
           "already in it are left out.",
           Object{{"paths", text_list_arg("Absolute paths.")}}, {"paths"}),
  };
}

std::optional<mcp::ToolResult> library_tool_call(std::string_view name, const Value& arguments) {
  for (const LibraryTool& tool : kTools) {
    if (tool.name != name) continue;
    auto answer = tool.run(arguments);
    // A tool's failure is still an answer: its message goes back as text in a ToolErr.
    if (!answer) return mcp::ToolErr{error_text(answer.error())};
    return mcp::ToolOk{std::move(answer).value()};
  }
  return NotLibraryTool;
}

}  // namespace hearthframe::library
