// The window that tells the user how to register this program as the MCP
// server of an outside agent: the desktop agent's configuration entry, the
// command lines of two command-line agents, each with a copy button, and an
// example request to try. The application's agent dialog mounts it while it
// is open and unmounts it on `on_close`, which the backdrop, the "×" button
// and the Escape key call.
//
//   ui::component(ConnectWindow, ConnectWindowProps{.intro = "Ask Claude to …", .prompt = "“…”",
//                                                   .on_close = close_dialog});
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ui/node.h"

namespace hearthframe {

struct ConnectWindowProps {
  std::optional<ui::Node> extra{};  // right after the intro paragraph
  std::string intro{};              // the first paragraph: what the agent can do here
  std::string prompt{};             // example requests, shown in the last step after "Ask: "
  std::optional<std::string> note{};  // opens the closing note
  ui::Callback<> on_close{};
  bool operator==(const ConnectWindowProps&) const = default;
};

// Reads the identity and the running program's snippets at every render.
ui::Node ConnectWindow(const ConnectWindowProps& props);

struct SnippetProps {
  std::string code;
  bool operator==(const SnippetProps&) const = default;
};

// A code block with a copy button, which reads "Copied ✓" from its first
// click on for as long as the block is shown.
ui::Node Snippet(const SnippetProps& props);

// The page script that puts `code` on the clipboard: the clipboard
// interface, else a selected text area and the copy command. The code goes
// in as a JSON string literal, so quotes and backslashes arrive unchanged.
std::string copy_script(std::string_view code);

// The stylesheet of the library's modal windows (backdrop, window, head,
// body, hints, close button).
std::string_view modal_stylesheet();

}  // namespace hearthframe
