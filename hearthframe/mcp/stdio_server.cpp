#include "hearthframe/mcp/stdio_server.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <string_view>

#include "core/file_descriptor.h"
#include "core/text.h"

namespace hearthframe::mcp {
namespace {

constexpr size_t kReadSize = 8192;

// The whole line goes out in one write so that a reader never sees half a
// message; errors are dropped, as the protocol has no one to tell.
void write_line(int fd, const sonivera::json::Value& message) {
  std::string text = json_text(message);
  text += '\n';
  (void)sonivera::write_all(fd, text);
}

// False when the loop must end.
bool handle_line(std::string_view line, int output, const McpServer& server, const ToolHandler& handler) {
  if (!sonivera::is_valid_utf8(line)) return false;
  HandledMessage handled = handle_message(server, line);
  if (const auto* reply = std::get_if<Reply>(&handled)) {
    write_line(output, reply->message);
  } else if (const auto* call = std::get_if<ToolCall>(&handled)) {
    write_line(output, tool_result(call->id, handler(call->name, call->arguments)));
  }
  return true;
}

}  // namespace

void serve_descriptors(int input, int output, const McpServer& server, const ToolHandler& handler) {
  std::string buffer;
  size_t start = 0;    // first byte of the line being gathered
  size_t scanned = 0;  // bytes already known to hold no line feed
  char chunk[kReadSize];
  for (;;) {
    const size_t feed = buffer.find('\n', scanned);
    if (feed != std::string::npos) {
      std::string_view line(buffer.data() + start, feed - start);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      start = scanned = feed + 1;
      if (!handle_line(line, output, server, handler)) return;
      continue;
    }
    buffer.erase(0, start);
    start = 0;
    scanned = buffer.size();
    const ssize_t n = ::read(input, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return;
    if (n == 0) {
      // A last line without its line feed still counts.
      if (!buffer.empty()) handle_line(buffer, output, server, handler);
      return;
    }
    buffer.append(chunk, static_cast<size_t>(n));
  }
}

void serve_stdio(const McpServer& server, const ToolHandler& handler) {
  std::signal(SIGPIPE, SIG_IGN);
  serve_descriptors(STDIN_FILENO, STDOUT_FILENO, server, handler);
}

void write_message(const sonivera::json::Value& message) { write_line(STDOUT_FILENO, message); }

}  // namespace hearthframe::mcp
