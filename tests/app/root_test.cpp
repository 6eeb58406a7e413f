/*
 * Mounts the root component on a simulated host and checks its frame, tabs, sidebar, dialogs and
 * ways of opening a file. Events go to nodes found by selector, and results are read from the
 * markup, the focus and the application's signals. A signal set directly by a test reaches the
 * page once the host has settled. The configuration folder is redirected to a temporary one before
 * the application is created, so the stored sidebar width belongs to the test alone.
 */
#include "app/root.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/preferences.h"
#include "hearthframe/library/item_file.h"
#include "support/env_var.h"
#include "support/fake_window_port.h"
#include "support/library_env.h"
#include "support/running_scripts.h"
#include "support/temp_dir.h"
#include "support/test_app.h"
#include "ui/test_host.h"

namespace sonivera {
namespace {

using Path = std::filesystem::path;
using testing::EnvVar;
using testing::TempDir;

// The element is a parameter by value, so it lives in the coroutine's frame for as long as the
// request is pending. The result is dropped; focus_elsewhere checks the outcome by asking the host
// which node is focused.
ui::Task<void> take_focus(ui::Element e) { (void)co_await e.focus(); }

// In the DOM, buttons is a mask of what is held at that moment: 1 is the primary button and 0 is
// none. The height is fixed because the sidebar drag depends on the horizontal position.
ui::MouseEvent pointer(double x, uint16_t buttons) {
  ui::MouseEvent e;
  e.client_x = x;
  e.client_y = 300;
  e.buttons = buttons;
  return e;
}

// The order of the members matters. The variable takes its path from config, and the binding needs
// both the host and the port. Destruction runs the other way, so the application goes before any
// of them.
struct RootTest : ::testing::Test {
  TempDir config;
  EnvVar roaming{"XDG_CONFIG_HOME", config.path().c_str()};
  ui::TestHost host;
  testing::FakeWindowPort port;
  platform::WindowPortBinding bound{host.runtime(), port};
  std::optional<App> app;

  // Mounting is a separate call rather than part of the fixture's construction, so a test can
  // prepare library files or long-running scripts before the application starts.
  void mount() {
    app = App::create(testing::null_output_workers(testing::no_scans()));
    host.mount(testing::root_with(*app));
  }

  std::vector<std::string> tab_classes() const {
    std::vector<std::string> out;
    for (uint32_t tab : host.find_all(".hearth-toolbar .hearth-tabs button")) out.push_back(*host.attr(tab, "class"));
    return out;
  }
  // The fallback text sets a missing element or attribute apart from an empty style in a failure
  // message.
  std::string app_style() const { return host.attr(host.find(".app"), "style").value_or("<none>"); }
  bool width_file_exists() const { return std::filesystem::exists(*sidebar_width_path()); }

