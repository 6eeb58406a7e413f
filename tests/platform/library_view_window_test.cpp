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

// A window of the test that offers files for dragging, as a file manager
// does: the URIs of the files, as text/uri-list.
class DragSource {
 public:
  DragSource(int x, int y) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), "drag source");
    gtk_window_set_default_size(GTK_WINDOW(window_), 160, 120);
    gtk_window_move(GTK_WINDOW(window_), x, y);
    GtkWidget* box = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(box), gtk_label_new("files"));
    gtk_container_add(GTK_CONTAINER(window_), box);
    GtkTargetEntry uris = {const_cast<gchar*>("text/uri-list"), 0, 0};
    gtk_drag_source_set(box, GDK_BUTTON1_MASK, &uris, 1, GDK_ACTION_COPY);
    g_signal_connect(box, "drag-data-get", G_CALLBACK(on_get), this);
    gtk_widget_show_all(window_);
  }
  ~DragSource() { gtk_widget_destroy(window_); }

  void offer(std::vector<fs::path> files) { files_ = std::move(files); }
  unsigned long xid() const { return GDK_WINDOW_XID(gtk_widget_get_window(window_)); }

 private:
  static void on_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer self) {
    std::vector<gchar*> uris;
    for (const auto& file : static_cast<DragSource*>(self)->files_)
      uris.push_back(g_filename_to_uri(file.c_str(), nullptr, nullptr));
    uris.push_back(nullptr);
    gtk_selection_data_set_uris(data, uris.data());
    for (gchar* uri : uris) g_free(uri);
  }

  GtkWidget* window_ = nullptr;
  std::vector<fs::path> files_;
};

// A small PNG made by GdkPixbuf.
fs::path write_png(const fs::path& path, guint32 rgba) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 16, 16);
  gdk_pixbuf_fill(pixbuf, rgba);
  EXPECT_TRUE(gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr));
  g_object_unref(pixbuf);
  return path;
}

struct LibraryWindow : WindowTest {
  LibraryDesk desk;

  void SetUp() override {
    Item take = test_item("sonivera:/music/take.wav", ItemKind::Audio, ItemStatus::Polishing, "2026-11-04");
    take.app = "sonivera";
    take.title = "Morning take";
    take.open = "/music/take.wav";
    desk.add(take);
    Item clip = test_item("brightrove:clip", ItemKind::Video, ItemStatus::Ready, "2026-11-03");
    clip.app = "brightrove";
    clip.title = "Beach clip";
    clip.open = "take-7";
    clip.files = {{desk.media_file("beach clip.mp4"), FileRole::Clip}};
    desk.add(clip);
    open("Library test");
    ASSERT_FALSE(HasFatalFailure());
    window->mount(ui::component(library_view_root, LibraryRootProps{&desk.opened}));
    ASSERT_TRUE(page_becomes("!!document.querySelector('.hearth-lib-row')")) << page_html();
  }

  std::string middle(const std::string& selector) { return sonivera::testing::middle_of(*window, selector); }

  void click(const std::string& selector) {
    ASSERT_EQ(xdotool("mousemove --window " + id() + " " + middle(selector) + " click 1"), 0) << selector;
  }

  // Presses the button on the source, moves past GTK's drag threshold, then
  // over the view in a few steps (the page hears dragenter at the first,
  // dragover at the next ones, and takes a drop only after a dragover it
  // accepted) and lets go there.
  void drag(const DragSource& source, const std::string& target) {
    const std::string from = std::to_string(source.xid());
    std::string steps;
    for (int i = 0; i < 4; ++i) steps += " sleep 0.15 mousemove_relative 0 3";
    ASSERT_EQ(xdotool("mousemove --window " + from + " 80 60 mousedown 1 sleep 0.1 mousemove --window " + from +
                      " 100 70 sleep 0.1 mousemove --window " + from + " 120 80 sleep 0.1 mousemove --window " + id() +
                      " " + target + steps + " sleep 0.2 mouseup 1"),
              0);
  }

  std::string error_line() { return text("document.querySelector('.hearth-lib-error')?.textContent ?? ''"); }
};

