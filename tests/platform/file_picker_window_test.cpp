// The file picker in the real window (WebKitGTK on the tests' Xvfb
// display), driven through the X server: typing, Enter and Escape under a
// root whose own key listener records what reaches it, the system's file
// chooser that a file input opens, and files dragged from a GTK window.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "hearthframe/library/item_file.h"
#include "support/library_views.h"
#include "support/picker_root.h"
#include "support/window_script.h"
#include "drag_source.h"
#include "window_fixture.h"

namespace {

using namespace platform_testing;
namespace fs = std::filesystem;
namespace library = hearthframe::library;
using library::FileRole;
using library::Item;
using library::ItemKind;
using library::ItemStatus;
using sonivera::testing::app_picker_props;
using sonivera::testing::LibraryDesk;
using sonivera::testing::picker_root;
using sonivera::testing::PickerLog;
using sonivera::testing::PickerRootProps;
using sonivera::testing::test_item;
using Paths = std::vector<fs::path>;

// Two library entries with files from the desk, and the picker mounted in a root that reports into
// `log` through a pointer. The tests act through the X server and then wait on `log` or the page,
// since an event can arrive later than the xdotool command that caused it.
struct PickerWindow : WindowTest {
  LibraryDesk desk;
  PickerLog log;

  void SetUp() override {
    // The title is also the file name, so a pick of the second entry is expected as `Evening
    // take.wav`.
    for (const char* title : {"Morning take", "Evening take"}) {
      Item item = test_item(std::string("sonivera:") + title, ItemKind::Audio, ItemStatus::Ready, "2026-11-04");
      item.app = "sonivera";
      item.title = title;
      item.files = {{desk.media_file(std::string(title) + ".wav"), FileRole::Source}};
      desk.add(item);
    }
    open("Picker test");
    ASSERT_FALSE(HasFatalFailure());
    window->mount(ui::component(picker_root, PickerRootProps{&log, app_picker_props()}));
    ASSERT_TRUE(page_becomes("document.querySelectorAll('.hearth-pick-row').length === 2")) << page_html();
  }

  std::string id() const { return std::to_string(window->native_id()); }
  // `js` is set between `return` and a semicolon, so it must be one expression; page_becomes below
  // takes the same form.
  std::string text(const std::string& js) { return sonivera::testing::answer_text(*window, "return " + js + ";"); }
  bool page_becomes(const std::string& js) { return sonivera::testing::page_becomes(*window, "return " + js + ";"); }
  int xdotool(const std::string& args) { return sonivera::testing::run_beside(*window, "xdotool " + args); }
  void click(const std::string& selector) {
    ASSERT_TRUE(sonivera::testing::point_at(*window, sonivera::testing::middle_of(*window, selector))) << selector;
    ASSERT_EQ(xdotool("click 1"), 0) << selector;
  }
};

// The system's chooser the window shows in-process (no portal here).
GtkFileChooser* open_chooser() {
  // Hidden dialogs are passed over, so null means that no chooser is on screen even if a dialog
  // still exists. If several are visible, the last in the list wins.
  GtkFileChooser* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* at = windows; at; at = at->next)
    if (GTK_IS_FILE_CHOOSER_DIALOG(at->data) && gtk_widget_get_visible(GTK_WIDGET(at->data)))
      found = GTK_FILE_CHOOSER(at->data);
  // Frees just the list; the windows in it belong to GTK, so `found` stays valid.
  g_list_free(windows);
  return found;
}

// Keys typed through the X server go to the focused window: the chooser
// takes them once GTK has heard it got the focus.
bool chooser_has_the_focus() {
  GtkFileChooser* chooser = open_chooser();
  return chooser && gtk_window_is_active(GTK_WINDOW(chooser));
}

// The text of the chooser's focused entry (its location field once shown).
std::optional<std::string> focused_entry_text() {
  GtkFileChooser* chooser = open_chooser();
  // nullopt means no chooser or no visible entry with the focus, while an empty string means that
  // the field is there and empty; the chooser test waits on that difference.
  if (!chooser) return std::nullopt;
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(chooser));
  if (!focus || !GTK_IS_ENTRY(focus) || !gtk_widget_is_visible(focus)) return std::nullopt;
  return std::string(gtk_entry_get_text(GTK_ENTRY(focus)));
}

bool filter_takes(GtkFileFilter* filter, const char* name) {
  GtkFileFilterInfo info{};
  // GTK skips filter rules that need a field not marked here, so the answer rests on the name and
  // no such file has to exist.
  info.contains = static_cast<GtkFileFilterFlags>(GTK_FILE_FILTER_DISPLAY_NAME | GTK_FILE_FILTER_FILENAME);
  info.display_name = name;
  info.filename = name;
  return gtk_file_filter_filter(filter, &info);
}

