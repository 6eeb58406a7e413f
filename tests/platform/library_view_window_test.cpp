// The library list in the real window (WebKitGTK on the tests' Xvfb
// display), driven through the X server: real clicks, typing and choices,
// and files dragged from a small GTK window of the test, as a file manager
// would offer them (text/uri-list).
#include <gtest/gtest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
// Xlib's macros would clash with our names.
#undef Status
#undef None
#undef Bool

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "core/json_writer.h"
#include "hearthframe/handoff/handoff.h"
#include "hearthframe/library/item_file.h"
#include "support/library_views.h"
#include "support/window_script.h"
#include "drag_source.h"
#include "window_fixture.h"

namespace {

using namespace platform_testing;
namespace fs = std::filesystem;
namespace json = sonivera::json;
namespace library = hearthframe::library;
using library::FileRole;
using library::Item;
using library::ItemKind;
using library::ItemStatus;
using sonivera::testing::LibraryDesk;
using sonivera::testing::library_view_root;
using sonivera::testing::LibraryRootProps;
using sonivera::testing::test_item;

// A small PNG made by GdkPixbuf.
fs::path write_png(const fs::path& path, guint32 rgba) {
  // Made without an alpha channel, so the last byte of the colour is ignored: 0xe5534bff fills the
  // square with e5534b.
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 16, 16);
  gdk_pixbuf_fill(pixbuf, rgba);
  // A failed save marks the test as failed but does not stop it, so the pixbuf is still released
  // and the path returned.
  EXPECT_TRUE(gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr));
  g_object_unref(pixbuf);
  return path;
}

// Each test starts with two items in the library and the list already on screen, and the helpers
// turn CSS selectors into real pointer work. The ASSERTs in click and drag return only from the
// helper, so a test carries on after a failed one.
struct LibraryWindow : WindowTest {
  LibraryDesk desk;

  void SetUp() override {
    // Has to end up as row 1, with the clip below as row 2: the tests pick rows by position.
    Item take = test_item("sonivera:/music/take.wav", ItemKind::Audio, ItemStatus::Polishing, "2026-11-04");
    take.app = "sonivera";
    take.title = "Morning take";
    take.open = "/music/take.wav";
    desk.add(take);
    Item clip = test_item("brightrove:clip", ItemKind::Video, ItemStatus::Ready, "2026-11-03");
    clip.app = "brightrove";
    clip.title = "Beach clip";
    // Passed on as it stands in the hand-off when the title is clicked; the Play button uses the
    // media file below instead.
    clip.open = "take-7";
    clip.files = {{desk.media_file("beach clip.mp4"), FileRole::Clip}};
    desk.add(clip);
    open("Library test");
    // An ASSERT that fails inside open returns only from open, so it is checked here before the
    // window is used.
    ASSERT_FALSE(HasFatalFailure());
    // The view gets the address of desk.opened, and the click test reads that same list to see
    // what was opened.
    window->mount(ui::component(library_view_root, LibraryRootProps{&desk.opened}));
    ASSERT_TRUE(page_becomes("!!document.querySelector('.hearth-lib-row')")) << page_html();
  }

  // Gives the point as text in the form the pointer helpers take, the same form as the literal "1
  // 300" used for a drop below.
  std::string middle(const std::string& selector) { return sonivera::testing::middle_of(*window, selector); }

  void click(const std::string& selector) {
    ASSERT_TRUE(sonivera::testing::point_at(*window, middle(selector))) << selector;
    ASSERT_EQ(xdotool("click 1"), 0) << selector;
  }

  void drag(const DragSource& source, const std::string& target) { ASSERT_EQ(drag_onto(*window, source, target), 0); }

  // A missing error element reads as an empty string, so comparing with "" also covers the case
  // where no error is shown.
  std::string error_line() { return text("document.querySelector('.hearth-lib-error')?.textContent ?? ''"); }
};

