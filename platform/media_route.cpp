/*
 * Works out which bytes of a resource answer a request and returns a response whose body is pulled
 * later through a read callback. MemoryMedia looks up the path, lets answer_range turn the Range
 * header into a status, offset and length, and hands out a reader that shares ownership of the
 * stored bytes. The reader takes positions in the whole resource, so its caller starts at the
 * offset and stops after the length.
 */
#include "platform/media_route.h"

#include <strings.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>

namespace platform {
namespace {

std::optional<uint64_t> parse_u64(std::string_view s) {
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Parsing stops at the first non-digit, so the end test rejects "12x"; a number too large for 64
  // bits sets the error code.
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Reads from bytes held in memory.
auto memory_reader(std::shared_ptr<const std::string> bytes) {
  return [bytes = std::move(bytes)](uint64_t pos, char* out, size_t n) -> sonivera::Result<size_t> {
    if (pos >= bytes->size()) return size_t{0};
    size_t take = std::min<uint64_t>(n, bytes->size() - pos);
    std::memcpy(out, bytes->data() + pos, take);
    return take;
  };
}

}  // namespace

RangeAnswer answer_range(std::optional<std::string_view> header, uint64_t size) {
  RangeAnswer whole{200, 0, size};
  if (!header) return whole;
  std::string_view h = trim(*header);
  if (h.substr(0, 6) != "bytes=") return whole;
  h = trim(h.substr(6));
  // Several ranges would need a multipart answer; the whole file serves too.
  if (h.find(',') != std::string_view::npos) return whole;
  size_t dash = h.find('-');
  if (dash == std::string_view::npos) return whole;
  std::string_view first = trim(h.substr(0, dash)), last = trim(h.substr(dash + 1));
  RangeAnswer beyond{416, 0, 0};
  if (first.empty()) {
    auto n = parse_u64(last);
    if (!n) return whole;
    if (*n == 0 || size == 0) return beyond;
    // A suffix range counts from the end: "-500" of 2000 bytes gives offset 1500 and length 500,
    // and "-5000" is cut to all 2000.
    uint64_t len = std::min(*n, size);
    return {206, size - len, len};
  }
  auto a = parse_u64(first);
  if (!a) return whole;
  std::optional<uint64_t> b;
  if (!last.empty()) {
    b = parse_u64(last);
    if (!b || *b < *a) return whole;
  }
  if (*a >= size) return beyond;
  // The end is inclusive: "5-9" of 100 bytes sends 5, and "90-200" stops at 99 and sends 10. An
  // empty resource has already returned 416, so size - 1 cannot wrap.
  uint64_t end = b ? std::min(*b, size - 1) : size - 1;
  return {206, *a, end - *a + 1};
}

std::string content_range(const MediaResponse& r) {
  if (r.status == 206)
    return "bytes " + std::to_string(r.offset) + "-" + std::to_string(r.offset + r.length - 1) + "/" +
           std::to_string(r.total);
  if (r.status == 416) return "bytes */" + std::to_string(r.total);
  return {};
}

void MemoryMedia::add(std::string name, std::string content_type, std::string bytes) {
  std::lock_guard lock(mutex_);
  items_[std::move(name)] = {std::move(content_type), std::make_shared<const std::string>(std::move(bytes))};
}

MediaResponse MemoryMedia::answer(const MediaRequest& request) {
  Item item;
  {
    // The lock covers only the lookup and the copy of the item; bytes replaced by a later add stay
    // alive for the readers that hold them.
    std::lock_guard lock(mutex_);
    auto it = items_.find(request.path);
    if (it == items_.end()) return MediaResponse{404, "text/plain", 0, 0, 0, nullptr, std::nullopt};
    item = it->second;
  }
  auto range = answer_range(request.range, item.bytes->size());
  MediaResponse r;
  r.status = range.status;
  r.content_type = item.content_type;
  r.total = item.bytes->size();
  r.offset = range.offset;
  r.length = range.length;
  r.read = memory_reader(item.bytes);
  return r;
}

MediaResponse exact_media_response(int status, std::vector<std::pair<std::string, std::string>> headers,
                                   std::string body) {
  MediaResponse r;
  r.status = status;
  r.content_type.clear();
  for (const auto& [name, value] : headers)
    if (strcasecmp(name.c_str(), "Content-Type") == 0) r.content_type = value;
  r.headers = std::move(headers);
  // The size is taken before the body is moved into the reader below.
  r.total = r.length = body.size();
  r.read = memory_reader(std::make_shared<const std::string>(std::move(body)));
  return r;
}

}  // namespace platform
