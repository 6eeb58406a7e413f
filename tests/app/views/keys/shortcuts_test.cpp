/*
 * Sends key events to the mounted app and checks two things: whether the page prevented the key's
 * default, and what changed in the app's state. The fixture opens a temporary folder, stores a
 * scan and a cut-list entry for the first recording and mounts the root last, so the first render
 * sees them. Tests then go through press, which settles the host before it returns, so the state
 * can be read straight after.
 */
#include "app/views/keys/shortcuts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/state.h"
#include "audio/scan.h"
#include "support/env_var.h"
#include "support/fake_window_port.h"
#include "support/temp_dir.h"
#include "support/test_app.h"
#include "ui/test_host.h"

namespace sonivera {
namespace {

using Path = std::filesystem::path;
using testing::EnvVar;
using testing::TempDir;

constexpr uint32_t kRate = 1000;  // frames a second, so seconds read as thousands

ui::Modifiers mods(const std::string& held) {
  ui::Modifiers m;
  m.shift = held.find('S') != std::string::npos;
  m.alt = held.find('A') != std::string::npos;
  m.ctrl = held.find('C') != std::string::npos;
  m.meta = held.find('M') != std::string::npos;
  return m;
}

ui::Task<void> take_focus(ui::Element e) { (void)co_await e.focus(); }

// Root on a folder of two recordings, the first current with a 90 s
// analysis at 1 kHz and an entry in the cut list.
struct Shortcuts : ::testing::Test {
  TempDir config;
  // config stands above this member because its path is read while this one is built, and members
  // are built in the order they stand in.
  EnvVar roaming{"XDG_CONFIG_HOME", config.path().c_str()};
  TempDir folder;
  ui::TestHost host;
  testing::FakeWindowPort port;
  // Built from the host's runtime and the port, so both must be declared above it; they are then
  // also destroyed after it.
  platform::WindowPortBinding bound{host.runtime(), port};
  App app = App::create(testing::null_output_workers(testing::no_scans()));

  void SetUp() override {
    ASSERT_TRUE(testing::open_for_test(app, folder.path(), {"a.wav", "b.wav"}));
    Scan scan;
    scan.info.frames = 90'000;
    scan.info.sample_rate = kRate;
    // Scans are keyed by full path, the cut list below by bare file name; mixing them up would
    // leave the recording without its data.
    app.scans.set({{folder / "a.wav", scan_state::Ready{std::make_shared<const Scan>(scan)}}});
    app.cutlist.update([](Cutlist& c) { c.recordings["a.wav"].status = RecordingStatus::InProgress; });
    host.mount(testing::root_with(app));
    ASSERT_EQ(host.focused(), application());
  }

  uint32_t application() const { return host.find(".app"); }

  // A key at the application element as the page delivers it: whether the
  // page prevented its default.
  bool press(const std::string& code, const std::string& held = "", const std::string& key = "") {
    ui::KeyEvent e;
    e.code = code;
    // Without a key given, the code stands in, so press("KeyS") types "KeyS" and no letter. A test
    // in which the character matters has to pass it.
    e.key = key.empty() ? code : key;
    e.mods = mods(held);
    // Read before settling: the answer belongs to the event's dispatch, not to the render after
    // it.
    const bool prevented = host.key(application(), e).default_prevented;
    host.settle();
    return prevented;
  }

