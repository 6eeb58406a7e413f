/*
 * Tests the library's tools as a client calls them: a tool name and JSON arguments go into
 * library_tool_call, and a JSON answer or a message comes out. The helpers ok and err unpack that
 * result and fail the test if it is of the other sort. The tests store items with write_item or
 * through the tools, then compare the answer's text, the stored item or the folder's files.
 * Answers hold the current day, so tests that depend on it set TZ besides the test clock of
 * LibraryEnv.
 */
#include "hearthframe/library/mcp/library_tools.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/json_reader.h"
#include "hearthframe/library/item_file.h"
#include "hearthframe/library/item_store.h"
#include "hearthframe/mcp/mcp_server.h"
#include "support/library_env.h"

namespace hearthframe::library {
namespace {

using sonivera::json::Array;
using sonivera::json::Object;
using sonivera::json::Value;
using sonivera::testing::EnvVar;
using sonivera::testing::kTestNow;
using sonivera::testing::LibraryEnv;
using sonivera::testing::NoLibraryFolder;
using sonivera::testing::read_text;
using sonivera::testing::test_item;
using sonivera::testing::write_text;
namespace fs = std::filesystem;

// Written by a script from the catalogue's texts, not by this code.
const fs::path kGolden = fs::path(SONIVERA_TEST_SOURCE_DIR) / "hearthframe/library/mcp/library_tools_list.json";

// A text that doesn't parse is recorded as a failure, but a null value is returned, so the test
// carries on without reading an empty result.
Value json(std::string_view text) {
  auto parsed = sonivera::json::parse(text);
  EXPECT_TRUE(parsed) << text;
  return parsed ? *parsed : Value();
}

// The tool's answer, or null (and a failure of the test) when it failed.
Value ok(std::string_view tool, std::string_view arguments = "{}") {
  // The result has two layers: empty means that the name is no library tool, and otherwise it
  // holds either a ToolOk or a ToolErr. Each layer is checked so that a failure says which one was
  // wrong.
  auto result = library_tool_call(tool, json(arguments));
  if (!result) {
    ADD_FAILURE() << tool << " is no library tool";
    return {};
  }
  if (const auto* err = std::get_if<mcp::ToolErr>(&*result)) {
    ADD_FAILURE() << tool << " " << arguments << ": " << err->message;
    return {};
  }
  return std::get<mcp::ToolOk>(*result).value;
}

// The tool's message, or the empty text (and a failure) when it succeeded.
std::string err(std::string_view tool, std::string_view arguments) {
  auto result = library_tool_call(tool, json(arguments));
  if (!result) {
    ADD_FAILURE() << tool << " is no library tool";
    return {};
  }
  if (const auto* answer = std::get_if<mcp::ToolOk>(&*result)) {
    ADD_FAILURE() << tool << " " << arguments << " answered " << mcp::json_text(answer->value);
    return {};
  }
  return std::get<mcp::ToolErr>(*result).message;
}

// Keeps the order of the summaries, which the tests rely on. Each summary must hold an "id": find
// gives a null pointer for a missing key, and it is not checked here.
std::vector<std::string> ids_in(const Value& summaries) {
  std::vector<std::string> ids;
  for (const Value& s : summaries.as_array()) ids.push_back(s.find("id")->as_string());
  return ids;
}

// With the error code, a folder that can't be opened gives an empty list instead of an exception.
// The names come in the directory's own order, so two results should be compared only for an
// unchanged folder.
std::vector<std::string> files_in(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) names.push_back(entry.path().filename().string());
  return names;
}

// The updated value matters when several items share a date: the listing then puts the higher one
// first.
Item dated(std::string id, std::string date, uint64_t updated = 1) {
  Item item = test_item(std::move(id), ItemKind::Video, ItemStatus::Ready, std::move(date));
  item.updated = updated;
  return item;
}

// ---- The catalogue ----

TEST(LibraryToolList, IsTheDocumentedCatalogueBuiltAfreshOnEveryCall) {
  const std::string golden = read_text(kGolden);
  // An empty golden text would say nothing about the catalogue, so the test stops here.
  ASSERT_FALSE(golden.empty());
  Array first = library_tool_list();
  EXPECT_EQ(mcp::json_text(first), golden);
  // Alters the caller's list and asks again. If the calls shared one list, the changed name would
  // turn up in the second answer.
  first[0].as_object().set("name", "changed");
  EXPECT_EQ(mcp::json_text(library_tool_list()), golden);
}

TEST(LibraryToolList, TheServerListsThemAfterItsOwnToolsAndAddsTheParagraph) {
  EXPECT_EQ(library_instructions,
            "The media library is shared by Brightrove, Sonivera and Hollowmere: every take, recording and post, with "
            "its status (planned, recording, polishing, ready, queued, posted, published), files, tags and the drafts "
            "it went into. list_media searches it, get_media reads one item, calendar gives what is planned, "
            "scheduled or done day by day. plan_media puts an idea on the calendar before anything is made, with its "
            "outline or script as notes; fulfil_plan hands it to the take, recording or post made for it. "
            "set_media_status, set_media_tags and set_media_notes change an item; a post's status is Hollowmere's "
            "own. add_media adds video, audio or picture files where they are.");
  // The server has one tool and one sentence of its own, so the answers show both the order of the
  // tools and how the two texts are joined.
  const mcp::McpServer server{.name = "s",
                              .version = "1",
                              .instructions = "Own.",
                              .tools_list = [] { return Value(Array{Object{{"name", "own"}}}); },
                              .library_tools = true};
  // std::get throws when the server gives anything but a Reply, which fails the test.
  auto listed = std::get<mcp::Reply>(mcp::handle_message(server, R"({"id":1,"method":"tools/list"})"));
  std::vector<std::string> names;
  for (const Value& tool : listed.message.find("result")->find("tools")->as_array())
    names.push_back(tool.find("name")->as_string());
  EXPECT_EQ(names, (std::vector<std::string>{"own", "list_media", "get_media", "calendar", "plan_media", "fulfil_plan",
                                             "set_media_status", "set_media_tags", "set_media_notes", "add_media"}));
  auto init = std::get<mcp::Reply>(mcp::handle_message(server, R"({"id":1,"method":"initialize"})"));
  // The library's paragraph follows the server's own instructions after a single space.
  EXPECT_EQ(init.message.find("result")->find("instructions")->as_string(),
            "Own. " + std::string(library_instructions));
}

// ---- Dispatch and arguments ----

TEST(LibraryToolCall, OnlyTheNineExactNamesAreLibraryTools) {
  // The real tools are called below too, and without a folder none of them has a place to write.
  NoLibraryFolder no_folder;
  for (const char* name : {"export", "List_Media", "list_recordings", "", "list_media ", "LIST_MEDIA", "add_medi"}) {
    // nullopt is kept apart from a ToolErr: it says that the name belongs to no library tool.
    // Names must match exactly, so other case, a trailing space or a lost last letter is enough to
    // miss.
    EXPECT_EQ(library_tool_call(name, json(R"({"id":"x"})")), std::nullopt) << name;
  }
  for (const Value& tool : library_tool_list()) {
    const std::string& name = tool.find("name")->as_string();
    // The arguments are null, so a tool may well answer with an error. The check asks only whether
    // the name is known.
    EXPECT_TRUE(library_tool_call(name, Value()).has_value()) << name;
  }
}

// Many cases break more than one rule, and the message shows which is checked first. With the
// status "Ready" the unknown status is reported although item "a" doesn't exist either; with
// "ready" the call gets as far as looking for the item.
TEST(LibraryToolCall, ChecksFailInOrderAndWriteNothing) {
  LibraryEnv env;
  struct Case {
    const char* tool;
    const char* arguments;
    const char* message;
  };
  // A value of the wrong type counts as missing, as 7 does for an id, and so do arguments that
  // aren't an object. A refused date is quoted after trimming: " 2026-11-2 " appears without its
  // spaces.
  const Case cases[] = {
      {"get_media", "{}", "id is required"},
      {"get_media", R"({"id":"  \t"})", "id is required"},
      {"get_media", R"({"id":7})", "id is required"},
      {"get_media", R"(["id"])", "id is required"},
      {"get_media", R"("x")", "id is required"},
      {"plan_media", R"({"date":"2026-11-04"})", "title is required"},
      {"plan_media", R"({"title":"Demo"})", "date is required"},
      {"plan_media", R"({"title":"Demo","date":"04.11.2026"})",
       "date is a day like 2026-11-04, or 2026-11-04T09:00, not 04.11.2026"},
      {"plan_media", R"({"title":"Demo","date":"2026-02-29"})",
       "date is a day like 2026-11-04, or 2026-11-04T09:00, not 2026-02-29"},
      {"plan_media", R"({"title":"Demo","date":"2026-11-04","kind":"podcast"})",
       "kind is video, audio, image, blog or social, not podcast"},
      {"fulfil_plan", "{}", "plan is required"},
      {"fulfil_plan", R"({"id":"a"})", "plan is required"},
      {"fulfil_plan", R"({"plan":"a"})", "id is required"},
      {"set_media_status", R"({"status":"ready"})", "id is required"},
      {"set_media_status", R"({"id":"a"})", "status is required"},
      {"set_media_status", R"({"id":"a","status":"Ready"})", "no status Ready"},
      {"set_media_status", R"({"id":"a","status":"ready"})", "no item a"},
      {"set_media_tags", R"({"tags":["a"]})", "id is required"},
      {"set_media_notes", R"({"notes":"n"})", "id is required"},
      {"add_media", "{}", "paths is a list of absolute paths"},
      {"add_media", R"({"paths":"/a.mp4"})", "paths is a list of absolute paths"},
      {"calendar", R"({"from":"11/02/2026"})", "from is a day like 2026-11-02, not 11/02/2026"},
      {"calendar", R"({"from":" 2026-11-2 "})", "from is a day like 2026-11-02, not 2026-11-2"},
      {"calendar", R"({"from":"2026-11-02","to":"2026-11-31"})", "to is a day like 2026-11-02, not 2026-11-31"},
      {"calendar", R"({"from":"2026-11-02T09:00"})", "from is a day like 2026-11-02, not 2026-11-02T09:00"},
      {"calendar", R"({"from":"2026-11-09","to":"2026-11-02"})", "to is before from"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(err(c.tool, c.arguments), c.message) << c.tool << " " << c.arguments;
  }
  // The folder is made by the first write, so its absence proves that none of the refused calls
  // stored anything.
  EXPECT_FALSE(fs::exists(env.folder()));
}

// ---- list_media ----

TEST(ListMedia, FiltersByKindIgnoringCaseStatusAndAppExactlyAndTheQuery) {
  // The three items differ in kind, app and status, so a filter on one of these picks a single
  // item. Their dates fall day by day, which makes take, post, song the order of the listing.
  LibraryEnv env;
  Item take = dated("take", "2026-11-06");
  take.app = "brightrove";
  take.title = "Harbour walk";
  Item post = dated("post", "2026-11-05");
  post.kind = ItemKind::Social;
  post.app = "hollowmere";
  post.status = ItemStatus::Posted;
  post.network = "mastodon";
  Item song = dated("song", "2026-11-04");
  song.kind = ItemKind::Audio;
  song.app = "sonivera";
  song.status = ItemStatus::Polishing;
  song.tags = {"harbour"};
  for (const Item& item : {take, post, song}) ASSERT_TRUE(write_item(env.folder(), item));

  struct Case {
    const char* arguments;
    std::vector<std::string> ids;
  };
  const std::vector<std::string> all{"take", "post", "song"};
  // A kind or status that isn't known drops the filter and lists everything, while an unknown app
  // matches nothing. Kind ignores case and outer spaces, status does not: "Posted" is unknown.
  // "harbour polishing" needs both words, so the take, which has only the first, is left out.
  const Case cases[] = {
      {"{}", all},
      {"null", all},
      {R"({"kind":"VIDEO"})", {"take"}},
      {R"({"kind":" social "})", {"post"}},
      {R"({"kind":"podcast"})", all},
      {R"({"kind":7})", all},
      {R"({"status":"posted"})", {"post"}},
      {R"({"status":"Posted"})", all},
      {R"({"status":"Ready"})", all},
      {R"({"app":"sonivera"})", {"song"}},
      {R"({"app":"Sonivera"})", {}},
      {R"({"query":"HARBOUR"})", {"take", "song"}},
      {R"({"query":"harbour polishing"})", {"song"}},
      {R"({"query":"mastodon","kind":"social","status":"posted","app":"hollowmere"})", {"post"}},
      {R"({"query":"   "})", all},
  };
  for (const Case& c : cases) {
    const Value answer = ok("list_media", c.arguments);
    // ok has already recorded the failure. Going on would read through the null pointer that find
    // gives for a missing key.
    if (answer.is_null()) continue;
    EXPECT_EQ(ids_in(*answer.find("items")), c.ids) << c.arguments;
    EXPECT_EQ(answer.find("total")->as_number().u, c.ids.size()) << c.arguments;
  }
}

TEST(ListMedia, LimitIsAWholeNumberAsWrittenElseFifty) {
  LibraryEnv env;
  // Two items more than the default limit of 50, so a dropped limit and a default one give
  // different answers.
  for (int i = 0; i < 52; ++i) {
    // The days run from 10 to 27, always two digits. Items 0, 18 and 36 share day 10, and their
    // updated value, the index, settles the order between them.
    const std::string day = std::to_string(10 + i % 18);
    ASSERT_TRUE(write_item(env.folder(), dated("item-" + std::to_string(i), "2026-10-" + day, static_cast<uint64_t>(i))));
  }
  // A limit above the number of items returns them all. This listing is the reference for the
  // shorter ones below.
  const Value everything = ok("list_media", R"({"limit":1000})");
  ASSERT_TRUE(everything.is_object());
  const std::vector<std::string> newest_first = ids_in(*everything.find("items"));
  ASSERT_EQ(newest_first.size(), 52u);
  struct Case {
    const char* arguments;
    size_t items;
  };
  // Only a whole number written without a point or exponent counts, and not a negative one: 5.0
  // and 1e1 fall back to 50 like a text or a null. Zero is a real limit and gives an empty list.
  const Case cases[] = {
      {"{}", 50},           {R"({"limit":0})", 0},     {R"({"limit":2})", 2},      {R"({"limit":51})", 51},
      {R"({"limit":-1})", 50}, {R"({"limit":2.5})", 50}, {R"({"limit":5.0})", 50}, {R"({"limit":1e1})", 50},
      {R"({"limit":"3"})", 50}, {R"({"limit":null})", 50}, {R"({"limit":true})", 50},
  };
  for (const Case& c : cases) {
    const Value answer = ok("list_media", c.arguments);
    if (answer.is_null()) continue;
    // The total counts the matches before the limit cuts them, so it is 52 even when no item is
    // returned.
    EXPECT_EQ(answer.find("total")->as_number().u, 52u) << c.arguments;
    // A limited answer must be the start of the full listing: the same items in the same order,
    // cut after the limit.
    EXPECT_EQ(ids_in(*answer.find("items")),
              std::vector<std::string>(newest_first.begin(), newest_first.begin() + static_cast<ptrdiff_t>(c.items)))
        << c.arguments;
  }
}

// A missing folder reads as an empty library, not as an error. The calendar still answers with its
// span, seven days on from the given start.
TEST(ListMedia, WithoutALibraryFolderThereIsNothing) {
  NoLibraryFolder no_folder;
  EXPECT_EQ(mcp::json_text(ok("list_media")), R"({"items":[],"total":0})");
  EXPECT_EQ(mcp::json_text(ok("calendar", R"({"from":"2026-11-02"})")),
            R"({"days":[],"from":"2026-11-02","to":"2026-11-09"})");
}

// ---- get_media and the item's answer ----

TEST(GetMedia, TheDetailHoldsEveryFieldThatIsSetAndTheMissingFiles) {
  LibraryEnv env;
  // This file exists and "gone.png" is never made, so just the second may appear under "missing".
  const fs::path there = env.temp() / "cut.mp4";
  write_text(there, "x");
  Item full = test_item("sonivera:/rec/a.mp3", ItemKind::Social, ItemStatus::Queued, "2026-11-04T09:00");
  full.app = "hollowmere";
  full.manual = true;
  full.auto_status = ItemStatus::Ready;
  full.network = "mastodon";
  full.files = {File{there, FileRole::Video}, File{env.temp() / "gone.png", FileRole::Thumbnail}};
  full.tags = {"b", "a"};
  full.links = {Link{"hollowmere", "Draft 1", "draft:1"}};
  full.open = "/rec/a.mp3";
  full.notes = "Outline";
  full.url = "https://example.org/p";
  ASSERT_TRUE(write_item(env.folder(), full));
  ASSERT_TRUE(write_item(env.folder(), test_item("bare")));

  // The temporary folder's path goes straight into the expected JSON, which works as long as it
  // needs no escaping.
  const std::string t = env.temp().string();
  // The id is trimmed before the lookup. The answer has its own names: links appear under "in"
  // with their target as "open", and manual appears as "set_by_hand". The item's auto_status, open
  // and updated are not part of it. The keys stand in alphabetical order.
  EXPECT_EQ(mcp::json_text(ok("get_media", R"({"id":" sonivera:/rec/a.mp3 "})")),
            R"({"app":"hollowmere","date":"2026-11-04T09:00","files":[{"path":")" + t +
                R"(/cut.mp4","role":"video"},{"path":")" + t + R"(/gone.png","role":"thumbnail"}],"has_notes":true,)"
                R"("id":"sonivera:/rec/a.mp3","in":[{"app":"hollowmere","label":"Draft 1","open":"draft:1"}],)"
                R"("kind":"social","missing":[")" + t + R"(/gone.png"],"network":"mastodon","notes":"Outline",)"
                R"("set_by_hand":true,"status":"queued","tags":["b","a"],"title":"A title","url":"https://example.org/p"})");
  // "notes" and "files" are present even when there is nothing in them. Other keys without
  // content, such as "tags", "network" and "has_notes", are left out.
  EXPECT_EQ(mcp::json_text(ok("get_media", R"({"id":"bare"})")),
            R"({"app":"test","date":"2026-11-05","files":[],"id":"bare","kind":"video","notes":"","status":"ready",)"
            R"("title":"A title"})");
  // The summary in a listing is the same without notes and missing.
  EXPECT_EQ(mcp::json_text(ok("list_media", R"({"query":"mastodon"})")),
            R"({"items":[{"app":"hollowmere","date":"2026-11-04T09:00","files":[{"path":")" + t +
                R"(/cut.mp4","role":"video"},{"path":")" + t + R"(/gone.png","role":"thumbnail"}],"has_notes":true,)"
                R"("id":"sonivera:/rec/a.mp3","in":[{"app":"hollowmere","label":"Draft 1","open":"draft:1"}],)"
                R"("kind":"social","network":"mastodon","set_by_hand":true,"status":"queued","tags":["b","a"],)"
                R"("title":"A title","url":"https://example.org/p"}],"total":1})");
}