  // Moves the page's focus to another element, as a click into a field would.
  void focus_elsewhere(uint32_t node) {
    // Spawning needs the runtime to be current, which with() provides. The task has run once the
    // host settles, so the assertion below sees the new focus.
    host.runtime().with([&] { ui::spawn(take_focus(ui::Element(node))); });
    host.settle();
    ASSERT_EQ(host.focused(), node);
  }
};

TEST_F(RootTest, RendersThePageFrameAndFocusesTheApplication) {
  mount();
  const std::string html = host.html();
  // rfind with position 0 can match at the very start alone, which makes it a prefix test.
  EXPECT_EQ(html.rfind("<style>", 0), 0u) << "the stylesheet comes first: " << html;
  // A missing toolbar gives npos, the largest possible value, so the comparison fails in that case
  // too.
  EXPECT_LT(html.find("hearth-toolbar"), html.find("class=\"app\"")) << html;

  std::vector<std::string> labels;
  for (uint32_t tab : host.find_all(".hearth-toolbar .hearth-tabs button")) labels.push_back(host.text(tab));
  EXPECT_EQ(labels, (std::vector<std::string>{"Tracks", "Library", "Calendar"}));
  EXPECT_EQ(tab_classes(), (std::vector<std::string>{"hearth-tab hearth-on", "hearth-tab", "hearth-tab"}));
  EXPECT_TRUE(host.find(".hearth-toolbar span.hearth-spacer"));

  const auto buttons = host.find_all(".hearth-toolbar button.hearth-btn");
  ASSERT_EQ(buttons.size(), 2u);
  EXPECT_EQ(host.text(buttons[0]), "Open…");
  EXPECT_EQ(host.attr(buttons[0], "title"),
            "Open a recording: what the other apps made, or one from the disk (⌘O). A whole folder: ⌘⇧O");
  EXPECT_EQ(host.text(buttons[1]), "URL…");
  EXPECT_EQ(host.attr(buttons[1], "title"), "Download a YouTube video's audio and open it (⌘U)");

  const uint32_t application = host.find(".app");
  ASSERT_NE(application, 0u);
  EXPECT_EQ(host.attr(application, "class"), "app");
  EXPECT_EQ(host.attr(application, "tabindex"), "0");
  EXPECT_EQ(app_style(), "grid-template-columns: 280px 1fr");
  EXPECT_TRUE(host.find(".app main.main"));
  EXPECT_FALSE(host.find(".shared-pane")) << "Tracks shows the editor";

  EXPECT_EQ(host.focused(), application);
  // The application keeps the focused element in focus_target. It has to be the same node, since
  // closing the picker is expected to bring the focus back to it.
  ASSERT_TRUE(app->focus_target.peek());
  EXPECT_EQ(app->focus_target.peek()->id(), application);
}

TEST_F(RootTest, TabsChooseTheMainPane) {
  mount();
  struct Case {
    size_t tab;
    bool shared_pane;
  };
  // The order covers both shared panes reached from Tracks and both switches between Library and
  // Calendar, where the pane stays but the marked tab must change.
  const Case cases[] = {{1, true}, {2, true}, {0, false}, {2, true}, {1, true}};
  for (const Case& c : cases) {
    // The buttons are looked up again for each click, so a render that replaced them does no harm.
    host.click(host.find_all(".hearth-tabs button")[c.tab]);
    std::vector<std::string> want(3, "hearth-tab");
    want[c.tab] = "hearth-tab hearth-on";
    EXPECT_EQ(tab_classes(), want) << "tab " << c.tab;
    EXPECT_EQ(host.find("main.main div.shared-pane") != 0, c.shared_pane) << "tab " << c.tab;
  }
}

// A plain test rather than one on the fixture, because each case needs a configuration folder of
// its own with the file in place before the application is created. Text that is no number falls
// back to 280, and a fraction such as 312.5 is kept.
TEST(RootWidth, ComesFromThePreferenceFileOrIs280) {
  struct Case {
    const char* file;
    const char* style;
  };
  const Case cases[] = {
      {"wide", "grid-template-columns: 280px 1fr"},
      {"312.5", "grid-template-columns: 312.5px 1fr"},
      {"400", "grid-template-columns: 400px 1fr"},
  };
  for (const Case& c : cases) {
    TempDir config;
    EnvVar roaming("XDG_CONFIG_HOME", config.path().c_str());
    std::filesystem::create_directories(sidebar_width_path()->parent_path());
    testing::write_text(*sidebar_width_path(), c.file);
    ui::TestHost host;
    host.mount(testing::root_with(App::create(testing::null_output_workers(testing::no_scans()))));
    EXPECT_EQ(host.attr(host.find(".app"), "style"), c.style) << c.file;
  }
}

TEST_F(RootTest, DraggingTheSidebarEdgeFollowsThePointerWithinItsLimits) {
  mount();
  const uint32_t application = host.find(".app");
  // The button is held but no drag has begun, so the held button alone must not resize the
  // sidebar.
  host.mouse(application, ui::EventKind::MouseMove, pointer(500, 1));
  EXPECT_EQ(app->sidebar_width.peek(), 280.0) << "no drag, no change";

  // Starts the drag through the signal instead of a press on the edge; the moves and the release
  // are then handled as in any other drag.
  app->resizing_sidebar.set(true);
  host.settle();
  EXPECT_EQ(host.attr(application, "class"), "app resizing");
  // 95 lies below the lower limit and gives 180, while 2000 lies above the upper one and gives
  // 900.
  host.mouse(application, ui::EventKind::MouseMove, pointer(95, 1));
  EXPECT_EQ(app->sidebar_width.peek(), 180.0);
  host.mouse(application, ui::EventKind::MouseMove, pointer(2000, 1));
  EXPECT_EQ(app->sidebar_width.peek(), 900.0);
  EXPECT_TRUE(app->resizing_sidebar.peek());
  EXPECT_FALSE(width_file_exists()) << "moves do not write";

  host.mouse(application, ui::EventKind::MouseUp, pointer(641.5, 0));
  EXPECT_EQ(app->sidebar_width.peek(), 641.5);
  EXPECT_FALSE(app->resizing_sidebar.peek());
  // The release at 641.5 is stored rounded to a whole number, while the live width keeps its
  // fraction.
  EXPECT_EQ(testing::read_text(*sidebar_width_path()), "642");
  EXPECT_EQ(host.attr(application, "class"), "app");
  EXPECT_EQ(app_style(), "grid-template-columns: 641.5px 1fr");

  // With the file removed, a second write after the end of the drag would show as a file that
  // exists again.
  std::filesystem::remove(*sidebar_width_path());
  host.mouse(application, ui::EventKind::MouseUp, pointer(300, 0));
  host.mouse(application, ui::EventKind::MouseMove, pointer(300, 1));
  EXPECT_EQ(app->sidebar_width.peek(), 641.5) << "after the drag the pointer changes nothing";
  EXPECT_FALSE(width_file_exists());
}

TEST_F(RootTest, AMoveWithoutTheButtonEndsADragReleasedOutsideTheWindow) {
  mount();
  const uint32_t application = host.find(".app");
  app->resizing_sidebar.set(true);
  host.mouse(application, ui::EventKind::MouseMove, pointer(333, 1));
  EXPECT_FALSE(width_file_exists());
  // A release outside the window brings no MouseUp. The first move that reports no held button
  // ends the drag in its place, and its own position still counts: 50 is held to 180 and that
  // width is written.
  host.mouse(application, ui::EventKind::MouseMove, pointer(50, 0));
  EXPECT_EQ(app->sidebar_width.peek(), 180.0);
  EXPECT_FALSE(app->resizing_sidebar.peek());
  EXPECT_EQ(testing::read_text(*sidebar_width_path()), "180");

  std::filesystem::remove(*sidebar_width_path());
  host.mouse(application, ui::EventKind::MouseMove, pointer(400, 0));
  EXPECT_EQ(app->sidebar_width.peek(), 180.0);
  EXPECT_FALSE(width_file_exists()) << "the file is written once";
}

TEST_F(RootTest, ToolbarButtonsOpenThePickerAndTheLinkDialog) {
  mount();
  const auto buttons = host.find_all(".hearth-toolbar button.hearth-btn");
  host.click(buttons[0]);
  EXPECT_TRUE(app->picker_open.peek());

  host.click(buttons[1]);
  EXPECT_EQ(app->url_text.peek(), "");
  EXPECT_FALSE(host.attr(buttons[1], "disabled"));

  // The sender stays in scope so that the channel remains open while the handle is set. The button
  // depends on the handle being there, not on an event having arrived.
  auto [sender, receiver] = make_channel<DownloadEvent>();
  app->download.set(DownloadHandle{std::move(receiver)});
  host.settle();
  // A boolean attribute is present with an empty value, whereas the checks before and after this
  // one find no attribute at all.
  EXPECT_EQ(host.attr(buttons[1], "disabled"), "") << "disabled while a download runs";
  app->download.set(std::nullopt);
  host.settle();
  EXPECT_FALSE(host.attr(buttons[1], "disabled"));
}

TEST_F(RootTest, TheHeaderOpensTheSettingsWindowAndTheAgentDialogAndTheWindowClosesAgain) {
  // The window's Escape listener keeps running, as in the page.
  testing::keep_running_scripts(host, "addEventListener('keydown'");
  mount();
  const std::string html = host.html();
  EXPECT_LT(html.find("class=\"hearth-header\""), html.find("class=\"hearth-toolbar\"")) << html;
  EXPECT_LT(html.find("class=\"hearth-toolbar\""), html.find("class=\"app\"")) << html;
  EXPECT_FALSE(host.find(".hearth-set-window"));

  host.click(host.find(".hearth-header button.hearth-icon"));
  ASSERT_TRUE(host.find(".hearth-set-backdrop .hearth-set-window")) << "the gear opens it";
  // The closing quote in the search text matches the class attribute in the markup and not the
  // rule of the same name in the stylesheet, which comes first in the page.
  EXPECT_LT(host.html().find("hearth-set-backdrop\""), host.html().find("class=\"app\"")) << "above the application";
  host.click(host.find(".hearth-set-window h2"));
  EXPECT_TRUE(host.find(".hearth-set-window")) << "a click inside keeps it";
  host.click(host.find(".hearth-set-backdrop"));
  EXPECT_FALSE(host.find(".hearth-set-window")) << "the backdrop closes it";

  host.click(host.find(".hearth-header button.hearth-icon"));
  // The settings window was opened twice, so its listener may have been started twice. Searching
  // from the end finds the newest one, which belongs to the window now open.
  size_t escape = host.scripts().size();
  while (escape-- > 0 && host.scripts()[escape].find("addEventListener('keydown'") == std::string::npos) {
  }
  host.script_sends(escape, true);
  EXPECT_FALSE(host.find(".hearth-set-window")) << "Escape closes it";

  EXPECT_FALSE(app->mcp_open.peek());
  const auto header_buttons = host.find_all(".hearth-header button");
  ASSERT_EQ(header_buttons.size(), 2u);
  host.click(header_buttons[1]);
  EXPECT_TRUE(app->mcp_open.peek()) << "the MCP button opens the agent dialog";
}

TEST_F(RootTest, OpenPathOfWhatIsNoFileShowsTheBannerAndChangesNothingElse) {
  mount();
  TempDir folder;
  testing::write_text(folder / "take.wav", "");
  // The third path goes through a regular file as if it were a folder, so the system reports an
  // error other than a plain missing file. The empty text is a case of its own and gives a message
  // that begins with the space.
  const std::string cases[] = {
      (folder / "gone.wav").string(),
      folder.path().string(),                        // a folder is no file
      (folder / "take.wav" / "inner.wav").string(),  // cannot be examined
      "",
  };
  for (const std::string& text : cases) {
    // A fresh pane for each case, on something other than Tracks, so that an unwanted switch would
    // show.
    Signal<Pane> pane(Pane::Library);
    open_path(*app, pane, text);
    EXPECT_EQ(app->error.peek(), text + " isn't there any more.");
    EXPECT_EQ(pane.peek(), Pane::Library) << text;
  }
  EXPECT_EQ(port.presented, 0);

  app->error.set(std::nullopt);
  Signal<Pane> pane(Pane::Calendar);
  // The file is empty, and opening accepts it all the same: what counts at this point is that it
  // is a regular file.
  open_path(*app, pane, (folder / "take.wav").string());
  EXPECT_EQ(app->error.peek(), std::nullopt);
  EXPECT_EQ(pane.peek(), Pane::Tracks);
  EXPECT_EQ(port.presented, 1) << "the window comes to the front";
}

TEST_F(RootTest, ThePickerClosesAndGivesTheFocusBack) {
  mount();
  const uint32_t application = host.find(".app");
  Signal<Pane> pane(Pane::Library);

  app->picker_open.set(true);
  host.settle();  // the picker takes the focus when it comes
  // The focus is moved away from the picker first. Otherwise its return to the application could
  // not be told from a focus that had never left.
  focus_elsewhere(host.find(".hearth-tabs button"));
  picker_pick(*app, pane, {});
  host.settle();
  EXPECT_FALSE(app->picker_open.peek());
  EXPECT_EQ(host.focused(), application);
  EXPECT_EQ(app->error.peek(), std::nullopt) << "an empty pick opens nothing";
  EXPECT_EQ(pane.peek(), Pane::Library);

  app->picker_open.set(true);
  host.settle();  // the picker takes the focus when it comes
  focus_elsewhere(host.find(".hearth-tabs button"));
  // Neither file exists, so the banner names the one that was tried.
  picker_pick(*app, pane, {Path("/nowhere/first.wav"), Path("/nowhere/second.wav")});
  host.settle();
  EXPECT_FALSE(app->picker_open.peek());
  EXPECT_EQ(app->error.peek(), "/nowhere/first.wav isn't there any more.") << "the first file is opened";
  EXPECT_EQ(host.focused(), application);

  app->picker_open.set(true);
  host.settle();  // the picker takes the focus when it comes
  focus_elsewhere(host.find(".hearth-tabs button"));
  picker_close(*app);
  host.settle();
  EXPECT_FALSE(app->picker_open.peek());
  EXPECT_EQ(host.focused(), application);
}

TEST_F(RootTest, OpenShowsThePickerOfRecordingsAndARowPickedThereOpens) {
  // The library folder is redirected and filled before mounting, so the application finds the item
  // when the picker opens.
  testing::LibraryEnv library;
  TempDir music;
  // The recording named by the item must exist on disk, since picking the row goes on to open it.
  testing::write_text(music / "take.wav", "");
  hearthframe::library::Item take;
  take.id = "sonivera:" + (music / "take.wav").string();
  take.app = "sonivera";
  take.kind = hearthframe::library::ItemKind::Audio;
  take.title = "Morning take";
  take.status = hearthframe::library::ItemStatus::Ready;
  take.date = "2026-11-04";
  take.files = {{music / "take.wav", hearthframe::library::FileRole::Source}};
  ASSERT_TRUE(hearthframe::library::write_item(library.folder(), take));
  mount();
  const uint32_t application = host.find(".app");
  EXPECT_FALSE(host.find(".hearth-pick-window"));

  host.click(host.find_all(".hearth-toolbar button.hearth-btn")[0]);
  ASSERT_TRUE(host.find(".hearth-pick-window"));
  EXPECT_EQ(host.text(host.find(".hearth-pick-head h2")), "Open a recording to split");
  EXPECT_EQ(host.attr(host.find(".hearth-pick-disk input"), "accept"), ".mp3,.wav,.m4a,.aac,.flac,.ogg,.mp4,.mov");
  host.key(host.find(".hearth-pick-window input.hearth-lib-search"), {"Escape", "Escape"});
  EXPECT_FALSE(host.find(".hearth-pick-window")) << "Escape closes it";
  EXPECT_EQ(host.focused(), application);

  host.click(host.find_all(".hearth-toolbar button.hearth-btn")[0]);
  host.click(host.find(".hearth-pick-row"));
  EXPECT_FALSE(host.find(".hearth-pick-window"));
  EXPECT_EQ(app->error.peek(), std::nullopt);
  // The window is brought forward on a successful open, so the count tells an opened recording
  // from a picker that merely closed.
  EXPECT_EQ(port.presented, 1) << "the recording was opened";
  EXPECT_EQ(host.focused(), application);
}

}  // namespace
}  // namespace sonivera
