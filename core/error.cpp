/*
 * Keeps an error as a list of messages, outermost first, with the errno and the cancelled mark
 * beside it, so added context leaves both intact.
 */
#include "core/error.h"

#include <cerrno>
#include <cstring>

#include "core/text.h"

namespace sonivera {

Error Error::os(int errnum) {
  char buffer[256];
  // GNU strerror_r returns the text, which may or may not be in the buffer.
  const char* text = strerror_r(errnum, buffer, sizeof buffer);
  Error error(std::string(text) + " (os error " + std::to_string(errnum) + ")");
  error.os_code_ = errnum;
  return error;
}

Error Error::last_os() { return os(errno); }

Error Error::cancelled() {
  Error error("cancelled");
  error.cancelled_ = true;
  return error;
}

Error Error::context(std::string outer) && {
  // Goes in front, so "denied" wrapped in "open a" reads "open a: denied".
  chain_.insert(chain_.begin(), std::move(outer));
  return std::move(*this);
}

Error Error::context(std::string outer) const& {
  Error copy = *this;
  // The move picks the && overload; a plain copy.context() would call this same function again
  // without end.
  return std::move(copy).context(std::move(outer));
}

std::string Error::text() const {
  std::string out;
  for (const auto& part : chain_) {
    if (!out.empty()) out += ": ";
    out += part;
  }
  return out;
}

std::string path_text(const std::filesystem::path& path) { return path.string(); }
std::string path_utf8(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

}  // namespace sonivera