  void focus_elsewhere() {
    const uint32_t tab = host.find(".hearth-tabs button");
    // Focusing is an awaited task, so it is spawned within the runtime and given the settle below
    // to finish.
    host.runtime().with([&] { ui::spawn(take_focus(ui::Element(tab))); });
    host.settle();
    // A failed ASSERT leaves just this helper; the calling test goes on.
    ASSERT_EQ(host.focused(), tab);
  }
};

// The cases run one after another in the same app, so what a key changes is still there for the
// next. The false rows matter too: KeyS is taken plain but not with Control, while KeyZ, KeyE and
// KeyU are refused plain and taken with Control or Command.
TEST_F(Shortcuts, ThePagePreventsTheDefaultOfExactlyTheKeysATableRowTakes) {
  struct Case {
    const char* code;
    const char* held;
    bool taken;
  };
  const std::vector<Case> cases = {
      {"Space", "", true},         {"Tab", "", true},         {"Tab", "S", true},
      {"Minus", "C", true},        {"Equal", "M", true},      {"NumpadAdd", "CS", true},
      {"Backspace", "", true},     {"NumpadEnter", "C", true}, {"Comma", "A", true},
      {"KeyS", "", true},          {"KeyS", "C", false},      {"KeyS", "SA", true},
      {"KeyZ", "", false},         {"KeyZ", "C", true},       {"KeyZ", "CS", true},
      {"KeyE", "", false},         {"KeyE", "M", true},       {"KeyE", "CS", true},
      {"KeyU", "", false},         {"KeyU", "C", true},       {"KeyQ", "", false},
      {"KeyQ", "C", false},        {"Digit1", "", false},     {"F5", "", false},
      {"Escape", "", true},        {"End", "S", true},
  };
  for (const Case& c : cases) {
    app.url_text.set(std::nullopt);  // ⌘U opens the link dialog, which closes the shortcuts
    host.settle();
    EXPECT_EQ(press(c.code, c.held), c.taken) << c.code << " with '" << c.held << "'";
  }
}

// At 1000 frames a second the steps are 5 s plain, 0.5 s with Shift and 10 ms with Alt. With both
// held the 10 shows that Alt wins, and Control leaves the plain step.
TEST_F(Shortcuts, ArrowsSeekByTheStepOfTheirModifiersAltOverShift) {
  struct Case {
    const char* code;
    const char* held;
    int64_t moved;
  };
  const std::vector<Case> cases = {
      {"ArrowRight", "", 5000}, {"ArrowRight", "S", 500}, {"ArrowRight", "A", 10},
      {"ArrowRight", "AS", 10}, {"ArrowLeft", "", -5000}, {"ArrowLeft", "S", -500},
      {"ArrowRight", "C", 5000},
  };
  for (const Case& c : cases) {
    app.playhead.set(40'000);
    EXPECT_TRUE(press(c.code, c.held));
    // Signed before the subtraction, or a step to the left would wrap round to a huge number.
    EXPECT_EQ(static_cast<int64_t>(app.playhead.peek()) - 40'000, c.moved) << c.code << " with '" << c.held << "'";
  }
  EXPECT_TRUE(press("End"));
  EXPECT_EQ(app.playhead.peek(), 90'000u) << "End goes to the recording's end";
  EXPECT_TRUE(press("Home"));
  EXPECT_EQ(app.playhead.peek(), 0u);
}

// Minus doubles the span, 20 to 40; the two narrowing keys halve it twice, 40 to 20 to 10. They
// come without Control here, so it is not needed for them.
TEST_F(Shortcuts, ControlMinusWidensTheWaveformAndEqualNarrowsIt) {
  app.view.set({.start = 0, .span = 20.0});
  EXPECT_TRUE(press("Minus", "C", "-"));
  EXPECT_EQ(app.view.peek().span, 40.0);
  EXPECT_TRUE(press("Equal", "", "="));
  EXPECT_TRUE(press("NumpadAdd"));
  EXPECT_EQ(app.view.peek().span, 10.0);
}

TEST_F(Shortcuts, DownAndUpStepThroughTheRecordings) {
  EXPECT_TRUE(press("ArrowDown"));
  EXPECT_EQ(app.selected.peek(), 1u);
  EXPECT_TRUE(press("ArrowUp", "S"));
  EXPECT_EQ(app.selected.peek(), 0u);
}

TEST_F(Shortcuts, LettersGoByTheirPositionNotTheCharacter) {
  // The F position of a Russian layout types "а"; it still flags.
  EXPECT_TRUE(press("KeyF", "", "а"));
  EXPECT_EQ(app.cutlist.peek().recordings.at("a.wav").status, RecordingStatus::Flagged);
  EXPECT_FALSE(press("KeyP", "M", "p")) << "a letter with ⌘ is left to the web view";
  EXPECT_FALSE(app.preview_cuts.peek());
  EXPECT_TRUE(press("KeyP", "S", "P")) << "Shift does not stop a letter";
  EXPECT_TRUE(app.preview_cuts.peek());
}

TEST_F(Shortcuts, CommandKeysOpenThePickerTheLinkDialogAndTheRenameField) {
  EXPECT_TRUE(press("KeyO", "C", "o"));
  EXPECT_TRUE(app.picker_open.peek());
  app.picker_open.set(false);
  EXPECT_TRUE(press("KeyU", "M", "u"));
  EXPECT_EQ(app.url_text.peek(), std::optional<std::string>(""));
  app.url_text.set(std::nullopt);
  host.settle();
  EXPECT_TRUE(press("KeyR", "", "r"));
  EXPECT_TRUE(app.renaming.peek());
}

// The two presses are told apart by what survives the first: it turns off the playing preview and
// leaves split and part alone. The second, with nothing playing, clears both.
TEST_F(Shortcuts, EscapeStopsTheABPreviewBeforeItClearsTheCurrentSplit) {
  app.ab.set(ab_state::Playing{.b_side = true, .profile = Profile::flac(), .start = 0, .end = 12'000});
  app.current_split.set(1);
  app.focused_part.set(2);
  EXPECT_TRUE(press("Escape"));
  EXPECT_TRUE(std::holds_alternative<ab_state::Off>(app.ab.peek()));
  EXPECT_EQ(app.current_split.peek(), 1u) << "only the preview stopped";
  EXPECT_EQ(app.focused_part.peek(), 2u);
  EXPECT_TRUE(press("Escape"));
  EXPECT_EQ(app.current_split.peek(), std::nullopt);
  EXPECT_EQ(app.focused_part.peek(), std::nullopt);
}

// Each case switches one piece of state on and off in the same app. With nothing open, ArrowRight
// would move the playhead from 40 000 and KeyF would flag the recording. The press after closing
// shows that the open field caused the refusal.
TEST_F(Shortcuts, NoKeyActsOrIsPreventedWhileAFieldOrDialogTakesTheTyping) {
  struct Case {
    const char* name;
    std::function<void(bool)> open;
  };
  const std::vector<Case> cases = {
      {"paste dialog", [&](bool on) { app.paste_text.set(on ? std::optional<std::string>("") : std::nullopt); }},
      {"title editor", [&](bool on) { app.editing_title.set(on ? std::optional<size_t>(0) : std::nullopt); }},
      {"link dialog", [&](bool on) { app.url_text.set(on ? std::optional<std::string>("") : std::nullopt); }},
      {"agent connection", [&](bool on) { app.mcp_open.set(on); }},
      {"file-name field", [&](bool on) { app.renaming.set(on); }},
      {"delete dialog",
       [&](bool on) { app.delete_target.set(on ? std::optional<Path>(folder / "a.wav") : std::nullopt); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.open(true);
    host.settle();
    app.playhead.set(40'000);
    EXPECT_FALSE(press("ArrowRight"));
    EXPECT_FALSE(press("Space"));
    EXPECT_FALSE(press("KeyF"));
    EXPECT_EQ(app.playhead.peek(), 40'000u);
    EXPECT_EQ(app.cutlist.peek().recordings.at("a.wav").status, RecordingStatus::InProgress);
    c.open(false);
    host.settle();
    EXPECT_TRUE(press("ArrowRight")) << "closed, the keys work again";
  }
}

TEST_F(Shortcuts, OnTheLibraryPaneNoKeyActsOrIsPrevented) {
  host.click(host.find_all(".hearth-tabs button")[1]);
  host.settle();
  ASSERT_TRUE(host.find(".shared-pane"));
  for (const char* code : {"Space", "Tab", "ArrowDown", "Minus", "KeyF", "Escape"}) {
    EXPECT_FALSE(press(code)) << code;
    EXPECT_FALSE(press(code, "C")) << "Control with " << code;
  }
  EXPECT_EQ(app.selected.peek(), 0u);
  EXPECT_EQ(app.view.peek().span, 20.0);
  EXPECT_EQ(app.cutlist.peek().recordings.at("a.wav").status, RecordingStatus::InProgress);
}

TEST_F(Shortcuts, ShiftCommandOOpensTheChosenFolderAndGivesTheFocusBack) {
  TempDir other;
  testing::write_text(other / "c.wav", "");
  port.chosen_folder = other.path();
  // The focus is moved away first; otherwise finding it on the application afterwards would prove
  // nothing.
  focus_elsewhere();
  EXPECT_TRUE(press("KeyO", "CS", "O"));
  EXPECT_EQ(port.dialogs, (std::vector<std::string>{"Open a folder of recordings"}));
  EXPECT_EQ(app.folder.peek(), other.path());
  EXPECT_EQ(host.focused(), application());

  port.chosen_folder = std::nullopt;
  focus_elsewhere();
  EXPECT_TRUE(press("KeyO", "MS", "O"));
  // dialogs still lists the first title, so two means that the folder dialog did come up again.
  EXPECT_EQ(port.dialogs.size(), 2u);
  EXPECT_EQ(app.folder.peek(), other.path()) << "a cancelled dialog opens nothing";
  EXPECT_EQ(host.focused(), application()) << "and still gives the focus back";
}

}  // namespace
}  // namespace sonivera
