/*
 * Builds the modal that asks before a recording goes to the Trash, for the path in
 * App.delete_target. The ×, Cancel and a click on the backdrop share one close handler, while the
 * danger button has the confirming one and key presses on the box have their own. Nothing is
 * deleted or closed in this code itself; each action goes through a handler that is given the App.
 */
#include "app/views/dialogs/delete_dialog.h"

#include <utility>

#include "app/state.h"
#include "app/views/handlers/handlers.h"
#include "core/recording_files.h"

namespace sonivera {
namespace {

constexpr const char* kTrashText = "The file goes to the system Trash, so you can still restore it from there.";
constexpr const char* kSplitsText = " Its splits and titles in Sonivera are removed.";
constexpr const char* kExportsText = " Tracks you already exported are not touched.";

// False both for a recording without an entry and for an entry without splits.
bool has_splits(const Cutlist& cutlist, const std::string& name) {
  const auto found = cutlist.recordings.find(name);
  return found != cutlist.recordings.end() && !found->second.splits.empty();
}

}  // namespace

ui::Node DeleteDialog() {
  const App app = ui::use_context<App>();
  const auto& target = app.delete_target.read();
  if (!target) return {};
  const std::string name = file_name_string(*target);
  const bool splits = has_splits(app.cutlist.read(), name);

  auto head = ui::div().cls("modal-head").children(
      ui::el("h2").children("Move to the Trash?"),
      attach(attach(ui::button().cls("modal-close").title("Close").children("×"), delete_close(app)),
             delete_button_keydown(app)));
  auto actions = ui::div().cls("modal-actions").children(
      attach(attach(ui::button().children("Cancel", ui::el("kbd").children("Esc")), delete_close(app)),
             delete_button_keydown(app)),
      attach(ui::button().cls("danger").children("Move to Trash", ui::el("kbd").children("Enter")),
             confirm_delete_click(app)));
  // The sentence about removed splits is put in only when there are some to lose.
  auto body = ui::div().cls("modal-body").children(
      ui::el("p").cls("delete-name").children(name),
      ui::el("p").cls("dim").children(std::string(kTrashText) + (splits ? kSplitsText : "") + kExportsText),
      std::move(actions));
  // A div takes no focus without a tabindex, and key presses would then not reach the box.
  auto box = ui::div()
                 .cls("modal")
                 .attr("tabindex", "0")
                 .on_mounted(focus_on_mount_handler())
                 .children(std::move(head), std::move(body));
  // The box lies inside the backdrop, so without this a click in the box would bubble up and close
  // the dialog.
  box = attach(std::move(box), stop_click_propagation());
  box = attach(std::move(box), delete_keydown(app));
  return attach(ui::div().cls("modal-backdrop").children(std::move(box)), delete_close(app));
}

}  // namespace sonivera
