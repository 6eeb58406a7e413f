// The handlers on small stand-ins of the components that attach them: an
// application element that takes the focus back and counts the keys that
// reach it, with the controls under test inside.
#include "app/views/handlers/handlers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/download.h"
#include "app/state.h"
#include "core/cutlist.h"
#include "support/env_var.h"
#include "support/temp_dir.h"
#include "support/test_app.h"
#include "ui/test_host.h"

namespace sonivera {
namespace {

using Path = std::filesystem::path;
using testing::EnvVar;
using testing::TempDir;

// Mounts small components with the real handlers attached in a test host, fires events at them and
// reads the outcome from the app's signals, the focus, the stored titles and the undo steps.
// TestSurface puts the rows, selects, log buttons and dialogs inside one application element, so a
// key or click that a handler fails to stop bubbles up into the counters kept here. Copies of
// these signals share their state, which lets the fixture see what the components count. A host
// event runs the handlers, and settle must follow before redraws and focus changes are checked.
// The scroll test at the end uses a host of its own.
struct Given {
  App app;
  Signal<int> shortcut_keys;  // key-downs that reached the application element
  Signal<int> row_clicks;
  bool operator==(const Given&) const { return true; }
};

// The element is taken by value, so the coroutine holds its own copy while it waits. The result is
// dropped; the fixture's focus checks the outcome instead.
ui::Task<void> take_focus(ui::Element e) { (void)co_await e.focus(); }

struct TitleEditorProps {
  App app;
  size_t track = 0;
  size_t tracks = 0;
  std::string suggestion;
  // Any two values compare equal, even for different tracks, so a comparison of props never
  // reports a change. Rows tell their editors apart by the component's key.
  bool operator==(const TitleEditorProps&) const { return true; }
};

// A title editor as the track list mounts one: its signals made on mount.
ui::Node TestTitleEditor(const TitleEditorProps& p) {
  // The signals are the typed title, the suggestion and the finished flag. The field starts with
  // "Old" although the stored title is empty, so a test that cares about the stored result types
  // its own text first.
  TitleEditorState editor{p.track, p.tracks, ui::use_signal(std::string("Old")),
                          ui::use_signal(std::string(p.suggestion)), ui::use_signal(false)};
  auto input = ui::input().cls("title-input").on_mounted(focus_on_mount_handler());
  input = attach(std::move(input), title_input(editor));
  input = attach(std::move(input), title_keydown(p.app, editor));
  input = attach(std::move(input), title_blur(p.app, editor));
  // The input sits inside the row, whose click handler counts; without this a click into the field
  // would count as a click on the track.
  return attach(std::move(input), stop_click_propagation());
}

// The link dialog keeps its kind while it is closed: it stays mounted.
ui::Node TestUrlDialog(const Given& g) {
  App app = g.app;
  // The signal is made above the early return, so that a render of the closed dialog reaches it
  // too and the choice outlives each closing.
  auto kind = ui::use_signal(DownloadKind::Audio);
  if (!app.url_text.read()) return {};
  auto kind_button = [&](DownloadKind k, const char* label) {
    return attach(ui::button().cls(kind.read() == k ? "on" : "").children(label), url_kind_click(kind, k));
  };
  auto field = attach(ui::input().cls("url").on_mounted(focus_on_mount_handler()), url_input(app));
  // A click on the backdrop closes the dialog, and clicks inside bubble towards it, so the inner
  // box has to stop them.
  return attach(ui::div().cls("modal-backdrop"), url_close(app))
      .children(attach(ui::div().cls("modal"), stop_click_propagation())
                    .children(ui::div().cls("segmented").children(kind_button(DownloadKind::Audio, "Audio"),
                                                                  kind_button(DownloadKind::Video, "Video")),
                              attach(std::move(field), url_keydown(app, kind)),
                              attach(ui::button().cls("download").children("Download"), url_download_click(app, kind))));
}

ui::Node TestPasteDialog(const Given& g) {
  App app = g.app;
  // An unset text means closed and an empty one means open. Reading the signal here redraws the
  // dialog on either change, and each opening mounts a new text area that takes the focus.
  if (!app.paste_text.read()) return {};
  auto area = attach(ui::el("textarea").on_mounted(focus_on_mount_handler()), paste_input(app));
  return attach(ui::div().cls("modal-backdrop paste"), paste_close(app))
      .children(attach(ui::div().cls("modal"), stop_click_propagation())
                    .children(attach(std::move(area), paste_keydown(app)),
                              attach(ui::button().cls("apply").children("Apply titles"), apply_titles_click(app))));
}

ui::Node TestDeleteDialog(const Given& g) {
  App app = g.app;
  if (!app.delete_target.read()) return {};
  // A div cannot take the focus by itself; the tabindex allows it, and with the focus on the box
  // its keydown handler hears Enter and Escape.
  auto box = attach(ui::div().cls("modal").attr("tabindex", "0").on_mounted(focus_on_mount_handler()),
                    stop_click_propagation());
  return attach(ui::div().cls("modal-backdrop delete"), delete_close(app))
      .children(attach(std::move(box), delete_keydown(app))
                    .children(attach(ui::button().cls("danger").children("Move to Trash"), confirm_delete_click(app))));
}

// Two track rows, the one in App.editing_title showing its editor; selects
// of the export bar; the download log's buttons.
ui::Node TestSurface(const Given& g) {
  App app = g.app;
  const auto editing = app.editing_title.read();
  std::vector<ui::Node> rows;
  for (size_t i = 0; i < 2; ++i) {
    // The handler uses peek, as it needs the current count without subscribing to it.
    auto row = ui::div().cls("track").on_click([clicks = g.row_clicks](const ui::MouseEvent&) {
      clicks.set(clicks.peek() + 1);
    });
    row = std::move(row).children(attach(ui::button().cls("rename").children("✎"), track_row_title_click(app, i)));
    // Only the edited row has an editor. Moving from row 0 to row 1 removes "editor0" and mounts
    // "editor1", so the typed text and the finished flag start afresh and the mount handler takes
    // the focus again.
    if (editing == i)
      row = std::move(row).children(
          ui::component(TestTitleEditor, TitleEditorProps{app, i, 2, "Suggested " + std::to_string(i)})
              .key("editor" + std::to_string(i)));
    rows.push_back(std::move(row));
  }
  // The selects have no options: the tests send the change value themselves and can therefore try
  // strings that no real option would carry.
  auto selects = ui::div().children(attach(ui::el("select").cls("profile"), profile_change(app)),
                                    attach(ui::el("select").cls("loudness"), loudness_change(app)),
                                    attach(ui::el("select").cls("noise"), noise_change(app)),
                                    attach(ui::el("select").cls("video"), video_quality_change(app)));
  // Both buttons are drawn whether or not a log exists, so a test can press the toggle without
  // one.
  auto log = ui::div().children(attach(ui::button().cls("toggle"), download_log_toggle(app)),
                                attach(ui::button().cls("close-log"), download_log_close(app)));
  return ui::div()
      .cls("app")
      .attr("tabindex", "0")
      .on_keydown([keys = g.shortcut_keys](const ui::KeyEvent&) { keys.set(keys.peek() + 1); })
      .on_mounted([app](ui::Element e) {
        // focus_main receives only the App, so the element has to be stored in it before the call.
        app.focus_target.set(e);
        focus_main(app);
      })
      .children(std::move(rows), std::move(selects), std::move(log), ui::component(TestUrlDialog, g),
                ui::component(TestPasteDialog, g), ui::component(TestDeleteDialog, g));
}

struct Handlers : ::testing::Test {
  TempDir config;
  // Members are built in order: the environment variable points to the temporary folder before
  // App::create runs, and given comes last because it copies app. Destruction runs the other way,
  // so the folders outlast the app.
  EnvVar roaming{"XDG_CONFIG_HOME", config.path().c_str()};
  TempDir folder;
  ui::TestHost host;
  App app = App::create(testing::null_output_workers(testing::no_scans()));
  Given given{app, Signal<int>(0), Signal<int>(0)};

