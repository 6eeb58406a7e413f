// The web view's "/media/…" route: the page asks for a file by a path under
// /media/ (with or without a byte range) and a handler answers it on a
// thread of its own, never on the UI thread. The loopback media server
// supplies the real handler; MemoryMedia serves bytes held in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"

namespace platform {

struct MediaRequest {
  std::string path;                  // what follows "/media/"
  std::optional<std::string> range;  // the Range header, when given
};

struct MediaResponse {
  int status = 200;  // 200, 206, 404, 416, 500
  std::string content_type = "application/octet-stream";
  uint64_t total = 0;   // size of the whole resource
  uint64_t offset = 0;  // first byte sent
  uint64_t length = 0;  // bytes sent
  // Reads up to `size` bytes at `position` of the resource into `out`; 0 at
  // the end. Called on the request's thread.
  std::function<sonivera::Result<size_t>(uint64_t position, char* out, size_t size)> read;
  // When set, the answer carries exactly these headers (none when empty), in
  // this order, in place of those made of the fields above.
  std::optional<std::vector<std::pair<std::string, std::string>>> headers;
};

// An answer with exactly this status, these headers in order and this body.
MediaResponse exact_media_response(int status, std::vector<std::pair<std::string, std::string>> headers,
                                   std::string body);

class MediaHandler {
 public:
  virtual ~MediaHandler() = default;
  // Called on a thread of the request; may block.
  virtual MediaResponse answer(const MediaRequest& request) = 0;
};

// Test seam: while set, the window starts no thread for a "/media/…"
// request, as when the system has none left to give.
void refuse_media_threads(bool refuse);

// What to send of a resource of `size` bytes for a Range header: 200 with
// everything when there is no usable single range, 206 with the range, 416
// when it lies beyond the end.
struct RangeAnswer {
  int status = 200;
  uint64_t offset = 0;
  uint64_t length = 0;
  bool operator==(const RangeAnswer&) const = default;
};
RangeAnswer answer_range(std::optional<std::string_view> header, uint64_t size);

// The Content-Range header of an answer ("bytes 5-9/100", "bytes */100"),
// empty for a 200.
std::string content_range(const MediaResponse& response);

// Serves named byte strings from memory (tests and small assets).
class MemoryMedia final : public MediaHandler {
 public:
  void add(std::string name, std::string content_type, std::string bytes);
  MediaResponse answer(const MediaRequest& request) override;

 private:
  struct Item {
    std::string content_type;
    std::shared_ptr<const std::string> bytes;
  };
  std::mutex mutex_;
  std::map<std::string, Item, std::less<>> items_;
};

}  // namespace platform
