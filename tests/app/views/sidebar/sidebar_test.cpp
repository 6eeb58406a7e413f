/*
 * Mounts the sidebar over app state filled by hand and reads back the texts, attributes and
 * messages the host holds. Lists, scans and entries are put in before the mount, so the first
 * render shows them; a later change to the state reaches the page with the next settle. Window
 * titles do not appear in the page and are read from the fake port.
 */
#include "app/views/sidebar/sidebar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_window_port.h"
#include "support/views_app.h"

namespace sonivera {
namespace {

using testing::ViewsFixture;

struct SidebarView : ::testing::Test {
  ViewsFixture f;
  testing::FakeWindowPort port;
  // Built from f and port, so it has to stand below them.
  platform::WindowPortBinding bound{f.host.runtime(), port};

  // Looked up by position at the time of the call and without a bounds check, so the row must
  // exist.
  uint32_t item(size_t i) { return f.host.find_all(".queue .item")[i]; }
  std::string meta(size_t i) { return f.host.text(f.host.find_in(item(i), ".item-meta")); }
  std::optional<std::string> meta_attr(size_t i, const char* name) {
    return f.host.attr(f.host.find_in(item(i), ".item-meta"), name);
  }
};

TEST_F(SidebarView, AnEmptyFolderShowsTheHintAndADisabledFooter) {
  f.list({}, std::nullopt);
  f.mount(ui::component(Sidebar));
  EXPECT_TRUE(f.host.find(".sidebar .hint"));
  EXPECT_EQ(f.host.text(f.host.find(".sidebar-foot button")), "Export 0 done file(s)⇧⌘E");
  // Presence is what counts: an optional that holds an empty string is still true.
  EXPECT_TRUE(f.host.attr(f.host.find(".sidebar-foot button"), "disabled"));
  EXPECT_EQ(f.host.text(f.host.find(".sidebar .folder")), "music");
}

TEST_F(SidebarView, ItemsShowTheirStatusAndProgress) {
  f.list({"a.wav", "b.wav", "c.wav", "d.wav", "e.wav", "f.wav"});
  auto scan = testing::sine_scan(65, 1000);
  f.set_scan("a.wav", scan_state::Analysing{0.5f});
  f.set_scan("b.wav", scan_state::Ready{scan});
  f.set_scan("c.wav", scan_state::Ready{scan});
  f.set_scan("d.wav", scan_state::Ready{scan});
  f.set_scan("e.wav", scan_state::Failed{"unreadable"});
  using S = SplitState;
  // Five splits make six tracks. The three without a state count as still to review.
  f.entry("c.wav").splits = {{.at = 1, .state = S::Confirmed}, {.at = 2, .state = S::Confirmed}, {.at = 3}, {.at = 4}, {.at = 5}};
  f.entry("d.wav").splits = {{.at = 1, .state = S::Confirmed}};
  f.entry("d.wav").status = RecordingStatus::Done;
  f.entry("f.wav").status = RecordingStatus::Exported;
  f.commit_entries();
  // The failure outranks the status here: f.wav is marked Exported, yet its text reads export
  // failed while its dot stays done.
  f.app.exports.set({{"f.wav", export_state::Failed{"disk full"}}});
  f.mount(ui::component(Sidebar));

  EXPECT_EQ(meta(0), "50%");
  EXPECT_EQ(meta(1), "1:05");
  EXPECT_EQ(meta(2), "3 to review");
  EXPECT_EQ(meta_attr(2, "class"), "item-meta todo");
  EXPECT_EQ(meta_attr(2, "title"), "6 tracks: 2 splits confirmed, 3 to review");
  EXPECT_EQ(meta(3), "2 tracks ✓");
  EXPECT_EQ(meta(4), "error");
  EXPECT_EQ(meta_attr(4, "title"), "unreadable");
  EXPECT_EQ(meta(5), "export failed");
  EXPECT_EQ(meta_attr(5, "class"), "item-meta bad");
  EXPECT_EQ(meta_attr(5, "title"), "disk full");
  EXPECT_EQ(f.host.attr(f.host.find_in(item(5), "span"), "class"), "dot done") << "exported reads done";
  EXPECT_EQ(f.host.text(f.host.find(".sidebar-foot button")), "Export 1 done file(s)⇧⌘E") << "exported ones do not count";

  // set replaces the whole map, so f.wav's failure is gone and the footer counts two: one
  // exporting, one queued.
  f.app.exports.set({{"d.wav", export_state::Exporting{0, 5, 0}}, {"c.wav", export_state::Queued{}}});
  f.host.settle();
  EXPECT_EQ(meta(3), "exporting 0/5");
  EXPECT_EQ(f.host.text(f.host.find(".sidebar-foot span")), "Exporting 2 file(s)…");
}

TEST_F(SidebarView, TheTrashButtonOffersTheFileWithoutSelectingIt) {
  f.list({"a.wav", "b.wav"});
  f.mount(ui::component(Sidebar));
  f.host.click(f.host.find_in(item(1), "button.item-trash"));
  EXPECT_EQ(f.app.delete_target.peek(), std::filesystem::path("/music/b.wav"));
  EXPECT_EQ(f.app.selected.peek(), 0u);
  EXPECT_EQ(f.host.attr(item(0), "class"), "item selected");
}

TEST_F(SidebarView, TheTitleFollowsTheCurrentRecordingWithTheConstantScrollScript) {
  f.list({"a.wav", "b.wav"});
  f.mount(ui::component(Sidebar));
  EXPECT_EQ(port.titles.back(), "Sonivera 0.1.67 — a.wav");
  f.app.selected.set(1);
  f.host.settle();
  EXPECT_EQ(port.titles.back(), "Sonivera 0.1.67 — b.wav");
  // The script finds the selected row by its class, so the same text serves for any recording.
  EXPECT_EQ(f.host.scripts().back(),
            "requestAnimationFrame(() => document.querySelector('.item.selected')?.scrollIntoView({block: 'nearest'}))");
  f.app.selected.set(std::nullopt);
  f.host.settle();
  EXPECT_EQ(port.titles.back(), "Sonivera 0.1.67");
}

TEST_F(SidebarView, ChangingTheCurrentOneOfManyPatchesOnlyTwoItems) {
  std::vector<std::string> names;
  for (int i = 0; i < 2000; ++i) names.push_back("take " + std::to_string(10000 + i) + ".wav");
  names.push_back(names[7]);  // two paths with one display text
  f.list(names, 5);
  f.mount(ui::component(Sidebar));
  ASSERT_EQ(f.host.find_all(".queue .item").size(), 2001u);
  // These ids are taken before the change; finding the new classes on them shows that the rows
  // were patched in place, not made again.
  const uint32_t before = item(5), after = item(6);
  // Messages up to here belong to the mount; the search below starts after them.
  const size_t sent = f.host.messages().size();
  f.app.selected.set(6);
  f.host.settle();
  std::string patches;
  for (size_t i = sent; i < f.host.messages().size(); ++i) patches += f.host.messages()[i];
  EXPECT_EQ(f.host.attr(before, "class"), "item");
  EXPECT_EQ(f.host.attr(after, "class"), "item selected");
  // Two class changes, nothing else of the list.
  size_t class_sets = 0;
  for (size_t at = patches.find("\"class\""); at != std::string::npos; at = patches.find("\"class\"", at + 1)) ++class_sets;
  EXPECT_EQ(class_sets, 2u) << patches.substr(0, 2000);
}

}  // namespace
}  // namespace sonivera