TEST_F(PickerWindow, TheFileInputOpensTheSystemsChooserAndTheChosenFileIsPicked) {
  const fs::path chosen = desk.media_file("chosen.mp3");
  click(".hearth-pick-disk");
  ASSERT_TRUE(window->run_until([] { return open_chooser() != nullptr; }, 10s)) << "no chooser";
  GtkFileChooser* chooser = open_chooser();
  GtkFileFilter* filter = gtk_file_chooser_get_filter(chooser);
  ASSERT_TRUE(filter);
  // Upper and mixed case must pass; below, `mp3` has no extension and `a.mp3.part` ends in another
  // one.
  for (const char* name : {"a.mp3", "b.WAV", "c.m4a", "d.aac", "e.flac", "f.ogg", "g.mp4", "h.Mov"})
    EXPECT_TRUE(filter_takes(filter, name)) << name;
  for (const char* name : {"notes.txt", "mp3", "a.mp3.part"}) EXPECT_FALSE(filter_takes(filter, name)) << name;
  EXPECT_FALSE(gtk_file_chooser_get_select_multiple(chooser));

  // A path typed into the chooser's location field, relative to the folder
  // it shows (a long absolute one would meet the field's completion of
  // every folder the other tests left in /tmp).
  gtk_file_chooser_set_current_folder(chooser, desk.media().c_str());
  ASSERT_TRUE(window->run_until(chooser_has_the_focus, 10s)) << "the chooser never got the focus";
  ASSERT_EQ(xdotool("key ctrl+l"), 0);
  // An optional without a value is not equal to "", so this waits until the field exists.
  ASSERT_TRUE(window->run_until([] { return focused_entry_text() == ""; }, 10s)) << "no location field";
  ASSERT_EQ(xdotool("type --delay 40 chosen.mp3"), 0);
  // Return sent before the last key has arrived would choose a shortened name.
  ASSERT_TRUE(window->run_until([] { return focused_entry_text() == "chosen.mp3"; }, 10s))
      << focused_entry_text().value_or("<no location field>");
  ASSERT_EQ(xdotool("key Return"), 0);
  ASSERT_TRUE(window->run_until([&] { return !log.picks.empty(); }, 10s)) << page_html();
  EXPECT_EQ(log.picks, std::vector<Paths>{{chosen}});
  EXPECT_TRUE(page_becomes("document.querySelectorAll('.hearth-pick-row').length === 3")) << "it joined the library";
}

TEST_F(PickerWindow, TypingEnterAndEscapeStayInThePicker) {
  EXPECT_EQ(text("document.activeElement.className"), "hearth-lib-search") << "the field has the focus at once";
  // `even` is found in `Evening take` despite the capital and not in `Morning take`, so one row is
  // left for Return to pick.
  ASSERT_EQ(xdotool("type --delay 40 even"), 0);
  ASSERT_TRUE(page_becomes("document.querySelectorAll('.hearth-pick-row').length === 1")) << page_html();
  EXPECT_EQ(text("document.querySelector('.hearth-pick-title').textContent"), "Evening take");
  ASSERT_EQ(xdotool("key Return"), 0);
  ASSERT_TRUE(window->run_until([&] { return !log.picks.empty(); }, 10s));
  EXPECT_EQ(log.picks, std::vector<Paths>{{desk.media() / "Evening take.wav"}});
  ASSERT_EQ(xdotool("key Escape"), 0);
  ASSERT_TRUE(window->run_until([&] { return log.closes == 1; }, 10s));
  EXPECT_TRUE(log.root_keys.empty()) << log.root_keys.size() << " keys reached the application";
}

TEST_F(PickerWindow, ACancelledChooserPicksNothing) {
  click(".hearth-pick-disk");
  // Escape goes to the window with the focus; sent too early, it could reach the picker and count
  // as a close.
  ASSERT_TRUE(window->run_until(chooser_has_the_focus, 10s)) << "no chooser with the focus";
  ASSERT_EQ(xdotool("key Escape"), 0);
  ASSERT_TRUE(window->run_until([] { return open_chooser() == nullptr; }, 10s));
  // The condition is never true: this runs the window for 300 ms so that a late pick or close
  // could still show up before the checks.
  window->run_until([] { return false; }, 300ms);
  EXPECT_TRUE(log.picks.empty());
  EXPECT_EQ(log.closes, 0) << "the chooser's Escape is not the picker's";
}

TEST_F(PickerWindow, AFileDroppedOnThePickerIsPickedAndATextFileIsNotKept) {
  const fs::path notes = desk.media_file("notes.txt");
  DragSource source(900, 100);
  // Gives the source window time to appear, since the drag is aimed at it by its X id.
  window->run_until([] { return false; }, 300ms);
  // DragSource reads its files when the drag data is asked for, so they must be offered before the
  // drag.
  source.offer({notes});
  ASSERT_EQ(drag_onto(*window, source, sonivera::testing::middle_of(*window, ".hearth-pick-list")), 0);
  ASSERT_TRUE(window->run_until([&] { return !log.picks.empty(); }, 10s)) << page_html();
  EXPECT_EQ(log.picks, std::vector<Paths>{{notes}});
  // Still the two from SetUp: the text file is handed over as a pick but not added, unlike the mp3
  // in the chooser test.
  EXPECT_EQ(library::list_items_in(desk.folder()).size(), 2u);
  EXPECT_EQ(text("document.querySelector('.hearth-pick-window').className"), "hearth-pick-window");
  // A web engine left to handle a dropped file itself may navigate to it; the address shows that
  // the page stayed.
  EXPECT_EQ(text("document.location.href"), "sonivera://app/index.html");
}

}  // namespace
