// The bars at the top of every window of the maker's applications: the
// header with its settings and agent-connection buttons, and the toolbar
// under it that holds the application's own controls.
#pragma once

#include "ui/node.h"

namespace hearthframe {

struct HeaderProps {
  ui::Callback<> on_settings;
  ui::Callback<> on_connect;  // empty: no agent-connection button
  bool operator==(const HeaderProps&) const = default;
};

// For now the header renders nothing.
ui::Node Header(const HeaderProps& props);

struct ToolbarProps {
  ui::Node children;
  bool operator==(const ToolbarProps&) const = default;
};

// div.hearth-toolbar holding the application's controls.
ui::Node Toolbar(const ToolbarProps& props);

}  // namespace hearthframe