// Each step changes the disk between two calls: the item appears, its file vanishes, and then the
// item's own JSON breaks. An answer kept from an earlier call would fail one of the checks.
TEST(GetMedia, ReadsTheFolderAfreshAtEveryCall) {
  LibraryEnv env;
  EXPECT_EQ(err("get_media", R"({"id":"late"})"), "no item late (list_media gives them)");
  const fs::path file = env.temp() / "take.mov";
  write_text(file, "x");
  Item late = test_item("late");
  late.files = {File{file, FileRole::Source}};
  ASSERT_TRUE(write_item(env.folder(), late));
  // A null pointer means that the key is absent: with no file missing there is no empty list
  // either.
  EXPECT_EQ(ok("get_media", R"({"id":"late"})").find("missing"), nullptr);
  fs::remove(file);
  const Value gone = ok("get_media", R"({"id":"late"})");
  const Value* missing = gone.find("missing");
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(mcp::json_text(*missing), "[\"" + file.string() + "\"]");
  // A file the store can't read is no item.
  write_text(item_file_name(env.folder(), "late"), "{");
  EXPECT_EQ(err("get_media", R"({"id":"late"})"), "no item late (list_media gives them)");
}

// ---- calendar ----

TEST(Calendar, TheSpanDefaultsToTodayAndAWeekOn) {
  LibraryEnv env;
  // Today depends on the time zone. The test clock stands at nine in the morning UTC, which would
  // still be the day before in a zone ten hours behind.
  EnvVar tz("TZ", "UTC0");
  struct Case {
    const char* arguments;
    const char* from;
    const char* to;
  };
  // The end defaults to seven days after the start, counted over the turn of the year and through
  // 29 February in 2028. A lone "to" is measured against today, and a value that is no text counts
  // as absent, so the last case equals the first.
  const Case cases[] = {
      {"{}", "2026-11-05", "2026-11-12"},
      {R"({"from":"2026-11-02"})", "2026-11-02", "2026-11-09"},
      {R"({"from":" 2026-12-28 "})", "2026-12-28", "2027-01-04"},
      {R"({"from":"2028-02-25"})", "2028-02-25", "2028-03-03"},
      {R"({"from":"2026-11-02","to":"2026-11-02"})", "2026-11-02", "2026-11-02"},
      {R"({"to":"2026-11-05"})", "2026-11-05", "2026-11-05"},
      {R"({"from":"","to":7})", "2026-11-05", "2026-11-12"},
  };
  for (const Case& c : cases) {
    const Value answer = ok("calendar", c.arguments);
    if (answer.is_null()) continue;
    EXPECT_EQ(answer.find("from")->as_string(), c.from) << c.arguments;
    EXPECT_EQ(answer.find("to")->as_string(), c.to) << c.arguments;
  }
  // The start defaults to today, so an end of yesterday is already too early.
  EXPECT_EQ(err("calendar", R"({"to":"2026-11-04"})"), "to is before from");
}

