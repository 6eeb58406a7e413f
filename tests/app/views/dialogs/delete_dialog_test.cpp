// The delete dialog in the whole window on a test App: its markup, the
// sentence about splits only for an entry with splits, the focus on its box
// and the clicks that close it or not. The real Trash is the window test's.
#include "app/views/dialogs/delete_dialog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "app/state.h"
#include "support/fake_window_port.h"
#include "support/review_app.h"

namespace sonivera {
namespace {

using testing::edit_with;
using testing::suggested;

// kSplits and kExports begin with a space, so any of the sums used below gives one paragraph with
// single spaces between its sentences.
const std::string kTrash = "The file goes to the system Trash, so you can still restore it from there.";
const std::string kSplits = " Its splits and titles in Sonivera are removed.";
const std::string kExports = " Tracks you already exported are not touched.";

// The port is declared before its binding, so it is built first and destroyed last; the binding
// holds on to it for the whole test.
struct DeleteDialogTest : testing::ReviewApp {
  testing::FakeWindowPort port;
  platform::WindowPortBinding bound{host.runtime(), port};

  void SetUp() override {
    // Three files give three situations: take.wav has a suggested split at 1000, b.wav has an edit
    // with an empty split list, and c.wav is given no edit here.
    open({"take.wav", "b.wav", "c.wav"}, edit_with({suggested(1000)}));
    app.cutlist.update([](Cutlist& c) { c.recordings["b.wav"] = edit_with({}); });
    host.mount(testing::root_with(app));
  }
  // Setting the target is what opens the dialog. The settle lets the page catch up before a
  // selector is looked up.
  void ask(const std::string& name) {
    app.delete_target.set(path(name));
    host.settle();
  }
  // Gives 0 when no dialog is open, so the result also works as a truth value.
  uint32_t box() const { return host.find(".modal-backdrop .modal"); }
  void click(uint32_t node) {
    host.click(node);
    host.settle();
  }
};

TEST_F(DeleteDialogTest, NamesTheFileAndMentionsSplitsOnlyForAnEntryWithSplits) {
  struct Case {
    const char* name;
    std::string text;
  };
  for (const Case& c : {Case{"take.wav", kTrash + kSplits + kExports}, Case{"b.wav", kTrash + kExports},
                        Case{"c.wav", kTrash + kExports}}) {
    SCOPED_TRACE(c.name);
    ask(c.name);
    EXPECT_EQ(host.text(host.find(".modal-head h2")), "Move to the Trash?");
    EXPECT_EQ(host.text(host.find(".modal-body p.delete-name")), c.name);
    EXPECT_EQ(host.text(host.find(".modal-body p.dim")), c.text);
    // Clearing the target closes the dialog, so the next name opens it afresh.
    app.delete_target.set(std::nullopt);
    host.settle();
  }
}

TEST_F(DeleteDialogTest, TheBoxTakesTheFocusAndOnlyTheClosersCloseIt) {
  EXPECT_FALSE(host.find(".modal-backdrop"));
  ask("take.wav");
  ASSERT_TRUE(box());
  EXPECT_EQ(host.attr(box(), "tabindex"), "0");
  EXPECT_EQ(host.focused(), box()) << "Enter must reach the box at once";
  const uint32_t close = host.find(".modal-head button.modal-close");
  EXPECT_EQ(host.attr(close, "title"), "Close");
  EXPECT_EQ(host.text(close), "×");
  const auto buttons = host.find_all(".modal-actions button");
  ASSERT_EQ(buttons.size(), 2u);
  // The text of a button joins its label and its key hint without a space: "Cancel" and "Esc" read
  // as "CancelEsc".
  EXPECT_EQ(host.text(buttons[0]), "CancelEsc");
  EXPECT_EQ(host.text(buttons[1]), "Move to TrashEnter");
  EXPECT_EQ(host.attr(buttons[1], "class"), "danger");

  // These nodes lie within the backdrop, which itself closes on a click. The target must survive,
  // or a click on the text would dismiss the dialog.
  for (const char* inside : {".modal-body p.dim", ".modal-body p.delete-name", ".modal-head h2"}) {
    click(host.find(inside));
    EXPECT_EQ(app.delete_target.peek(), path("take.wav")) << inside;
  }
  // Each closer ends the dialog, so every round has to ask again. The last selector finds Cancel,
  // the first of the two action buttons.
  for (const char* closer : {".modal-backdrop", ".modal-head .modal-close", ".modal-actions button"}) {
    SCOPED_TRACE(closer);
    ask("take.wav");
    click(host.find(closer));
    EXPECT_EQ(app.delete_target.peek(), std::nullopt);
    // Once the box is gone the focus must be back on the app's root.
    EXPECT_EQ(host.focused(), host.find(".app"));
  }
  EXPECT_TRUE(app.cutlist.peek().recordings.contains("take.wav")) << "a close deleted the recording";
}

TEST_F(DeleteDialogTest, EnterOnCancelOrCloseNeverConfirmsAndEscapeThereCloses) {
  for (const char* button : {".modal-actions button", ".modal-head .modal-close"}) {
    SCOPED_TRACE(button);
    ask("take.wav");
    // The page turns Enter on a focused button into its click.
    host.key(host.find(button), ui::KeyEvent{.key = "Enter", .code = "Enter", .mods = {}});
    host.settle();
    EXPECT_EQ(app.delete_target.peek(), path("take.wav")) << "Enter reached the box and confirmed";
    // The dialog is still open from the Enter above, so this Escape starts on the same focused
    // button.
    host.key(host.find(button), ui::KeyEvent{.key = "Escape", .code = "Escape", .mods = {}});
    host.settle();
    EXPECT_EQ(app.delete_target.peek(), std::nullopt);
  }
  EXPECT_EQ(app.error.peek(), std::nullopt) << "a trash was tried";
}

}  // namespace
}  // namespace sonivera
