// The bars at the top of every window of the maker's applications: the
// header with the settings button, the agent-connection button and the
// feedback link, and the toolbar under it that holds the application's own
// controls. Both carry the header stylesheet, which also styles the
// settings window.
//
//   ui::component(Header, HeaderProps{.on_settings = open_settings, .on_connect = open_agent_window});
//   ui::component(Toolbar, ToolbarProps{tabs_and_buttons});
#pragma once

#include <optional>
#include <string_view>

#include "ui/node.h"

namespace hearthframe {

// The one stylesheet of the header, the toolbar and the settings window.
// Colours come from the "--hearth-…" variables the application sets on the
// body (and on body.light); the sheet only gives defaults.
std::string_view header_stylesheet();

struct HeaderProps {
  std::optional<ui::Node> settings{};  // replaces the gear button when given
  std::optional<ui::Node> extra{};     // after the feedback link
  ui::Callback<> on_settings{};
  ui::Callback<> on_connect{};  // empty: no agent-connection button
  bool operator==(const HeaderProps&) const = default;
};

// The header bar. It reads the application's display name at every render
// (empty while no identity is set) and keeps no state of its own.
ui::Node Header(const HeaderProps& props);

struct ToolbarProps {
  ui::Node children;
  bool operator==(const ToolbarProps&) const = default;
};

// The stylesheet, then div.hearth-toolbar holding the application's controls.
ui::Node Toolbar(const ToolbarProps& props);

}  // namespace hearthframe