TEST(Calendar, GroupsTheItemsOfEachDayAllDayFirst) {
  LibraryEnv env;
  // The span is the 2nd to the 9th with both ends included. "last" belongs to it although it has a
  // time late on the 9th, because the day alone is compared. "before" and "after" lie one day
  // outside, and "undated" and "short" name no full day.
  const Item items[] = {
      dated("timed", "2026-11-04T09:00", 5), dated("all-day", "2026-11-04", 1), dated("first", "2026-11-02", 1),
      dated("last", "2026-11-09T23:59", 1),  dated("after", "2026-11-10", 1),   dated("before", "2026-11-01T23:59", 1),
      dated("undated", "", 1),               dated("newer", "2026-11-04", 9),   dated("short", "2026-11", 1),
  };
  for (const Item& item : items) ASSERT_TRUE(write_item(env.folder(), item));
  const Value answer = ok("calendar", R"({"from":"2026-11-02"})");
  ASSERT_TRUE(answer.is_object());
  // Pairs of a day and its ids, in the order of the answer. Days without items have no group, so
  // the 3rd is simply absent.
  std::vector<std::pair<std::string, std::vector<std::string>>> days;
  for (const Value& group : answer.find("days")->as_array())
    days.emplace_back(group.find("day")->as_string(), ids_in(*group.find("items")));
  // Equal dates keep the listing's newest-first order.
  const std::vector<std::pair<std::string, std::vector<std::string>>> expected{
      {"2026-11-02", {"first"}},
      {"2026-11-04", {"newer", "all-day", "timed"}},
      {"2026-11-09", {"last"}},
  };
  // On the 4th "timed" comes last, although a plain listing would put it first. Between the two
  // items without a time, updated 9 goes before updated 1.
  EXPECT_EQ(days, expected);
}