TEST_F(LibraryWindow, DroppedFilesAreAddedWhereTheyLie) {
  const fs::path notes = desk.media_file("notes.txt");
  const fs::path a = write_png(desk.media() / "red.png", 0xe5534bff);
  const fs::path b = write_png(desk.media() / "green.png", 0x57ab5aff);
  DragSource source(900, 100);
  // The condition is never true, so this keeps the window's loop running for the full 300 ms
  // before the first drag.
  window->run_until([] { return false; }, 300ms);

  source.offer({notes});
  drag(source, middle(".hearth-lib-list"));
  ASSERT_TRUE(page_becomes("!!document.querySelector('.hearth-lib-error')")) << page_html();
  EXPECT_EQ(error_line(), "Nothing added: drop videos, audio or pictures that aren't in the library yet.");
  // Compares the whole class attribute, so an extra class left on the view after the refused drop
  // would fail here.
  EXPECT_EQ(text("document.querySelector('.hearth-library').className"), "hearth-library");

  source.offer({a, b});
  drag(source, middle(".hearth-lib-hint"));
  // The two items from SetUp plus the two pictures.
  ASSERT_TRUE(page_becomes("document.querySelectorAll('.hearth-lib-row').length === 4")) << page_html();
  EXPECT_EQ(error_line(), "");
  // Read from the folder rather than the page, to show that the drop was stored and that each item
  // points at the original file.
  const auto items = library::list_items_in(desk.folder());
  std::vector<std::string> added;
  for (const auto& item : items)
    if (item.app == "library") {
      EXPECT_EQ(item.status, ItemStatus::Ready);
      added.push_back(item.files.at(0).path.string());
    }
  // Sorting removes any dependence on the order of the listing; green.png then comes before
  // red.png, hence b before a.
  std::sort(added.begin(), added.end());
  EXPECT_EQ(added, (std::vector<std::string>{b.string(), a.string()}));
  EXPECT_EQ(text("document.location.href"), "sonivera://app/index.html") << "the window opened nothing itself";

  // Dropped beside the view (on the page's margin), a picture is something
  // the web view would open in place of the page; the window refuses that.
  ASSERT_EQ(text("document.querySelector('.hearth-library').getBoundingClientRect().left > 3"), "true");
  source.offer({write_png(desk.media() / "blue.png", 0x6ea8feff)});
  drag(source, "1 300");
  // Nothing is expected to change, so there is no condition to wait for; the fixed wait gives a
  // wrong navigation time to happen.
  window->run_until([] { return false; }, 500ms);
  EXPECT_EQ(text("document.location.href"), "sonivera://app/index.html");
  EXPECT_EQ(text("document.querySelectorAll('.hearth-lib-row').length"), "4");
}

TEST_F(LibraryWindow, RealClicksTypingAndChoices) {
  // The same colour as 57ab5a: 0x57 is 87, 0xab is 171 and 0x5a is 90. It shows that the style
  // sheet reached the window.
  EXPECT_EQ(text("getComputedStyle(document.querySelector('.hearth-dot.hearth-status-ready')).backgroundColor"),
            "rgb(87, 171, 90)");
  EXPECT_EQ(text("document.querySelector('.hearth-lib-count').textContent"), "2 of 2");

  click(".hearth-lib-chips button:nth-child(5)");  // Ready
  ASSERT_TRUE(page_becomes("document.querySelector('.hearth-lib-count').textContent === '1 of 2'")) << page_html();
  // A second click on the same chip takes the filter off again, so the search below starts from
  // both items.
  click(".hearth-lib-chips button:nth-child(5)");
  ASSERT_TRUE(page_becomes("document.querySelector('.hearth-lib-count').textContent === '2 of 2'"));

  click("input.hearth-lib-search");
  ASSERT_EQ(xdotool("type --delay 30 morning"), 0);
  ASSERT_TRUE(page_becomes("document.querySelector('.hearth-lib-count').textContent === '1 of 2'")) << page_html();
  EXPECT_EQ(text("document.querySelector('.hearth-lib-name').textContent"), "Morning take");
  // Empties the field with real keys; the later clicks need both rows back.
  ASSERT_EQ(xdotool("key ctrl+a BackSpace"), 0);
  ASSERT_TRUE(page_becomes("document.querySelector('.hearth-lib-count').textContent === '2 of 2'"));

  // The title of this application's item goes to on_open; another
  // application's gets a hand-off and is started.
  click(".hearth-lib-row:nth-child(1) .hearth-lib-name");
  ASSERT_TRUE(window->run_until([&] { return !desk.opened.empty(); }, 10s));
  EXPECT_EQ(desk.opened, std::vector<std::string>{"/music/take.wav"});
  // The fake must be in place before the click, because the click starts the program at this path.
  desk.fakes.add_at(desk.sibling("Brightrove", "brightrove"));
  click(".hearth-lib-row:nth-child(2) .hearth-lib-name");
  EXPECT_EQ(desk.fakes.next().program, desk.sibling("Brightrove", "brightrove").string());
  const auto request = hearthframe::take_handoff("brightrove", "open");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->find("open")->as_string(), "take-7");

  click(".hearth-lib-row:nth-child(2) .hearth-lib-actions button");  // Play
  // The space in the file name has to arrive as %20, since the argument is a file URL and not a
  // plain path.
  EXPECT_EQ(desk.fakes.next().args,
            std::vector<std::string>{"file://" + (desk.media() / "beach%20clip.mp4").string()});

  // A status chosen from the keyboard in the row's select.
  click(".hearth-lib-row:nth-child(1) select");
  // Row 1 starts as Polishing, and one Down followed by Return must land on Ready.
  ASSERT_EQ(xdotool("key Down Return"), 0);
  ASSERT_TRUE(page_becomes("document.querySelector('.hearth-lib-row select').className.endsWith('hearth-status-ready')"))
      << page_html();
  // The page could show the new status without saving it, so the stored item is checked too.
  EXPECT_EQ(desk.env.stored("sonivera:/music/take.wav").status, ItemStatus::Ready);
}

}  // namespace
