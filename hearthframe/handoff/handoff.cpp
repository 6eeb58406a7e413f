#include "hearthframe/handoff/handoff.h"

#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <mutex>
#include <string>
#include <system_error>

#include "core/atomic_file.h"
#include "core/json_reader.h"
#include "core/json_writer.h"
#include "core/text.h"
#include "hearthframe/clock/wall_clock.h"
#include "platform/folders/folders.h"

namespace hearthframe {

namespace json = sonivera::json;
using sonivera::Error;
using sonivera::path_text;

namespace {

constexpr std::string_view kNoSettingsFolder = "This computer has no settings folder to hand it over through";
constexpr uint64_t kFreshSecs = 3600;

// ".{file name}.{pid}.tmp": one name per process, so writers in two
// processes never share a temporary; this lock keeps two threads of ours
// from sharing one.
std::mutex& write_lock() {
  static std::mutex lock;
  return lock;
}

std::string temp_name(const std::filesystem::path& path) {
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, static_cast<long>(::getpid())).ptr;
  return "." + path.filename().string() + "." + std::string(digits, end) + ".tmp";
}

}  // namespace

bool is_plain_name(std::string_view name) {
  constexpr std::string_view kSeparators("/\\:\0", 4);
  return !name.empty() && name != "." && name != ".." && name.find_first_of(kSeparators) == std::string_view::npos;
}

std::optional<std::filesystem::path> handoff_path(std::string_view app, std::string_view kind) {
  if (!is_plain_name(app) || !is_plain_name(kind)) return std::nullopt;
  auto roaming = platform::roaming_data_folder();
  if (!roaming) return std::nullopt;
  return *roaming / "quillfen" / "handoff" / (std::string(app) + "-" + std::string(kind) + ".json");
}

sonivera::Result<std::filesystem::path> write_handoff(std::string_view app, std::string_view kind,
                                                      std::string_view from, json::Value payload) {
  auto path = handoff_path(app, kind);
  if (!path) return Error(std::string(kNoSettingsFolder));
  const std::filesystem::path folder = path->parent_path();
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return Error::os(error.value()).context("Couldn't create " + path_text(folder));

  if (payload.is_object()) {
    payload.as_object().set("from", from);
    payload.as_object().set("at", unix_now());
  }
  const std::string text = json::write(payload, json::Style::Pretty, json::KeyOrder::ByKey);

  std::lock_guard hold(write_lock());
  auto written = sonivera::replace_file(*path, folder / temp_name(*path), text);
  if (!written) return std::move(written).error().context("Couldn't write " + path_text(*path));
  return std::move(*path);
}

std::optional<json::Value> take_handoff(std::string_view app, std::string_view kind) {
  const auto path = handoff_path(app, kind);
  if (!path) return std::nullopt;
  auto text = sonivera::read_file(*path);
  if (!text || !sonivera::is_valid_utf8(*text)) return std::nullopt;
  // Deleted before it is parsed: a request that turns out stale or broken
  // is not looked at again.
  std::error_code ignored;
  std::filesystem::remove(*path, ignored);

  auto value = json::parse(*text, json::Reader::kMaxDepth);
  if (!value) return std::nullopt;
  // Only an unsigned integer as written: no sign, fraction or exponent.
  const json::Value* at = value->find("at");
  if (!at || !at->is_number() || at->as_number().kind != json::Number::Kind::U64) return std::nullopt;

  const int64_t now = wall_clock_secs();
  // A clock before 1970 gives no age, and the request counts as fresh.
  if (now >= 0) {
    const uint64_t stamp = at->as_number().u;
    const uint64_t secs = static_cast<uint64_t>(now);
    const uint64_t age = secs > stamp ? secs - stamp : 0;
    if (age > kFreshSecs) return std::nullopt;
  }
  return std::move(*value);
}

}  // namespace hearthframe