// ---- plan_media and fulfil_plan ----

TEST(PlanMedia, PlansAnIdeaOfTheKindWithItsDateAsGiven) {
  LibraryEnv env;
  struct Case {
    const char* arguments;
    const char* kind;
    const char* date;
  };
  // The kind ignores case, and an absent or empty one means video. In the last case the words
  // after the day are kept as they were given, and notes that are no text don't stop the plan.
  const Case cases[] = {
      {R"({"title":"Launch post","date":"2026-11-04","kind":"Blog"})", "blog", "2026-11-04"},
      {R"({"title":"Demo","date":" 2026-11-04T09:00 "})", "video", "2026-11-04T09:00"},
      {R"({"title":"Song","date":"2026-11-04 morning","kind":"","notes":7})", "video", "2026-11-04 morning"},
  };
  for (const Case& c : cases) {
    const Value answer = ok("plan_media", c.arguments);
    if (answer.is_null()) continue;
    EXPECT_EQ(answer.find("kind")->as_string(), c.kind) << c.arguments;
    EXPECT_EQ(answer.find("date")->as_string(), c.date) << c.arguments;
    EXPECT_EQ(answer.find("status")->as_string(), "planned");
    EXPECT_EQ(answer.find("app")->as_string(), "library");
    // Reads the item back by the id in the answer, which shows that the plan was stored and not
    // merely described.
    EXPECT_EQ(env.stored(answer.find("id")->as_string()).date, c.date);
  }
  // Title and notes are trimmed here and the number among the tags is dropped, but " a " keeps its
  // spaces, unlike in set_media_tags.
  const Value with_notes =
      ok("plan_media", R"({"title":" Intro  ","date":"2026-11-06","notes":"  Script  ","tags":[" a ",3,"b"]})");
  EXPECT_EQ(mcp::json_text(with_notes),
            R"({"app":"library","date":"2026-11-06","files":[],"has_notes":true,"id":"plan:1793869200-intro",)"
            R"("kind":"video","status":"planned","tags":[" a ","b"],"title":"Intro"})");
  // The id is made of "plan:", the clock's seconds and the title in lower case, so "Intro" gives
  // "plan:1793869200-intro".
  EXPECT_EQ(env.stored("plan:1793869200-intro").notes, "Script");
}

