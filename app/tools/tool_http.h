// The HTTPS client of the tool downloads (checksum lists and release files).
// Only https, redirects included: a redirect to plain http would let a
// checksum list and its file be replaced together on the way. An error
// status of the server is a failure. Server certificates are checked against
// the system's CA bundle, and also against the file SONIVERA_RELEASE_CA_FILE
// names when it is set (how tests trust their loopback server). The body is
// pulled in pieces, and the cancel test is asked while the client waits.
//
//   auto response = tool_http_agent().get(url, cancelled);
//   if (!response) return std::move(response).error();
//   std::vector<char> piece(kToolReadBytes);
//   for (;;) {
//     auto n = response->read(piece);  // 0 at the end of the body
//     if (!n) return std::move(n).error();
//     if (*n == 0) break;
//     ...
//   }
//
// Every error is a finished message: "Could not download {url}: {why}"
// (network_error_text), or "cancelled".
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/curl_easy.h"
#include "audio/audio_source.h"
#include "core/error.h"

namespace sonivera {

// The largest piece a read gives, and the most the client holds unread.
inline constexpr size_t kToolReadBytes = 64 * 1024;

// The environment variable naming an extra CA file to trust.
inline constexpr const char* kReleaseCaFileVariable = "SONIVERA_RELEASE_CA_FILE";

// One response whose head has arrived; its body is read piece by piece.
class ToolResponse {
 public:
  ToolResponse(ToolResponse&&) noexcept;
  ToolResponse& operator=(ToolResponse&&) noexcept;
  ~ToolResponse();

  // The value of the first header of that name (any letter case) in the
  // final response, after every redirect.
  std::optional<std::string> header(std::string_view name) const;
  // Up to buffer.size() bytes of the body, waiting for them when none are
  // there; 0 once the body is complete.
  Result<size_t> read(std::span<char> buffer);

 struct Transfer;  // libcurl's side, opaque to callers

 private:
  friend class ToolHttpAgent;
  explicit ToolResponse(std::unique_ptr<Transfer> transfer);
  std::unique_ptr<Transfer> transfer_;
};

class ToolHttpAgent {
 public:
  // Sends a GET and waits for the head of the final response. An empty
  // cancel test never cancels.
  Result<ToolResponse> get(const std::string& url, const CancelCheck& cancelled = {}) const;

 private:
  friend ToolHttpAgent tool_http_agent();
  std::string extra_ca_file_;
};

// A new client, with the extra CA file of the environment at this moment.
ToolHttpAgent tool_http_agent();

// The client's error text, with an explanation added when it concerns a
// certificate (an inspecting proxy is the usual cause).
std::string network_error_text(std::string_view error);

// `why` under "Could not download {url}".
Error download_error(std::string_view url, Error why);

}  // namespace sonivera