TEST_F(LibraryWindow, DroppedFilesAreAddedWhereTheyLie) {
  const fs::path notes = desk.media_file("notes.txt");
  const fs::path a = write_png(desk.media() / "red.png", 0xe5534bff);
  const fs::path b = write_png(desk.media() / "green.png", 0x57ab5aff);
  DragSource source(900, 100);
  window->run_until([] { return false; }, 300ms);

  source.offer({notes});
  drag(source, middle(".hearth-lib-list"));
  ASSERT_TRUE(page_becomes("!!document.querySelector('.hearth-lib-error')")) << page_html();
  EXPECT_EQ(error_line(), "Nothing added: drop videos, audio or pictures that aren't in the library yet.");
  EXPECT_EQ(text("document.querySelector('.hearth-library').className"), "hearth-library");

  source.offer({a, b});
  drag(source, middle(".hearth-lib-hint"));
  ASSERT_TRUE(page_becomes("document.querySelectorAll('.hearth-lib-row').length === 4")) << page_html();
  EXPECT_EQ(error_line(), "");
  const auto items = library::list_items_in(desk.folder());
  std::vector<std::string> added;
  for (const auto& item : items)
    if (item.app == "library") {
      EXPECT_EQ(item.status, ItemStatus::Ready);
      added.push_back(item.files.at(0).path.string());
    }
  std::sort(added.begin(), added.end());
  EXPECT_EQ(added, (std::vector<std::string>{b.string(), a.string()}));
  EXPECT_EQ(text("document.location.href"), "sonivera://app/index.html") << "the window opened nothing itself";

  // Dropped beside the view (on the page's margin), a picture is something
  // the web view would open in place of the page; the window refuses that.
  ASSERT_EQ(text("document.querySelector('.hearth-library').getBoundingClientRect().left > 3"), "true");
  source.offer({write_png(desk.media() / "blue.png", 0x6ea8feff)});
  drag(source, "1 300");
  window->run_until([] { return false; }, 500ms);
  EXPECT_EQ(text("document.location.href"), "sonivera://app/index.html");
  EXPECT_EQ(text("document.querySelectorAll('.hearth-lib-row').length"), "4");
}

TEST_F(LibraryWindow, RealClicksTypingAndChoices) {
  EXPECT_EQ(text("getComputedStyle(document.querySelector('.hearth-dot.hearth-status-ready')).backgroundColor"),
            "rgb(87, 171, 90)");
  EXPECT_EQ(text("document.querySelector('.hearth-lib-count').textContent"), "2 of 2");

  click(".hearth-lib-chips button:nth-child(5)");  // Ready
  ASSERT_TRUE(page_becomes("document.querySelector('.hearth-lib-count').textContent === '1 of 2'")) << page_html();
  click(".hearth-lib-chips button:nth-child(5)");
  ASSERT_TRUE(page_becomes("document.querySelector('.hearth-lib-count').textContent === '2 of 2'"));

  click("input.hearth-lib-search");
  ASSERT_EQ(xdotool("type --delay 30 morning"), 0);
  ASSERT_TRUE(page_becomes("document.querySelector('.hearth-lib-count').textContent === '1 of 2'")) << page_html();
  EXPECT_EQ(text("document.querySelector('.hearth-lib-name').textContent"), "Morning take");
  ASSERT_EQ(xdotool("key ctrl+a BackSpace"), 0);
  ASSERT_TRUE(page_becomes("document.querySelector('.hearth-lib-count').textContent === '2 of 2'"));

  // The title of this application's item goes to on_open; another
  // application's gets a hand-off and is started.
  click(".hearth-lib-row:nth-child(1) .hearth-lib-name");
  ASSERT_TRUE(window->run_until([&] { return !desk.opened.empty(); }, 10s));
  EXPECT_EQ(desk.opened, std::vector<std::string>{"/music/take.wav"});
  desk.fakes.add_at(desk.sibling("Brightrove", "brightrove"));
  click(".hearth-lib-row:nth-child(2) .hearth-lib-name");
  EXPECT_EQ(desk.fakes.next().program, desk.sibling("Brightrove", "brightrove").string());
  const auto request = hearthframe::take_handoff("brightrove", "open");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->find("open")->as_string(), "take-7");

  click(".hearth-lib-row:nth-child(2) .hearth-lib-actions button");  // Play
  EXPECT_EQ(desk.fakes.next().args,
            std::vector<std::string>{"file://" + (desk.media() / "beach%20clip.mp4").string()});

  // A status chosen from the keyboard in the row's select.
  click(".hearth-lib-row:nth-child(1) select");
  ASSERT_EQ(xdotool("key Down Return"), 0);
  ASSERT_TRUE(page_becomes("document.querySelector('.hearth-lib-row select').className.endsWith('hearth-status-ready')"))
      << page_html();
  EXPECT_EQ(desk.env.stored("sonivera:/music/take.wav").status, ItemStatus::Ready);
}

}  // namespace
