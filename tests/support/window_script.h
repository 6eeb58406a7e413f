// Talking to a real window's page from a test: a script's answer, the page
// as HTML, a command (xdotool) run while the window's loop keeps turning,
// since the window must answer what the command does, real clicks, and a
// wait for what the loop brings about.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "core/error.h"
#include "core/json_value.h"
#include "core/json_writer.h"
#include "platform/web_window.h"
#include "support/command.h"
#include "support/eventually.h"
#include "ui/runtime.h"

namespace sonivera::testing {

namespace detail {
// Sends the script when the task starts, after the flush a state change
// scheduled before it.
inline ui::Task<void> store_answer(std::string js, std::optional<Result<json::Value>>* out) {
  out->emplace(co_await ui::eval(std::move(js)));
}
}  // namespace detail

// Runs the loop until the page answered: every message sent before is applied.
inline Result<json::Value> eval_in(platform::WebWindow& window, const std::string& js) {
  std::optional<Result<json::Value>> out;
  window.runtime().with([&] { ui::spawn(detail::store_answer(js, &out)); });
  window.wake();
  if (!window.run_until([&] { return out.has_value(); }, std::chrono::seconds(20)))
    return Error("the page did not answer");
  return std::move(*out);
}

inline std::string page_html_of(platform::WebWindow& window) {
  auto html = eval_in(window, "return window.__sv.html();");
  if (!html || !html->is_string()) return "<no answer>";
  return html->as_string();
}

// The script's answer as text: a string as it is, another value as JSON,
// "<why>" when the script failed.
inline std::string answer_text(platform::WebWindow& window, const std::string& js) {
  auto answer = eval_in(window, js);
  if (!answer) return "<" + answer.error().text() + ">";
  return answer->is_string() ? answer->as_string() : json::write(*answer);
}

// "x y": the middle of the element the JavaScript expression gives, in the
// window.
inline std::string middle_of_element(platform::WebWindow& window, const std::string& element) {
  return answer_text(window, "const r = (" + element +
                                 ").getBoundingClientRect(); return Math.round(r.x + r.width / 2) + ' ' + "
                                 "Math.round(r.y + r.height / 2);");
}

// ... of the first element the selector finds.
inline std::string middle_of(platform::WebWindow& window, const std::string& selector) {
  return middle_of_element(window, "document.querySelector('" + selector + "')");
}

// The command's exit status (std::system's); the loop turns until it ends.
// A command that waits for a window (xdotool's --sync) is stopped after a
// minute, so that a window that never comes fails the test instead of
// hanging it.
inline int run_beside(platform::WebWindow& window, const std::string& command) {
  std::atomic<bool> done = false;
  int status = -1;
  const std::string bounded = "timeout 60 sh -c " + shell_quote(command);
  std::thread worker([&] {
    status = std::system(bounded.c_str());
    done = true;
  });
  window.run_until([&] { return done.load(); }, std::chrono::seconds(90));
  worker.join();
  return status;
}

// The window's title as the X server has it ("<none>" when xdotool fails).
inline std::string x_window_name(const platform::WebWindow& window) {
  auto out = run_command({"xdotool", "getwindowname", std::to_string(window.native_id())});
  if (!out) return "<none>";
  if (!out->empty() && out->back() == '\n') out->pop_back();
  return *out;
}

// Waits for a condition that the window's loop brings about (a page's
// answer, an X property): the loop turns between two looks.
template <class F>
bool eventually_in(platform::WebWindow& window, F done) {
  return eventually(done, [&] { window.run_until([] { return false; }, std::chrono::milliseconds(20)); });
}

// Runs the loop until the script answers true.
inline bool page_becomes(platform::WebWindow& window, const std::string& js) {
  return eventually_in(window, [&] { return answer_text(window, js) == "true"; });
}

// A new title reaches the server once the loop has sent it on.
inline bool x_window_name_becomes(platform::WebWindow& window, const std::string& title) {
  return eventually_in(window, [&] { return x_window_name(window) == title; });
}

// Moves the pointer through the X server to "x y" in the window and returns
// once the page has seen it there. The move goes by a point beside it, so
// that it always makes the page a new pointer event. A tooltip that GTK
// shows for an element the pointer rested on can lie over the new place;
// what the pointer does there goes to the tooltip, not to the page, until
// GTK has hidden it, which the page's pointer event at the place tells.
inline bool point_at(platform::WebWindow& window, const std::string& at) {
  const std::string seen = answer_text(
      window,
      "if (window.__testPointer === undefined) { window.__testPointer = {n: 0, at: ''}; "
      "for (const type of ['mouseover', 'mousemove']) document.addEventListener(type, (e) => { "
      "window.__testPointer.n++; window.__testPointer.at = e.clientX + ' ' + e.clientY; }, true); } "
      "return window.__testPointer.n;");
  const auto space = at.find(' ');
  if (space == std::string::npos) return false;
  const std::string beside = at.substr(0, space) + " " + std::to_string(std::atoi(at.c_str() + space + 1) + 1);
  const std::string window_id = std::to_string(window.native_id());
  if (run_beside(window, "xdotool mousemove --window " + window_id + " " + beside + " mousemove --window " +
                             window_id + " " + at) != 0)
    return false;
  return page_becomes(window, "return window.__testPointer.n > " + seen + " && window.__testPointer.at === '" + at + "';");
}

// A real click through the X server at the middle of the element the
// selector finds (or near its top left corner); true once the page has seen
// it, so that what it did has reached the runtime.
inline bool real_click(platform::WebWindow& window, const std::string& selector, bool corner = false) {
  const std::string seen = answer_text(
      window,
      "if (window.__testClicks === undefined) { window.__testClicks = 0; "
      "document.addEventListener('click', () => window.__testClicks++, true); } return window.__testClicks;");
  const std::string at =
      corner ? answer_text(window, "const r = document.querySelector('" + selector +
                                       "').getBoundingClientRect(); return Math.round(r.x + 8) + ' ' + "
                                       "Math.round(r.y + 8);")
             : middle_of(window, selector);
  if (!point_at(window, at) || run_beside(window, "xdotool click 1") != 0) return false;
  return page_becomes(window, "return window.__testClicks > " + seen + ";");
}

}  // namespace sonivera::testing
