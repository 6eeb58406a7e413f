#include "app/views/export/title_editor.h"

#include <utility>

#include "app/state.h"
#include "app/views/handlers/handlers.h"
#include "core/json_value.h"

namespace sonivera {

ui::Node TitleEditor(const TitleEditorProps& p) {
  const App app = ui::use_context<App>();
  const auto typed_title = ui::use_signal(p.title);
  const auto finished = ui::use_signal(false);
  const auto suggestion = ui::use_signal(p.suggestion);
  const TitleEditorState editor{p.index, p.count, typed_title, suggestion, finished};
  const std::string placeholder = p.suggestion.empty() ? std::string("Title") : p.suggestion + " (Tab to accept)";
  // Peeked, not read: a render on every key would send each typed value
  // back to the field, where it can overwrite keys typed meanwhile.
  auto field = ui::input()
                   .cls("title-input")
                   .prop("value", json::Value(typed_title.peek()))
                   .attr("placeholder", placeholder)
                   .on_mounted(focus_on_mount_handler());
  field = attach(std::move(field), title_input(editor));
  field = attach(std::move(field), stop_click_propagation());
  field = attach(std::move(field), title_keydown(app, editor));
  return attach(std::move(field), title_blur(app, editor));
}

}  // namespace sonivera
