// The one error type of the project and the Result it travels in.
// An error is a finished message plus the causes below it; text() joins them
// as "outer context: cause: cause", which is what users and agents see.
#pragma once

#include <cassert>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace sonivera {

class Error {
 public:
  explicit Error(std::string message) : chain_{std::move(message)} {}

  // A failed system call: the system's description and " (os error N)".
  static Error os(int errnum);
  // The same for the current errno.
  static Error last_os();
  // Work stopped because its caller's cancel check said so: "cancelled".
  static Error cancelled();

  // Wraps this error under a context: the context becomes the outer message.
  Error context(std::string outer) &&;
  Error context(std::string outer) const&;

  // The outermost message alone.
  const std::string& message() const { return chain_.front(); }
  // The outermost message followed by each cause, joined by ": ".
  std::string text() const;
  // The causes, outermost first.
  const std::vector<std::string>& chain() const { return chain_; }
  // The errno of an OS failure at the bottom of the chain, else 0.
  int os_code() const { return os_code_; }
  // Whether the bottom of the chain is cancelled(), told apart from failures.
  bool is_cancelled() const { return cancelled_; }

  bool operator==(const Error&) const = default;

 private:
  std::vector<std::string> chain_;
  int os_code_ = 0;
  bool cancelled_ = false;
};

// A value or an error. Kept small on purpose: construct from either, test with
// ok() or operator bool, then take value() or error().
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : data_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return data_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { assert(ok()); return std::get<0>(data_); }
  const T& value() const& { assert(ok()); return std::get<0>(data_); }
  T&& value() && { assert(ok()); return std::get<0>(std::move(data_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const& { assert(!ok()); return std::get<1>(data_); }
  Error&& error() && { assert(!ok()); return std::get<1>(std::move(data_)); }

  // Adds a context to the error, if there is one.
  Result context(std::string outer) && {
    if (!ok()) return std::move(*this).error().context(std::move(outer));
    return std::move(*this);
  }

 private:
  std::variant<T, Error> data_;
};

// Success or an error.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}

  bool ok() const { return !error_; }
  explicit operator bool() const { return ok(); }
  const Error& error() const& { assert(!ok()); return *error_; }
  Error&& error() && { assert(!ok()); return std::move(*error_); }

  Result context(std::string outer) && {
    if (error_) return std::move(*error_).context(std::move(outer));
    return {};
  }

 private:
  std::optional<Error> error_;
};

using Status = Result<void>;

// The text of a path as shown in messages and used as a key.
std::string path_text(const std::filesystem::path& path);
// The same as valid UTF-8, bytes that are not replaced by U+FFFD: a path in
// JSON, which holds text only.
std::string path_utf8(const std::filesystem::path& path);

}  // namespace sonivera
