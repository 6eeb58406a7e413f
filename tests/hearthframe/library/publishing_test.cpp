/*
 * Checks how library items are published, merged, added from files, planned and fulfilled, by
 * running the real functions against item files on disk. A typical test sets up a LibraryEnv,
 * seeds a stored item with write_item, calls one function, then compares the returned item with
 * what is read back from the folder. Results depend on the environment's clock, which stands at
 * kTestNow until a test moves it, so timestamps and plan ids can be predicted exactly. Adding
 * files and planning ideas end in the same kind of stored item that publishing merges into, so the
 * merge rules shown in the early tests explain the later expectations too.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "hearthframe/clock/wall_clock.h"
#include "hearthframe/library/item_file.h"
#include "hearthframe/library/publishing.h"
#include "support/library_env.h"

namespace hearthframe::library {
namespace {

using sonivera::testing::kTestNow;
using sonivera::testing::item_ids;
using sonivera::testing::LibraryEnv;
using sonivera::testing::NoLibraryFolder;
using sonivera::testing::read_text;
using sonivera::testing::set_mtime;
using sonivera::testing::test_item;
using sonivera::testing::write_text;
namespace fs = std::filesystem;

// Stamped onto a file after a write, so that a further write shows as a changed time even though
// mtime() sees whole seconds only.
constexpr time_t kLongAgo = 1'000'000'000;

// A failed stat is recorded as a test failure without stopping the test; st is zeroed first, so
// the value returned is then 0 and not garbage.
time_t mtime(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mtim.tv_sec;
}

// The folder is looked for before the arguments matter: the ids "a" and "b" name no items, yet the
// error is still the one about the folder.
TEST(Publishing, WithoutAFolder) {
  NoLibraryFolder no_folder;
  const std::string message = "no settings folder on this computer";
  EXPECT_EQ(publish_item(test_item("x")).error().text(), message);
  EXPECT_EQ(add_files({"/a.mp4"}).error().text(), message);
  EXPECT_EQ(plan_idea(ItemKind::Video, "t", "2026-11-05", "", {}).error().text(), message);
  EXPECT_EQ(fulfil_plan_item("a", "b").error().text(), message);
}

// With nothing stored there is nothing to merge, so the reported status becomes both the status
// and auto_status, and updated comes from the clock.
TEST(Publishing, TheFirstPublishWritesAutoAndNow) {
  LibraryEnv env;
  auto published = publish_item(test_item("x", ItemKind::Audio, ItemStatus::Polishing));
  ASSERT_TRUE(published) << published.error().text();
  EXPECT_EQ(published->auto_status, ItemStatus::Polishing);
  EXPECT_EQ(published->updated, static_cast<uint64_t>(kTestNow));
  EXPECT_EQ(env.stored("x"), *published);
}

// A new report is weighed against the stored item as a whole: either its status and date replace
// the stored ones and the manual flag is cleared, or all three stay. A report equal to the stored
// auto_status brings no news, so a hand-set status survives it, except for posts and social posts,
// where the report is taken regardless.
TEST(Publishing, TheStatusRule) {
  struct Case {
    const char* name;
    ItemKind kind;
    // stored is the status the item shows, stored_auto is the last one its owner reported, and
    // published is the new report. The first two differ when the status was set by hand.
    ItemStatus stored, stored_auto, published;
    bool stored_manual;
    bool publisher_wins;
  };
  using K = ItemKind;
  using S = ItemStatus;
  const Case cases[] = {
      {"a later status the owner did not report wins", K::Video, S::Polishing, S::Ready, S::Queued, true, true},
      {"an earlier one keeps the hand-set status", K::Video, S::Polishing, S::Ready, S::Recording, true, false},
      {"the same report keeps a later hand-set status", K::Audio, S::Published, S::Ready, S::Ready, true, false},
      {"the owner going back changes nothing", K::Image, S::Ready, S::Ready, S::Polishing, false, false},
      {"a report equal to the stored auto keeps even an earlier status", K::Video, S::Recording, S::Queued,
       S::Queued, true, false},
      {"a post always takes the publisher's", K::Blog, S::Published, S::Ready, S::Recording, true, true},
      {"a social post too", K::Social, S::Queued, S::Queued, S::Queued, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LibraryEnv env;
    Item old = test_item("x", c.kind, c.stored, "2026-10-01T10:00");
    old.manual = c.stored_manual;
    old.auto_status = c.stored_auto;
    old.updated = 5;
    ASSERT_TRUE(write_item(env.folder(), old));
    auto merged = publish_item(test_item("x", c.kind, c.published, "2026-11-05"));
    ASSERT_TRUE(merged) << merged.error().text();
    const Item item = env.stored("x");
    EXPECT_EQ(item, *merged);
    // The report is remembered even when it loses. With Ready stored and Polishing reported,
    // status stays Ready but auto_status becomes Polishing, and the next report is compared with
    // that.
    EXPECT_EQ(item.auto_status, c.published);
    EXPECT_EQ(item.status, c.publisher_wins ? c.published : c.stored);
    EXPECT_EQ(item.manual, c.publisher_wins ? false : c.stored_manual);
    // The two sides carry different dates, so the one that survives shows whose was kept.
    EXPECT_EQ(item.date, c.publisher_wins ? "2026-11-05" : "2026-10-01T10:00");
  }
}

// Fresh values come first and stored ones fill the gaps. Tags {y, z} over {x, y} give {y, z, x}:
// the fresh order, then whatever only the stored item had. A link that differs only in its title
// replaces the stored one instead of being listed twice.
TEST(Publishing, MergesTagsLinksNotesAndUrl) {
  LibraryEnv env;
  Item old = test_item("x");
  old.tags = {"x", "y"};
  old.links = {{"hollowmere", "Old draft", "draft:1"}, {"brightrove", "Take", "take:2"}};
  old.notes = "stored notes";
  old.url = "https://stored.example";
  old.network = "x";
  ASSERT_TRUE(write_item(env.folder(), old));

  Item fresh = test_item("x");
  fresh.tags = {"y", "z"};
  fresh.links = {{"hollowmere", "New draft", "draft:1"}};
  auto merged = publish_item(fresh);
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->tags, (std::vector<std::string>{"y", "z", "x"}));
  EXPECT_EQ(merged->links, (std::vector<Link>{{"hollowmere", "New draft", "draft:1"}, {"brightrove", "Take", "take:2"}}));
  EXPECT_EQ(merged->notes, "stored notes");
  EXPECT_EQ(merged->url, "https://stored.example");
  EXPECT_FALSE(merged->network);  // the owner's none stands

  // This publish merges into the result of the previous one; notes and url that are set now win,
  // where unset ones had kept the stored text.
  fresh.notes = "new notes";
  fresh.url = "https://new.example";
  merged = publish_item(fresh);
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->notes, "new notes");
  EXPECT_EQ(merged->url, "https://new.example");
}

// The merged item is compared with the stored one, and the file is left alone when nothing but the
// time would differ.
TEST(Publishing, AnUnchangedItemIsNotWrittenAgain) {
  LibraryEnv env;
  Item old = test_item("x", ItemKind::Video, ItemStatus::Polishing, "2026-10-01");
  old.manual = true;
  old.auto_status = ItemStatus::Ready;
  old.tags = {"x", "y"};
  old.files = {{"/music/a.mp4", FileRole::Video}};
  ASSERT_TRUE(write_item(env.folder(), old));

  Item fresh = test_item("x", ItemKind::Video, ItemStatus::Queued, "2026-11-05");
  fresh.tags = {"y", "z"};
  fresh.files = {{"/music/a.mp4", FileRole::Video}};
  auto first = publish_item(fresh);
  ASSERT_TRUE(first);
  const fs::path file = item_file_name(env.folder(), "x");
  // Backdating has to follow the first publish, which really does write; from here on, a changed
  // mtime means another write.
  ASSERT_TRUE(set_mtime(file, kLongAgo));
  const std::string bytes = read_text(file);

  // Later, and with the same files spelled otherwise: nothing to write.
  env.clock().set(kTestNow + 600);
  Item again = *first;
  again.files = {{"/music//a.mp4/", FileRole::Video}};
  auto second = publish_item(again);
  ASSERT_TRUE(second);
  // The clock is 600 seconds further on, yet updated keeps its old value, so it tells when the
  // content last changed and not when it was last published.
  EXPECT_EQ(second->updated, first->updated);
  EXPECT_EQ(read_text(file), bytes);
  EXPECT_EQ(mtime(file), kLongAgo);
  // Publishing the same fresh view again is just as quiet.
  ASSERT_TRUE(publish_item(fresh));
  // The fresh tags {y, z} over the stored {y, z, x} give {y, z, x} again, so repeating a merge
  // settles instead of reordering the list each time.
  EXPECT_EQ(mtime(file), kLongAgo);

  // Another role is a change.
  again.files[0].role = FileRole::Clip;
  auto third = publish_item(again);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->updated, static_cast<uint64_t>(kTestNow + 600));
  EXPECT_NE(mtime(file), kLongAgo);
}

TEST(Publishing, AStoredFileThatDoesNotParseIsReplaced) {
  LibraryEnv env;
  // The folder is made by hand because the broken text is written directly, before any library
  // call has stored something.
  fs::create_directories(env.folder());
  write_text(item_file_name(env.folder(), "x"), "{ not json");
  auto merged = publish_item(test_item("x"));
  ASSERT_TRUE(merged);
  EXPECT_EQ(env.stored("x"), *merged);
}

// Only the last extension counts, so "a.tar.mp3" is audio and "a.mp4.txt" is nothing. ".mp4" is a
// bare hidden name without an extension, and a trailing slash is ignored, as "/a.mp4/" shows. A
// byte that isn't valid UTF-8 simply matches no entry.
TEST(KindFromExtension, TheTableInAnyLetterCase) {
  struct Case {
    const char* path;
    std::optional<ItemKind> kind;
  };
  const Case cases[] = {
      {"/a/b.mp4", ItemKind::Video},  {"/a/B.MOV", ItemKind::Video},    {"c.WebM", ItemKind::Video},
      {"anim.gif", ItemKind::Video},  {"/a/b.M4A", ItemKind::Audio},    {"x.opus", ItemKind::Audio},
      {"p.Heic", ItemKind::Image},    {"p.jpeg", ItemKind::Image},      {"notes.txt", std::nullopt},
      {".mp4", std::nullopt},         {"mp4", std::nullopt},            {"a.tar.mp3", ItemKind::Audio},
      {"a.mp4.txt", std::nullopt},    {"a.mp\xff", std::nullopt},        {"/a.mp4/", ItemKind::Video},
  };
  for (const Case& c : cases) EXPECT_EQ(kind_from_extension(c.path), c.kind) << c.path;
}

// Equal components settle the matter without touching the disk, so paths to missing files can
// still match. Otherwise both must lead to the same existing file, through a symlink or "..".
TEST(SameFile, ComponentsFirstThenTheFileSystem) {
  LibraryEnv env;
  const fs::path real = env.temp() / "real.mp4";
  write_text(real, "");
  fs::create_symlink(real, env.temp() / "link.mp4");
  // The folder must exist, since the system can't resolve "sub/.." through a missing directory.
  fs::create_directory(env.temp() / "sub");
  struct Case {
    fs::path a, b;
    bool same;
  };
  // The NUL string is built with an explicit length of 2; without it the literal would end at the
  // NUL and add nothing to the path.
  const Case cases[] = {
      {real, real, true},
      {real, env.temp() / "link.mp4", true},
      {real, env.temp() / "sub" / ".." / "real.mp4", true},
      {"/nowhere//x.mp4", "/nowhere/x.mp4", true},  // not there, but the same components
      {"/nowhere/x.mp4", "/nowhere/y.mp4", false},
      {real, env.temp() / "other.mp4", false},
      // A NUL would make the system resolve the real file.
      {real, real.string() + std::string("\0x", 2), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a.string() + " vs " + c.b.string());
    EXPECT_EQ(same_file(c.a, c.b), c.same);
    // The answer must not depend on the order of the arguments.
    EXPECT_EQ(same_file(c.b, c.a), c.same);
  }
}

// Unsuitable paths are skipped without an error, and the rest are still added. The list holds one
// path for each reason to skip: an unknown kind, a file another item holds under a different name,
// a folder, a NUL in the path, and a missing file.
TEST(AddFiles, OnlyNewFilesOfAKnownKind) {
  LibraryEnv env;
  const fs::path held = env.temp() / "held.wav";
  write_text(held, "RIFF");
  Item holder = test_item("other:1", ItemKind::Audio, ItemStatus::Ready, today_text());
  holder.files = {{held, FileRole::Audio}};
  ASSERT_TRUE(write_item(env.folder(), holder));

  const fs::path notes = env.temp() / "notes.txt";
  write_text(notes, "");
  const fs::path link = env.temp() / "held-link.wav";
  fs::create_symlink(held, link);
  const fs::path folder_like_video = env.temp() / "trip.mov";
  fs::create_directory(folder_like_video);
  const fs::path clip = env.temp() / "CLIP.MP4";
  write_text(clip, "");
  // The 5 bytes are the NUL and ".mp4", so the extension alone would pass as a video.
  const fs::path cut = notes.string() + std::string("\0.mp4", 5);  // the system would check notes.txt
  const fs::path gone = env.temp() / "gone.mp3";

  auto added = add_files({notes, link, folder_like_video, cut, gone, clip});
  ASSERT_TRUE(added) << added.error().text();
  ASSERT_EQ(added->size(), 1u);
  Item want;
  want.id = "library:" + clip.string();
  want.app = "library";
  want.kind = ItemKind::Video;
  want.title = "CLIP";
  want.status = ItemStatus::Ready;
  want.auto_status = ItemStatus::Ready;
  want.files = {{clip, FileRole::Video}};
  want.date = today_text();
  want.updated = static_cast<uint64_t>(kTestNow);
  // Comparing whole items also proves that no other field was filled in.
  EXPECT_EQ(added->front(), want);
  EXPECT_EQ(item_ids(list_items()), (std::vector<std::string>{"library:" + clip.string(), "other:1"}));

  // Added once: the second time it is held by its own item.
  auto again = add_files({clip});
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->empty());
}

// Files are added in the order given and each is stored before the next is tried, so "first"
// stays, the bad one ends the run and "last" is never reached. The caller gets only the error and
// has to list the items to see what was added.
TEST(AddFiles, AWriteFailureStopsButKeepsWhatWasAdded) {
  LibraryEnv env;
  const fs::path first = env.temp() / "first.png";
  write_text(first, "");
  // A lone 0xE9 byte can stand in a Linux file name but isn't valid UTF-8. The .png extension is
  // still recognised, so the failure comes later, when the item is stored.
  const fs::path bad = env.temp() / "caf\xe9.png";
  write_text(bad, "");
  const fs::path last = env.temp() / "last.png";
  write_text(last, "");
  auto added = add_files({first, bad, last});
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().text(), "path contains invalid UTF-8 characters");
  const auto items = list_items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].title, "first");
  EXPECT_EQ(items[0].files[0].role, FileRole::Image);
}

// Each replaced character gives one dash, however many bytes it has: the four-byte note becomes a
// single "-". Dashes are neither merged nor trimmed, so " my  idea " keeps its double dash and
// both outer ones.
TEST(Slugify, LettersAndDigitsStayEverythingElseIsADash) {
  struct Case {
    const char* text;
    const char* slug;
  };
  const Case cases[] = {
      {"my idea!", "my-idea-"},
      {" my  idea ", "-my--idea-"},
      {"Ärger über 2½ €", "Ärger-über-2½--"},
      {"日本語のタイトル", "日本語のタイトル"},
      {"a_b.c/d", "a-b-c-d"},
      {"🎵", "-"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(slugify(c.text), c.slug) << c.text;
}

// Title, date and notes are trimmed, while the tags are stored as given.
TEST(PlanIdea, IdFromTheClockAndTheUntrimmedTitle) {
  LibraryEnv env;
  auto plan = plan_idea(ItemKind::Blog, " My idea! ", " 2026-11-20 ", "  notes  ", {" a ", "b"});
  ASSERT_TRUE(plan) << plan.error().text();
  // The id is "plan:", the clock's seconds, a dash and the slug of the raw title. " My idea! "
  // gives "-my-idea--", with the outer spaces and the "!" each turned into a dash, hence the two
  // dashes after the number.
  EXPECT_EQ(plan->id, "plan:" + std::to_string(kTestNow) + "--my-idea--");
  EXPECT_EQ(plan->title, "My idea!");
  EXPECT_EQ(plan->app, "library");
  EXPECT_EQ(plan->kind, ItemKind::Blog);
  EXPECT_EQ(plan->status, ItemStatus::Planned);
  EXPECT_EQ(plan->auto_status, ItemStatus::Planned);
  EXPECT_EQ(plan->date, "2026-11-20");
  EXPECT_EQ(plan->notes, "notes");
  EXPECT_EQ(plan->tags, (std::vector<std::string>{" a ", "b"}));
  EXPECT_EQ(env.stored(plan->id), *plan);
}

// The clock stands still between the calls, so both build the same id and the second is merged
// like any other publish: its tags come first, and its empty notes leave the stored ones.
TEST(PlanIdea, TheSameTitleWithinASecondMergesIntoOnePlan) {
  LibraryEnv env;
  auto first = plan_idea(ItemKind::Video, "Trip", "2026-11-20", "first notes", {"a"});
  auto second = plan_idea(ItemKind::Video, "Trip", "2026-12-01", "", {"b"});
  ASSERT_TRUE(first && second);
  EXPECT_EQ(second->id, first->id);
  EXPECT_EQ(second->tags, (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(second->notes, "first notes");
  EXPECT_EQ(second->date, "2026-11-20");  // both report "planned": the stored date stays
  EXPECT_EQ(list_items().size(), 1u);
}

// Tags and links start with the made item's own and then gain what only the plan had, while the
// plan's notes go before the made ones. "draft:2" is on both sides, so the made item's title stays
// and "Shared" is dropped.
TEST(FulfilPlan, TheMadeItemTakesThePlansNotesTagsAndLinks) {
  LibraryEnv env;
  auto plan = plan_idea(ItemKind::Video, "Trip", "2026-11-20", "plan notes", {"travel", "b"});
  ASSERT_TRUE(plan);
  // plan_idea takes no links, so they are put on a copy that is written over the stored plan.
  Item with_link = *plan;
  with_link.links = {{"hollowmere", "Plan draft", "draft:1"}, {"hollowmere", "Shared", "draft:2"}};
  ASSERT_TRUE(write_item(env.folder(), with_link));
  Item made = test_item("sonivera:/m/trip.mp4", ItemKind::Video, ItemStatus::Ready, "2026-11-05");
  made.manual = true;
  made.auto_status = ItemStatus::Polishing;
  made.notes = "made notes";
  made.tags = {"b", "c"};
  made.links = {{"hollowmere", "Made", "draft:2"}};
  ASSERT_TRUE(write_item(env.folder(), made));

  env.clock().set(kTestNow + 60);
  auto result = fulfil_plan_item(plan->id, made.id);
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_EQ(result->notes, "plan notes\n\nmade notes");
  EXPECT_EQ(result->tags, (std::vector<std::string>{"b", "c", "travel"}));
  EXPECT_EQ(result->links, (std::vector<Link>{{"hollowmere", "Made", "draft:2"}, {"hollowmere", "Plan draft", "draft:1"}}));
  // Written directly, not merged: the made item's own status and date stand.
  EXPECT_EQ(result->status, ItemStatus::Ready);
  EXPECT_TRUE(result->manual);
  EXPECT_EQ(result->auto_status, ItemStatus::Polishing);
  EXPECT_EQ(result->date, "2026-11-05");
  EXPECT_EQ(result->updated, static_cast<uint64_t>(kTestNow + 60));
  EXPECT_EQ(env.stored(made.id), *result);
  // Once its contents have moved over, the plan's own file is removed.
  EXPECT_FALSE(fs::exists(item_file_name(env.folder(), plan->id)));
}

// The blank line between the two notes appears only when both sides have text.
TEST(FulfilPlan, NotesOfOneSide) {
  struct Case {
    const char *plan, *made, *result;
  };
  const Case cases[] = {{"plan", "", "plan"}, {"", "made", "made"}, {"", "", ""}};
  for (const Case& c : cases) {
    LibraryEnv env;
    auto plan = plan_idea(ItemKind::Audio, "p", "2026-11-20", c.plan, {});
    Item made = test_item("m");
    made.notes = c.made;
    ASSERT_TRUE(plan && write_item(env.folder(), made));
    auto result = fulfil_plan_item(plan->id, "m");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->notes, c.result);
  }
}

// Both items must be found and accepted before anything is written or removed; otherwise a missing
// made item would cost the user the plan.
TEST(FulfilPlan, RefusalsChangeNothing) {
  LibraryEnv env;
  ASSERT_TRUE(write_item(env.folder(), test_item("ready-plan", ItemKind::Video, ItemStatus::Ready)));
  auto plan = plan_idea(ItemKind::Video, "Idea", "2026-11-20", "n", {});
  ASSERT_TRUE(plan);
  ASSERT_TRUE(write_item(env.folder(), test_item("made")));
  // Directory order is unspecified, so the texts are sorted to make two snapshots comparable.
  auto snapshot = [&] {
    std::vector<std::string> texts;
    for (const auto& entry : fs::directory_iterator(env.folder())) texts.push_back(read_text(entry.path()));
    std::sort(texts.begin(), texts.end());
    return texts;
  };
  const auto before = snapshot();
  struct Case {
    std::string plan, made, message;
    // Zero means the message is compared; otherwise only the error code is, and the message stays
    // empty.
    int os_code;
  };
  // "ready-plan" is refused for its status, Ready, since only an item that is still Planned can be
  // fulfilled.
  const Case cases[] = {
      {"ready-plan", "made", "ready-plan isn't a planned idea", 0},
      {plan->id, plan->id, "a planned idea can't be handed to itself", 0},
      {"no-plan", "made", "", ENOENT},
      {plan->id, "no-made", "", ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plan + " -> " + c.made);
    auto result = fulfil_plan_item(c.plan, c.made);
    ASSERT_FALSE(result);
    if (c.os_code) EXPECT_EQ(result.error().os_code(), c.os_code);
    else EXPECT_EQ(result.error().text(), c.message);
    EXPECT_EQ(snapshot(), before);
  }
}

}  // namespace
}  // namespace hearthframe::library