TEST(FulfilPlan, HandsThePlanOverAndRefusesOneItemForBoth) {
  LibraryEnv env;
  const Value plan = ok("plan_media", R"({"title":"Demo","date":"2026-11-04","notes":"Outline","tags":["x"]})");
  ASSERT_TRUE(plan.is_object());
  const std::string plan_id = plan.find("id")->as_string();
  ASSERT_TRUE(write_item(env.folder(), test_item("made")));
  // Names and content are taken before the refused calls, so that the checks after them can show
  // that nothing was added, removed or rewritten.
  const auto before = files_in(env.folder());
  const std::string plan_file = read_text(item_file_name(env.folder(), plan_id));

  EXPECT_EQ(err("fulfil_plan", R"({"plan":")" + plan_id + R"(","id":")" + plan_id + R"("})"),
            "a planned idea can't be handed to itself");
  // "made" is no plan at all, yet the message is about handing an item to itself: equal ids are
  // checked before the plan is.
  EXPECT_EQ(err("fulfil_plan", R"({"plan":"made","id":"made"})"), "a planned idea can't be handed to itself");
  EXPECT_EQ(err("fulfil_plan", R"({"plan":"made","id":")" + plan_id + R"("})"), "made isn't a planned idea");
  EXPECT_EQ(files_in(env.folder()), before);
  EXPECT_EQ(read_text(item_file_name(env.folder(), plan_id)), plan_file);

  // The item takes over the plan's notes and tag but keeps its own title, date and status.
  const Value made = ok("fulfil_plan", R"({"plan":")" + plan_id + R"(","id":"made"})");
  EXPECT_EQ(mcp::json_text(made),
            R"({"app":"test","date":"2026-11-05","files":[],"has_notes":true,"id":"made","kind":"video",)"
            R"("status":"ready","tags":["x"],"title":"A title"})");
  // The plan is removed once it is handed over, so the same plan can't be used twice.
  EXPECT_FALSE(get_item(plan_id));
}