  void SetUp() override {
    ASSERT_TRUE(testing::open_for_test(app, folder.path(), {"a.wav", "b.wav"}));
    // Two tracks: the head and the one from the split at frame 1000.
    app.cutlist.update([](Cutlist& c) {
      // One split gives two tracks, 0 and 1, matching the two rows that TestSurface draws and the
      // track count of 2 it hands to each editor.
      RecordingEdit& edit = c.recordings["a.wav"];
      edit.status = RecordingStatus::InProgress;
      edit.splits = {Split{.at = 1000, .state = SplitState::Confirmed}};
    });
    host.mount(ui::component(TestSurface, given));
    // Tests rely on this starting point when they expect the focus to come back to the application
    // element.
    ASSERT_EQ(host.focused(), application());
  }

  uint32_t application() const { return host.find(".app"); }
  std::vector<std::string> titles() const {
    RecordingEdit edit = app.cutlist.peek().recordings.at("a.wav");
    return {edit.track_meta(0)->title, edit.track_meta(1)->title};
  }
  // A recording without a history counts as zero steps, so tests can compare counts from before
  // the first edit.
  size_t undo_steps() const {
    auto found = app.histories.peek().find("a.wav");
    return found == app.histories.peek().end() ? 0 : found->second.undo_steps.size();
  }
  void focus(uint32_t node) {
    // Spawning needs the host's runtime to be current, and the focus request finishes only while
    // the host settles.
    host.runtime().with([&] { ui::spawn(take_focus(ui::Element(node))); });
    host.settle();
    ASSERT_EQ(host.focused(), node);
  }
  // The key name also serves as the code, so "a" is sent where a browser would send "KeyA". The
  // returned record describes the dispatch itself, taken before settling redraws anything.
  ui::TestHost::Fired press(uint32_t node, const std::string& key, ui::Modifiers mods = {}) {
    const auto fired = host.key(node, ui::KeyEvent{.key = key, .code = key, .mods = mods});
    host.settle();
    return fired;
  }
  void open_delete(const Path& target) {
    app.delete_target.set(target);
    host.settle();
  }
  // The signal is passed by value, yet setting the copy opens the app's dialog, because copies
  // share state. The default empty text still means open.
  void open(Signal<std::optional<std::string>> dialog, std::string text = "") {
    dialog.set(std::move(text));
    host.settle();
  }
};

TEST_F(Handlers, TheSelectsSetTheFolderSettingsOnlyForAnOptionIndexAndAlwaysGiveTheFocusBack) {
  struct Case {
    const char* select;
    const char* value;
    ExportSettings expected;  // from the defaults
  };
  auto with = [](auto change) {
    ExportSettings s;
    change(s);
    return s;
  };
  // An empty expectation means that nothing changed from the defaults. A leading plus and leading
  // zeros are accepted: "+1" is 1 and "0009" is 9. Blanks, signs without digits, negatives and
  // indexes past the end are refused. The long number is 2^64 plus 8, so a parser that wrapped
  // around would read 8 and wrongly choose FLAC.
  const std::vector<Case> cases = {
      {"profile", "8", with([](ExportSettings& s) { s.profile = Profile::flac(); })},
      {"profile", "+1", with([](ExportSettings& s) { s.profile = Profile::mp3_vbr(0); })},
      {"profile", "0009", with([](ExportSettings& s) { s.profile = Profile::wav16(); })},
      {"profile", "10", {}},
      {"profile", "", {}},
      {"profile", "-1", {}},
      {"profile", "+", {}},
      {"profile", "++1", {}},
      {"profile", " 1", {}},
      {"profile", "18446744073709551624", {}},  // 8 past 2^64
      {"loudness", "+3", with([](ExportSettings& s) { s.normalize = Normalize::track(-14); })},
      {"loudness", "2", with([](ExportSettings& s) { s.normalize = Normalize::album(-16); })},
      {"loudness", "5", {}},
      {"noise", "3", with([](ExportSettings& s) { s.denoise = DenoiseLevel::Strong; })},
      {"noise", "4", {}},
      {"video", "2", with([](ExportSettings& s) { s.video.crf = 28; })},
      {"video", "3", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.select) + " '" + c.value + "'");
    // Each case starts from the defaults again, so a refused value cannot pass or fail because of
    // what an earlier case set.
    app.cutlist.update([](Cutlist& cutlist) { cutlist.export_settings = {}; });
    const uint32_t select = host.find(std::string("select.") + c.select);
    // The focus is moved to the select first, otherwise finding it on the application afterwards
    // would prove nothing.
    focus(select);
    host.type_text(select, c.value, ui::EventKind::Change);
    host.settle();
    EXPECT_EQ(app.cutlist.peek().export_settings, c.expected);
    EXPECT_EQ(host.focused(), application()) << "the focus is back on the application";
  }
  // The folder is loaded right after the event with no settle between, so the save has to happen
  // within the handler.
  host.type_text(host.find("select.profile"), "8", ui::EventKind::Change);
  auto on_disk = Cutlist::load(folder.path());
  ASSERT_TRUE(on_disk) << on_disk.error().text();
  EXPECT_EQ(on_disk->export_settings.profile, Profile::flac()) << "saved in the folder's cut list at once";
}

TEST_F(Handlers, TheRenameButtonOpensTheRowsEditorWithoutReachingTheRow) {
  const auto fired = host.click(host.find_all("button.rename")[1]);
  host.settle();
  // One delivery means only the button's handler ran; had the click bubbled, the row's would have
  // made it two.
  EXPECT_EQ(fired.delivered, 1);
  EXPECT_EQ(given.row_clicks.peek(), 0);
  EXPECT_EQ(app.editing_title.peek(), 1u);
  const uint32_t input = host.find(".title-input");
  ASSERT_TRUE(input);
  EXPECT_EQ(host.focused(), input) << "the editor's input takes the focus when it mounts";
  host.click(input);
  EXPECT_EQ(given.row_clicks.peek(), 0) << "a click in the field does not play the track";
}

TEST_F(Handlers, TitleKeysNeverReachTheShortcutsAndOnlyTabHasItsDefaultPrevented) {
  app.editing_title.set(0);
  host.settle();
  const uint32_t input = host.find(".title-input");
  for (const char* key : {"a", " ", "ArrowLeft", "Backspace"}) {
    // The default must stay allowed, or the field would not receive the character or move its
    // caret.
    const auto fired = press(input, key);
    EXPECT_FALSE(fired.default_prevented) << key;
    EXPECT_EQ(fired.delivered, 1) << key;
  }
  EXPECT_EQ(app.editing_title.peek(), 0u) << "typing leaves it open";
  // Tab comes last because it finishes this editor and moves on, leaving the input's node stale.
  // Its default is prevented, since the handler itself decides where the focus goes.
  EXPECT_TRUE(press(input, "Tab").default_prevented);
  EXPECT_EQ(given.shortcut_keys.peek(), 0);
}

TEST_F(Handlers, TabStoresTheSuggestionInAnEmptyFieldAndMovesOnShiftTabOnTheFirstClosesIt) {
  app.editing_title.set(0);
  host.settle();
  // Two spaces trim to nothing, so Tab stores "Suggested 0" for track 0. The input is looked up
  // anew before each action, because every move mounts another one.
  host.type_text(host.find(".title-input"), "  ");
  press(host.find(".title-input"), "Tab");
  EXPECT_EQ(titles(), (std::vector<std::string>{"Suggested 0", ""}));
  EXPECT_EQ(app.editing_title.peek(), 1u);
  EXPECT_EQ(host.focused(), host.find(".title-input")) << "the next editor has the focus";

  host.type_text(host.find(".title-input"), " Second ");
  press(host.find(".title-input"), "Tab", ui::Modifiers{.shift = true});
  EXPECT_EQ(titles(), (std::vector<std::string>{"Suggested 0", "Second"})) << "a typed title wins, trimmed";
  EXPECT_EQ(app.editing_title.peek(), 0u) << "Shift+Tab goes back";

  host.type_text(host.find(".title-input"), "Head");
  press(host.find(".title-input"), "Tab", ui::Modifiers{.shift = true});
  EXPECT_EQ(titles(), (std::vector<std::string>{"Head", "Second"}));
  EXPECT_EQ(app.editing_title.peek(), std::nullopt) << "no row before the first";
  EXPECT_EQ(host.focused(), application());
  // Three stores, three steps: the suggestion, "Second" and "Head".
  EXPECT_EQ(undo_steps(), 3u);

  app.editing_title.set(1);
  host.settle();
  host.type_text(host.find(".title-input"), "Last");
  // Track 1 is the last of 2, so Enter has no next row to open.
  press(host.find(".title-input"), "Enter");
  EXPECT_EQ(titles(), (std::vector<std::string>{"Head", "Last"}));
  EXPECT_EQ(app.editing_title.peek(), std::nullopt) << "Enter on the last row closes";
  EXPECT_EQ(host.focused(), application());
}

TEST_F(Handlers, TheBlurStoresWhatWasTypedAndAnEmptiedFieldClearsTheTitle) {
  app.editing_title.set(1);
  host.settle();
  host.type_text(host.find(".title-input"), "Kept");
  host.fire(host.find(".title-input"), ui::EventKind::Blur);
  host.settle();
  EXPECT_EQ(titles(), (std::vector<std::string>{"", "Kept"}));
  EXPECT_EQ(app.editing_title.peek(), std::nullopt);

  app.editing_title.set(1);
  host.settle();
  // On Tab an empty field takes the suggestion, but on a blur the emptiness is what gets stored,
  // and "Kept" is cleared.
  host.type_text(host.find(".title-input"), "");
  host.fire(host.find(".title-input"), ui::EventKind::Blur);
  host.settle();
  EXPECT_EQ(titles(), (std::vector<std::string>{"", ""})) << "no suggestion taken on a blur";
}

// Builds a bare event for calling a handler's function directly, with no mounted element behind
// it.
ui::EventData key_down(const char* key) {
  ui::EventData e;
  e.kind = ui::EventKind::KeyDown;
  e.key.key = key;
  return e;
}

// Enter, Tab and Escape move on or close at once; the editor's blur comes
// after, while it is being removed.
TEST_F(Handlers, AFinishedTitleEditorIgnoresTheBlurThatFollows) {
  for (const char* key : {"Enter", "Escape"}) {
    SCOPED_TRACE(key);
    // The Enter pass adds to the history, so each pass measures from its own starting count.
    const size_t steps = undo_steps();
    app.editing_title.set(0);
    // The state is built by hand to keep hold of its signals. The handlers get copies that share
    // them, so the finished flag set by the keydown is visible here and to the later blur.
    TitleEditorState editor{0, 2, Signal<std::string>("Typed"), Signal<std::string>("S"), Signal<bool>(false)};
    title_keydown(app, editor).fn(key_down(key));
    EXPECT_TRUE(editor.finished.peek());
    const bool stored = std::string(key) == "Enter";
    EXPECT_EQ(titles()[0], stored ? "Typed" : "") << "Escape drops the typed text";
    EXPECT_EQ(undo_steps(), steps + (stored ? 1 : 0));
    // Stands for the editor of the next row. If the late blur or key still acted, it would close
    // this one or store "Later" with a second undo step.
    app.editing_title.set(1);  // the next editor opened meanwhile
    editor.typed_title.set("Later");
    title_blur(app, editor).fn(ui::EventData{});
    title_keydown(app, editor).fn(key_down("Escape"));
    EXPECT_EQ(app.editing_title.peek(), 1u) << "a finished editor changes nothing";
    EXPECT_EQ(undo_steps(), steps + (stored ? 1 : 0)) << "one undo step";
    // The Escape pass expects an empty title for track 0, so the one stored by Enter is removed
    // directly.
    app.cutlist.update([](Cutlist& c) { c.recordings["a.wav"].track_meta(0)->title.clear(); });
  }
}

TEST_F(Handlers, PasteAppliesOnCommandEnterOnlyAndEveryCloseGivesTheFocusBack) {
  open(app.paste_text);
  const uint32_t area = host.find(".paste textarea");
  EXPECT_EQ(host.focused(), area);
  host.type_text(area, "1. One\n2. Two");
  EXPECT_EQ(app.paste_text.peek(), std::optional<std::string>("1. One\n2. Two"));

  // The text area adds the line itself as the key's default action, so the handler must let it
  // through while still keeping the key from the shortcuts.
  const auto plain = press(area, "Enter");
  EXPECT_FALSE(plain.default_prevented) << "plain Enter adds a line";
  EXPECT_TRUE(app.paste_text.peek()) << "and is not acted on";
  EXPECT_EQ(titles(), (std::vector<std::string>{"", ""}));
  EXPECT_EQ(given.shortcut_keys.peek(), 0);

  host.click(host.find(".paste .modal"));
  EXPECT_TRUE(app.paste_text.peek()) << "a click inside the box keeps it open";

  // With Ctrl held the same key applies: "1. One" becomes the title "One" for track 0, and the
  // dialog closes.
  const auto applied = press(area, "Enter", ui::Modifiers{.ctrl = true});
  EXPECT_FALSE(applied.default_prevented);
  EXPECT_EQ(titles(), (std::vector<std::string>{"One", "Two"}));
  EXPECT_EQ(app.paste_text.peek(), std::nullopt);
  EXPECT_EQ(host.focused(), application());

  for (const char* how : {"Escape", "backdrop", "Apply"}) {
    open(app.paste_text, "x");
    // With the focus inside the dialog, the last check of the pass shows that closing moved it.
    focus(host.find(".paste textarea"));
    if (std::string(how) == "Escape")
      press(host.find(".paste textarea"), "Escape");
    else if (std::string(how) == "backdrop")
      host.click(host.find(".modal-backdrop.paste"));
    else
      host.click(host.find(".paste button.apply"));
    host.settle();
    EXPECT_EQ(app.paste_text.peek(), std::nullopt) << how;
    EXPECT_EQ(host.focused(), application()) << how;
  }
  EXPECT_EQ(given.shortcut_keys.peek(), 0);
}

TEST_F(Handlers, DeleteEnterClosesAndRefocusesAndKeysStayInTheDialog) {
  open_delete(folder / "a.wav");
  const uint32_t box = host.find(".delete .modal");
  EXPECT_EQ(host.focused(), box);
  const auto space = press(box, " ");
  EXPECT_FALSE(space.default_prevented);
  EXPECT_EQ(given.shortcut_keys.peek(), 0) << "Space does not reach the shortcuts";
  EXPECT_TRUE(app.delete_target.peek());

  // Only the closing and the focus are checked here, not what becomes of the file.
  press(box, "Enter");
  EXPECT_EQ(app.delete_target.peek(), std::nullopt);
  EXPECT_EQ(host.focused(), application());

  open_delete(folder / "a.wav");
  // The box is looked up again, as the second opening mounted a new one.
  press(host.find(".delete .modal"), "Escape");
  EXPECT_EQ(app.delete_target.peek(), std::nullopt);
  EXPECT_EQ(given.shortcut_keys.peek(), 0);
}

TEST_F(Handlers, TheLinkDialogKeepsTheKindChosenFromOneOpeningToTheNext) {
  open_url_dialog(app);
  host.settle();
  // Gives each button as label and class, such as "Audio:on". The class attribute is dereferenced
  // unchecked, so the buttons must carry one even when it is empty.
  auto kinds = [&] {
    std::vector<std::string> out;
    for (uint32_t b : host.find_all(".segmented button")) out.push_back(host.text(b) + ":" + *host.attr(b, "class"));
    return out;
  };
  EXPECT_EQ(kinds(), (std::vector<std::string>{"Audio:on", "Video:"}));
  EXPECT_EQ(host.focused(), host.find("input.url"));
  host.click(host.find_all(".segmented button")[1]);
  host.settle();
  EXPECT_EQ(kinds(), (std::vector<std::string>{"Audio:", "Video:on"}));
  EXPECT_TRUE(app.url_text.peek()) << "choosing a kind keeps the dialog open";

  // Closing and opening again must show Video still chosen, because only the dialog's content is
  // dropped and the component with its signal stays mounted.
  press(host.find("input.url"), "Escape");
  EXPECT_EQ(app.url_text.peek(), std::nullopt);
  EXPECT_EQ(host.focused(), application());
  open_url_dialog(app);
  host.settle();
  EXPECT_EQ(kinds(), (std::vector<std::string>{"Audio:", "Video:on"}));

  // An empty link closes the dialog; the download itself says why not.
  const auto enter = press(host.find("input.url"), "Enter");
  EXPECT_FALSE(enter.default_prevented);
  EXPECT_EQ(given.shortcut_keys.peek(), 0);
  EXPECT_EQ(app.url_text.peek(), std::nullopt);
  EXPECT_EQ(app.error.peek(), std::optional<std::string>("That doesn't look like a link (it should start with https://)"));
  EXPECT_EQ(host.focused(), application());
  // A refused link leaves an error message but starts no log.
  EXPECT_FALSE(app.download_log.peek());

  open_url_dialog(app);
  host.settle();
  host.type_text(host.find("input.url"), "ftp://example.invalid/x");
  EXPECT_EQ(app.url_text.peek(), std::optional<std::string>("ftp://example.invalid/x"));
  host.click(host.find("button.download"));
  host.settle();
  EXPECT_EQ(app.url_text.peek(), std::nullopt);
}

TEST_F(Handlers, TheLogToggleFlipsOnlyAnExistingLogAndCloseRemovesIt) {
  host.click(host.find("button.toggle"));
  EXPECT_FALSE(app.download_log.peek()) << "no log, nothing to show";
  // A new log starts collapsed, so the first toggle expands it and the second collapses it.
  app.download_log.set(DownloadLog{});
  host.click(host.find("button.toggle"));
  EXPECT_TRUE(app.download_log.peek()->expanded);
  host.click(host.find("button.toggle"));
  EXPECT_FALSE(app.download_log.peek()->expanded);
  host.click(host.find("button.close-log"));
  EXPECT_FALSE(app.download_log.peek());
}

TEST_F(Handlers, TheAgentDialogsCloseGivesTheFocusBack) {
  app.mcp_open.set(true);
  // The focus is put on a select beforehand so that its return is visible. The close handler is
  // called directly, as the surface draws no such dialog.
  focus(host.find("select.noise"));
  mcp_dialog_close(app)();
  host.settle();
  EXPECT_FALSE(app.mcp_open.peek());
  EXPECT_EQ(host.focused(), application());
}

struct ScrollProps {
  Signal<std::optional<size_t>> track;
  // Unlike the other props here, these are really compared, through their signal.
  bool operator==(const ScrollProps&) const = default;
};

ui::Node TestTrackList(const ScrollProps& p) {
  // The memo passes on only changed values, so setting the same track again does not reach the
  // scroll effect.
  auto current = ui::use_memo([track = p.track] { return track.read(); });
  scroll_current_track(current);
  return ui::div();
}

TEST(ScrollCurrentTrack, ScrollsOnceForEveryChangeOfTheCurrentTrack) {
  ui::TestHost host;
  Signal<std::optional<size_t>> track(std::optional<size_t>(0));
  host.mount(ui::component(TestTrackList, ScrollProps{track}));
  // The script runs at the next frame, and its optional chaining makes it do nothing when no row
  // is current.
  const std::string scroll =
      "requestAnimationFrame(() => document.querySelector('.track.current')?.scrollIntoView({block: 'nearest'}))";
  auto scrolls = [&] {
    size_t n = 0;
    // Each comparison adds 0 or 1, so n is the number of scripts that contain the scroll.
    for (const auto& s : host.scripts()) n += s.find(scroll) != std::string::npos;
    return n;
  };
  EXPECT_EQ(scrolls(), 1u) << "the first run";
  track.set(1);
  host.settle();
  EXPECT_EQ(scrolls(), 2u);
  track.set(1);
  host.settle();
  EXPECT_EQ(scrolls(), 2u) << "the same track again scrolls nothing";
  // Going from track 1 to none is a change of value too, so a third script is sent after those for
  // 0 and 1.
  track.set(std::nullopt);
  host.settle();
  EXPECT_EQ(scrolls(), 3u);
}

}  // namespace
}  // namespace sonivera
