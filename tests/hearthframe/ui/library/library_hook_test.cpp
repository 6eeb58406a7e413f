/*
 * Checks that the mounted library view follows the item files on disk, which are the state it
 * shares with other processes. A poll on the host's timers picks up what others write or delete,
 * and advance() moves the time on for it. The poll has to end with its component. A change made in
 * the view itself has to reach the store and patch nothing but the row concerned.
 */
#include "hearthframe/ui/library/library_hook.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "core/json_reader.h"
#include "core/json_writer.h"
#include "hearthframe/library/item_file.h"
#include "hearthframe/library/item_store.h"
#include "support/library_views.h"
#include "ui/test_host.h"

namespace hearthframe {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace json = sonivera::json;
using library::Item;
using library::ItemKind;
using library::ItemStatus;
using sonivera::testing::EnvVar;
using sonivera::testing::library_view_root;
using sonivera::testing::LibraryRootProps;
using sonivera::testing::LibraryViewFixture;
using sonivera::testing::read_text;
using sonivera::testing::TempDir;
using sonivera::testing::write_text;

// Runs `change` in a child process, as another application would.
void in_another_process(const std::function<bool()>& change) {
  // The child gets a copy of the memory, so whatever it changes can reach the view only through
  // the disk.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // _exit skips the exit handlers and the flushing of buffers that were copied from the test
  // process. The exit status carries the result of `change` back.
  if (child == 0) ::_exit(change() ? 0 : 1);
  int status = 0;
  // Waiting here means that the change is complete on disk before the caller moves the time on.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

class LibraryHook : public LibraryViewFixture {};

TEST_F(LibraryHook, WhatAnotherProcessWritesOrDeletesShowsAfterTheNextStep) {
  desk_.add(titled("First"));
  mount();
  EXPECT_EQ(titles(), std::vector<std::string>{"First"}) << "read at once";

  const Item second = titled("Second", ItemKind::Video, ItemStatus::Ready, "2026-11-04");
  in_another_process([&] { return library::write_item(desk_.folder(), second).ok(); });
  // Together with the next advance this brackets the poll: nothing after 700 ms, the new item by
  // 800 ms.
  host_.advance(700ms);
  EXPECT_EQ(titles(), std::vector<std::string>{"First"});
  host_.advance(100ms);
  // The newest date comes first, so the later item stands above.
  EXPECT_EQ(titles(), (std::vector<std::string>{"Second", "First"}));

  in_another_process([] { return library::remove_item("First").ok(); });
  host_.advance(800ms);
  EXPECT_EQ(titles(), std::vector<std::string>{"Second"});
  // Nothing changed since: the list stays as it is, step after step.
  host_.advance(3s);
  EXPECT_EQ(titles(), std::vector<std::string>{"Second"});
}

TEST_F(LibraryHook, ThePollStopsWithItsComponent) {
  ui::Signal<bool> shown(true);
  struct Props {
    ui::Signal<bool> shown;
    std::vector<std::string>* opened;
    bool operator==(const Props&) const = default;
  };
  auto outer = [](const Props& p) -> ui::Node {
    // An empty node takes the view out of the tree, and its timer has to go with it.
    if (!p.shown.read()) return {};
    return ui::component(library_view_root, LibraryRootProps{p.opened});
  };
  // The plus turns the lambda, which captures nothing, into a plain function pointer.
  host_.mount(ui::component(+outer, Props{shown, &desk_.opened}));
  // Shows that a timer was waiting to begin with; otherwise the check after unmounting would prove
  // nothing.
  EXPECT_TRUE(host_.runtime().next_deadline().has_value());
  shown.set(false);
  host_.settle();
  EXPECT_FALSE(host_.runtime().next_deadline().has_value()) << "no timer is left waiting";
}

// Each row is its own component keyed by its item: a change of one item
// patches that row, whatever the length of the list, also when the change
// moves the row to the top.
TEST_F(LibraryHook, ChangingOneItemOfTwoThousandPatchesOnlyItsRow) {
  const TempDir memory = TempDir::in_memory();
  const fs::path folder = memory / "library";
  // Points the store at the folder in memory instead of the fixture's own.
  EnvVar library("QUILLFEN_LIBRARY", folder.c_str());
  // Older than the other items, so its row starts at the very bottom.
  ASSERT_TRUE(library::write_item(folder, titled("Target", ItemKind::Video, ItemStatus::Ready, "2026-10-01")));
  // The other items, each at its own minute of 2026-11-01 to 04, are copies
  // of one file, which is quicker than writing each through the store.
  ASSERT_TRUE(library::write_item(folder, titled("{id}", ItemKind::Video, ItemStatus::Ready, "{date}")));
  const std::string model = read_text(library::item_file_name(folder, "{id}"));
  // The model must not be counted as an item: 1999 copies and the target make the 2000 expected
  // below.
  fs::remove(library::item_file_name(folder, "{id}"));
  auto two = [](int n) { return std::string(n < 10 ? "0" : "") + std::to_string(n); };
  for (int i = 0; i < 1999; ++i) {
    const std::string id = "Item " + std::to_string(i);
    // One minute per item, so no two dates are equal. For i = 1998 the day is 1 + 1 = 2 and the
    // rest is 558 minutes, which gives "2026-11-02T09:18".
    const std::string date = "2026-11-" + two(1 + i / 1440) + "T" + two(i % 1440 / 60) + ":" + two(i % 60);
    std::string text = model;
    for (const auto& [token, value] : {std::pair{"{id}", id}, std::pair{"{date}", date}})
      for (size_t at; (at = text.find(token)) != std::string::npos;) text.replace(at, std::string(token).size(), value);
    write_text(library::item_file_name(folder, id), text);
  }
  mount();
  ASSERT_EQ(host_.text(host_.find(".hearth-lib-count")), "2000 of 2000");
  const uint32_t row = host_.find_all(".hearth-lib-row").back();
  ASSERT_EQ(host_.text(host_.find_in(row, ".hearth-lib-name")), "Target");

  // Mounting has already sent messages; those from this index on belong to the change.
  const size_t before = host_.messages().size();
  host_.type_text(host_.find_in(row, "select"), "published", ui::EventKind::Change);
  ASSERT_EQ(library::get_item("Target")->status, ItemStatus::Published);

  size_t ops = 0, outside = 0;
  std::string first_outside;
  for (size_t m = before; m < host_.messages().size(); ++m) {
    auto message = json::parse(host_.messages()[m]);
    ASSERT_TRUE(message);
    if (message->find("t")->as_string() != "patch") continue;
    for (const auto& op : message->find("ops")->as_array()) {
      ++ops;
      // An operation belongs to the row if the node it names lies within it.
      if (host_.contains(row, static_cast<uint32_t>(op.find("id")->as_number().u))) continue;
      if (outside++ == 0) first_outside = json::write(op);
    }
  }
  // Without any operation the next check would pass although nothing was drawn.
  EXPECT_GT(ops, 0u);
  EXPECT_EQ(outside, 0u) << "of " << ops << " operations, the first: " << first_outside;
  // The same node id at the top means that the row was moved and not built anew.
  EXPECT_EQ(host_.find(".hearth-lib-row"), row) << "dated today, the same row moved to the top";
  EXPECT_EQ(host_.attr(host_.find_in(row, "select"), "class"),
            "hearth-lib-select hearth-status-select hearth-status-published");
}

}  // namespace
}  // namespace hearthframe