// ---- The changes ----

TEST(SetMediaStatus, APostOfHollowmereIsRefusedOthersAreSetByHandToday) {
  LibraryEnv env;
  EnvVar tz("TZ", "UTC0");
  // The three items separate the two conditions for a refusal. This one is a post and belongs to
  // the app that owns posts, so it is refused. The blog plan belongs to the library and the video
  // is no post, so both may be changed.
  Item social = test_item("social", ItemKind::Social, ItemStatus::Queued, "2026-11-01");
  social.app = "hollowmere";
  Item blog = test_item("plan:blog", ItemKind::Blog, ItemStatus::Planned, "2026-11-20T10:00");
  blog.app = "library";
  Item video = test_item("video", ItemKind::Video, ItemStatus::Ready, "2026-10-01");
  video.app = "hollowmere";
  for (const Item& item : {social, blog, video}) ASSERT_TRUE(write_item(env.folder(), item));
  const std::string stored = read_text(item_file_name(env.folder(), "social"));

  EXPECT_EQ(err("set_media_status", R"({"id":"social","status":"posted"})"),
            "a post's status is Hollowmere's: publish or schedule it there");
  // The refusal must come before any write, so the file keeps its exact text.
  EXPECT_EQ(read_text(item_file_name(env.folder(), "social")), stored);

  for (const char* id : {"plan:blog", "video"}) {
    const Value answer = ok("set_media_status", std::string(R"({"id":")") + id + R"(","status":"recording"})");
    if (answer.is_null()) continue;
    EXPECT_EQ(answer.find("status")->as_string(), "recording") << id;
    // find gives a null pointer for a missing key, so this has to stop the test before the next
    // line reads through it.
    ASSERT_NE(answer.find("set_by_hand"), nullptr) << id;
    EXPECT_TRUE(answer.find("set_by_hand")->as_bool());
    // A status set by hand moves the item to today, whether its date lay in the future like the
    // plan's or in the past like the video's.
    EXPECT_EQ(answer.find("date")->as_string(), "2026-11-05") << id;
    EXPECT_EQ(answer.find("notes")->as_string(), "") << id;
    EXPECT_EQ(env.stored(id).status, ItemStatus::Recording);
  }
}

TEST(SetMediaTagsAndNotes, ReplaceWhatIsThereAndAnswerTheItemReadAfresh) {
  LibraryEnv env;
  Item item = test_item("x");
  item.tags = {"old"};
  item.notes = "old notes";
  ASSERT_TRUE(write_item(env.folder(), item));

  // Tags are trimmed, and blank ones and numbers are dropped, but the second "a" stays. The
  // pointer from find leads into the temporary answer, which lives only to the end of this
  // statement.
  EXPECT_EQ(mcp::json_text(*ok("set_media_tags", R"({"id":"x","tags":[" a ","",3,"b","a"]})").find("tags")),
            R"(["a","b","a"])");
  // Leaving "tags" out means an empty list, not "no change": the call clears the tags.
  const Value cleared = ok("set_media_tags", R"({"id":"x"})");
  EXPECT_EQ(cleared.find("tags"), nullptr);
  EXPECT_TRUE(env.stored("x").tags.empty());

  const Value noted = ok("set_media_notes", R"({"id":"x","notes":"  New outline \n"})");
  EXPECT_EQ(noted.find("notes")->as_string(), "New outline");
  EXPECT_TRUE(noted.find("has_notes")->as_bool());
  // Notes that are no text count as empty, so this call wipes the notes stored just before.
  const Value unnoted = ok("set_media_notes", R"({"id":"x","notes":["n"]})");
  EXPECT_EQ(unnoted.find("notes")->as_string(), "");
  EXPECT_EQ(unnoted.find("has_notes"), nullptr);

  // No separate check that the item is there: the store's reading error.
  EXPECT_FALSE(err("set_media_tags", R"({"id":"nope","tags":[]})").empty());
  EXPECT_FALSE(err("set_media_notes", R"({"id":"nope","notes":"n"})").empty());
  // A change to an unknown id must not create an item.
  EXPECT_FALSE(fs::exists(item_file_name(env.folder(), "nope")));
}

// ---- add_media ----

TEST(AddMedia, EveryPathIsCheckedBeforeAnythingIsAdded) {
  LibraryEnv env;
  EnvVar tz("TZ", "UTC0");
  const fs::path video = env.temp() / "take.mp4";
  const fs::path notes = env.temp() / "notes.txt";
  write_text(video, "v");
  write_text(notes, "n");
  // A folder with a video's extension and, below it, a link whose target doesn't exist. Both names
  // look like media, so a check of the extension alone would let them through.
  fs::create_directories(env.temp() / "folder.mov");
  fs::create_symlink(env.temp() / "gone.mp4", env.temp() / "dangling.mp4");
  const std::string v = video.string(), t = env.temp().string();
  struct Case {
    std::string later;    // given after the video, as JSON text
    std::string message;  // its path as the message names it
  };
  // A path is refused if it is relative, names a folder, leads to nothing or holds a NUL. The last
  // message is given with its length, 15, because the text after the NUL has to be compared too.
  const Case cases[] = {
      {R"("notes.txt")", "notes.txt"},
      {"\"" + t + "/folder.mov\"", t + "/folder.mov"},
      {"\"" + t + "/dangling.mp4\"", t + "/dangling.mp4"},
      {"\"" + t + "/nowhere.mp4\"", t + "/nowhere.mp4"},
      {R"("")", ""},
      {"\"take.mp4\"", "take.mp4"},
      // Cut at the NUL, this would be an existing file.
      {"\"" + t + R"(/notes.txt\u0000.mp4")", t + std::string("/notes.txt\0.mp4", 15)},
  };
  for (const Case& c : cases) {
    // The good video comes first in each call. If paths were added one by one, it would be stored
    // before the bad path was reached, and the folder checked after the loop would exist.
    EXPECT_EQ(err("add_media", R"({"paths":[")" + v + "\"," + c.later + "]}"),
              c.message + " isn't a file, as an absolute path")
        << c.later;
  }
  EXPECT_FALSE(fs::exists(env.folder()));

  EXPECT_EQ(mcp::json_text(ok("add_media", R"({"paths":[]})")), R"({"added":[]})");
  const fs::path link = env.temp() / "link.wav";
  fs::create_symlink(env.temp() / "song.wav", link);
  write_text(env.temp() / "song.wav", "s");
  // The number is ignored. "notes.txt" passes the check because it is a file, but it is no media
  // and is left out without an error. The link is added under its own path, not under that of the
  // song it points to.
  const Value added = ok("add_media", R"({"paths":[7,")" + v + "\",\"" + notes.string() + "\",\"" + link.string() + "\"]}");
  ASSERT_TRUE(added.is_object());
  EXPECT_EQ(ids_in(*added.find("added")), (std::vector<std::string>{"library:" + v, "library:" + link.string()}));
  // The title is the file's name without its extension, and the id is "library:" followed by the
  // path as given.
  EXPECT_EQ(mcp::json_text(added.find("added")->as_array()[0]),
            R"({"app":"library","date":"2026-11-05","files":[{"path":")" + v +
                R"(","role":"video"}],"id":"library:)" + v + R"(","kind":"video","status":"ready","title":"take"})");
  // What the library holds already is left out.
  EXPECT_EQ(mcp::json_text(ok("add_media", R"({"paths":[")" + v + "\"]}")), R"({"added":[]})");
}

TEST(AddMedia, WithoutALibraryFolderTheStoreSaysSo) {
  NoLibraryFolder no_folder;
  // An empty list would add nothing anyway, yet the missing folder is still reported.
  EXPECT_EQ(err("add_media", R"({"paths":[]})"), "no settings folder on this computer");
  EXPECT_EQ(err("plan_media", R"({"title":"t","date":"2026-11-04"})"), "no settings folder on this computer");
  // The item is looked up before anything is written, so the message is about the item and not
  // about the folder.
  EXPECT_EQ(err("set_media_status", R"({"id":"x","status":"ready"})"), "no item x");
}

}  // namespace
}  // namespace hearthframe::library
