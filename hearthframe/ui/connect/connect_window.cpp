/*
 * Builds a modal window from a title bar, four numbered steps and a closing note, and handles its
 * copy and open-file clicks. ConnectWindow gathers the identity and the command texts, wraps each
 * command text in a Snippet component and lays everything over a backdrop. Snippet turns its text
 * into a page script through copy_script and runs it on a click. State lives in signals: one in
 * each snippet for its button label, and one in the window for the last failure to open the config
 * file.
 */
#include "hearthframe/ui/connect/connect_window.h"

#include <utility>

#include "core/json_writer.h"
#include "core/text.h"
#include "hearthframe/http/http.h"
#include "hearthframe/mcp/agent_config.h"
#include "hearthframe/mcp/connect_snippets.h"
#include "hearthframe/ui/escape/escape.h"
#include "ui/runtime.h"

namespace hearthframe {
namespace {

// The window's height limit follows from the backdrop's padding: 24px above and 24px below make
// the 48px taken off 100vh, so a long window scrolls inside itself instead of running off the
// screen.
constexpr std::string_view kModalStylesheet = R"css(
.hearth-modal-backdrop {
  position: fixed; inset: 0; z-index: 1000; box-sizing: border-box; padding: 24px;
  display: flex; align-items: center; justify-content: center; background: rgba(0, 0, 0, 0.5);
}
.hearth-modal-window {
  position: relative; box-sizing: border-box; width: 100%; max-width: 480px; max-height: calc(100vh - 48px);
  overflow-y: auto; background: var(--hearth-bar, #1a1d24); color: var(--hearth-text, #e6e8ec);
  border: 1px solid var(--hearth-line, #2a2f3a); border-radius: 12px; box-shadow: 0 16px 48px rgba(0, 0, 0, 0.4);
  font: 13.5px/1.5 system-ui, sans-serif;
}
.hearth-modal-head { display: flex; align-items: center; justify-content: space-between; gap: 12px; padding: 16px 18px 0; }
.hearth-modal-head h2 { margin: 0; font-size: 17px; font-weight: 700; }
.hearth-modal-body { padding: 10px 18px 18px; }
.hearth-modal-body p { margin: 0 0 10px; }
.hearth-modal-hint { color: var(--hearth-muted, #8a909c); font-size: 12.5px; }
.hearth-modal-close {
  border: 0; background: transparent; padding: 0 4px; font-size: 22px; line-height: 1;
  color: var(--hearth-muted, #8a909c); cursor: pointer;
}
.hearth-modal-close:hover { color: var(--hearth-text, #e6e8ec); }
)css";

// The file line's "Open config file" stays in the text after the file's
// name rather than taking the copy buttons' corner, which the window's own
// close button holds.
constexpr std::string_view kConnectStylesheet = R"css(
.hearth-connect-window { max-width: 620px; }
.hearth-connect-step { margin-top: 14px; }
.hearth-connect-step h3 { margin: 0 0 4px; font-size: 13.5px; font-weight: 700; }
.hearth-connect-num {
  display: inline-flex; align-items: center; justify-content: center; width: 18px; height: 18px; margin-right: 6px;
  border-radius: 50%; background: var(--hearth-accent, #6ea8fe); color: var(--hearth-bar, #1a1d24);
  font-size: 11px; vertical-align: 1px;
}
.hearth-connect-snippet { position: relative; margin: 6px 0; }
.hearth-connect-snippet pre {
  margin: 0; padding: 10px 70px 10px 10px; overflow-x: auto; border: 1px solid var(--hearth-line, #2a2f3a);
  border-radius: 6px; background: rgba(127, 127, 127, 0.08); font: 12px ui-monospace, monospace;
  white-space: pre-wrap; word-break: break-all;
}
.hearth-connect-copy {
  position: absolute; top: 6px; right: 6px; padding: 2px 8px; border: 1px solid var(--hearth-line, #2a2f3a);
  border-radius: 5px; background: var(--hearth-bar, #1a1d24); color: var(--hearth-text, #e6e8ec);
  font: 11.5px system-ui, sans-serif; cursor: pointer;
}
.hearth-modal-hint > .hearth-connect-copy { position: static; margin-left: 2px; }
.hearth-connect-window code { font: 12px ui-monospace, monospace; }
.hearth-connect-note { margin-top: 14px; }
)css";

constexpr const char* kBrowserAddress = "https://claude.ai";

// Forwards its arguments to children unchanged, so text and nodes can be mixed in one paragraph,
// as in hint("text", code("name"), "more text").
ui::Node hint(auto&&... content) { return ui::el("p").cls("hearth-modal-hint").children(std::forward<decltype(content)>(content)...); }

ui::Node code(std::string text) { return ui::el("code").children(std::move(text)); }

// Mounted as a component rather than called as a function, so that each block has its own `copied`
// signal and one click relabels one button.
ui::Node snippet(std::string text) { return ui::component(Snippet, SnippetProps{std::move(text)}); }

ui::Node step(const char* number, std::string heading, ui::Node content) {
  return ui::div().cls("hearth-connect-step").children(
      ui::el("h3").children(ui::span().cls("hearth-connect-num").children(number), std::move(heading)),
      std::move(content));
}

// open_config_click: the window stays either way.
void open_config_click(ui::Signal<std::optional<std::string>> config_error) {
  // A success stores nullopt, which clears the message of an earlier failed attempt; a failure
  // replaces it with the new text.
  auto opened = mcp::open_agent_config();
  config_error.set(opened ? std::nullopt : std::optional<std::string>(opened.error().text()));
}

}  // namespace

std::string copy_script(std::string_view code) {
  // The outer braces give t and fallback block scope, so a second click can declare both names
  // again without a clash. For the code a"b the script starts {const t="a\"b"; and t holds the
  // original three characters.
  std::string js = "{const t=";
  sonivera::json::append_quoted(js, sonivera::utf8_lossy(code));
  // The fallback runs in two cases: the page has no navigator.clipboard, or writeText returns a
  // promise that is rejected. The text area has to be in the document before select() and
  // execCommand, and is removed straight afterwards.
  js +=
      ";const fallback=()=>{const a=document.createElement('textarea');a.value=t;document.body.appendChild(a);"
      "a.select();document.execCommand('copy');a.remove();};if(navigator.clipboard){navigator.clipboard."
      "writeText(t).catch(fallback);}else{fallback();}}";
  return js;
}

std::string_view modal_stylesheet() { return kModalStylesheet; }

ui::Node Snippet(const SnippetProps& props) {
  ui::Signal<bool> copied = ui::use_signal(false);
  // The handler owns a script built during this render, so a click copies the same code that the
  // pre element shows.
  return ui::div().cls("hearth-connect-snippet").children(
      ui::el("pre").children(props.code),
      ui::button()
          .cls("hearth-connect-copy")
          .on_click([copied, js = copy_script(props.code)](const ui::MouseEvent&) {  // copy_to_clipboard
            ui::run_script(js);
            copied.set(true);
          })
          .children(copied.read() ? "Copied ✓" : "Copy"));
}

ui::Node ConnectWindow(const ConnectWindowProps& props) {
  // Without an identity both strings stay empty and the window still renders, so the pointer is
  // never followed when null.
  const AppIdentity* identity = app_identity();
  const std::string id = identity ? identity->id : std::string();
  const std::string name = identity ? identity->name : std::string();
  mcp::ConnectSnippets snippets = mcp::snippets_for_current_exe(id);
  // This hook and use_escape run unconditionally on every render, ahead of any branch; keep them
  // there so their order stays the same between renders.
  ui::Signal<std::optional<std::string>> config_error = ui::use_signal<std::optional<std::string>>();
  use_escape(props.on_close);

  // The callback is copied into the closure because props is only a reference and the click comes
  // after the render has returned. The backdrop and the "×" button share this handler.
  auto close = [on_close = props.on_close](const ui::MouseEvent&) { on_close(); };  // connect_close_click
  auto head = ui::div().cls("hearth-modal-head").children(
      ui::el("h2").children("Use " + name + " from Claude or Codex"),
      ui::button().cls("hearth-modal-close").title("Close").on_click(close).children("×"));

  // Stays empty until an attempt to open the config file fails; the first step then ends with the
  // error text, and otherwise with an empty node.
  std::optional<ui::Node> error_line;
  if (const auto& error = config_error.read()) error_line = hint(*error);
  // Moves only the json member out of snippets. The other members are separate strings and remain
  // readable below, but json must not be read again after this.
  auto desktop = ui::fragment({
      hint("Open Claude’s config file, paste this in and save, then quit Claude completely and open it again. " + name +
               " then shows under Connectors. If the file already has an ",
           code("mcpServers"), " section, add just the ", code(id), " entry to it."),
      snippet(std::move(snippets.json)),
      hint("The file: " + snippets.config_path + " ",
           ui::button()
               .cls("hearth-connect-copy")
               .on_click([config_error](const ui::MouseEvent&) { open_config_click(config_error); })
               .children("Open config file")),
      error_line ? std::move(*error_line) : ui::Node(),
  });
  auto code_tab = ui::fragment({
      hint("Run this once in a terminal. It connects the claude command and the Code tab, not the Chat side above. If it "
           "says the server already exists, it is already connected there."),
      snippet(std::move(snippets.claude)),
  });
  auto codex = ui::fragment({hint("Run this once in a terminal:"), snippet(std::move(snippets.codex))});
  // An optional note gets one space after it, so it runs into the fixed sentence; without a note
  // the paragraph starts directly with that sentence.
  auto note = ui::el("p").cls("hearth-modal-hint hearth-connect-note").children(
      (props.note ? *props.note + " " : std::string()) + "Claude in the browser (" + kBrowserAddress +
          ") can’t use this: it only connects to servers on the internet, and " + name +
          " runs on your computer. Any other app that speaks MCP can, with the same command: ",
      code(snippets.exe + " mcp"));

  auto body = ui::div().cls("hearth-modal-body").children(
      ui::el("p").children(props.intro), props.extra,
      step("1", "Claude Desktop – Chat", std::move(desktop)),
      step("2", "Claude Code – terminal and the desktop app’s Code tab", std::move(code_tab)),
      step("3", "Codex", std::move(codex)), step("4", "Try it", hint("Ask: " + props.prompt)), std::move(note));
  // The empty handler is there for its stop flag: it keeps clicks inside the window from reaching
  // the backdrop, whose handler closes it. Without it, pressing a copy button or selecting text
  // would close the window.
  auto window = ui::div()
                    .cls("hearth-modal-window hearth-connect-window")
                    .on_click([](const ui::MouseEvent&) {}, ui::ListenFlags{.stop = true})
                    .children(std::move(head), std::move(body));
  // The second sheet must follow the first: .hearth-modal-window and .hearth-connect-window have
  // equal specificity, so the later max-width of 620px wins over 480px.
  return ui::fragment({
      ui::style_element(std::string(kModalStylesheet)),
      ui::style_element(std::string(kConnectStylesheet)),
      ui::div().cls("hearth-modal-backdrop").on_click(close).children(std::move(window)),
  });
}

}  // namespace hearthframe
