#include "hearthframe/telemetry/telemetry_sender.h"

#include <atomic>
#include <chrono>

#include "core/atomic_file.h"
#include "core/build_target.h"
#include "core/json_writer.h"
#include "core/saturate.h"
#include "core/text.h"
#include "hearthframe/clock/wall_clock.h"
#include "hearthframe/http/http.h"
#include "hearthframe/http/maker_site.h"
#include "hearthframe/telemetry/usage_events.h"
#include "ui/async_lock.h"
#include "ui/runtime.h"

namespace hearthframe::telemetry {
namespace json = sonivera::json;
namespace {

using namespace std::chrono_literals;

constexpr size_t kBatchLines = 200;
constexpr size_t kBatchBytes = 4'000;
constexpr int kBatchesPerCycle = 10;
constexpr uint64_t kLineLifetimeSecs = 7 * 24 * 3600;

// The run's first sender records the start; a banner strip mounted again
// does not.
std::atomic<bool> g_start_recorded{false};

// At most one batch of this process between its read and its drop, so that
// two senders never send the same lines.
ui::AsyncLock& send_lock() {
  static ui::AsyncLock lock;
  return lock;
}

// The queue's lines, split at "\n" with a "\r" before it removed.
std::vector<std::string_view> queue_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string base64url(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t group = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                           static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) out += kAlphabet[(group >> shift) & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    uint32_t group = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (rest == 2) group |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    // No "=": two leftover bytes make three characters, one makes two.
    for (size_t k = 0; k <= rest; ++k) out += kAlphabet[(group >> (18 - 6 * k)) & 63];
  }
  return out;
}

ui::Task<void> send_cycle() {
  const auto dir = telemetry_dir();
  if (!dir || !telemetry_enabled()) co_return;
  const uint64_t now = unix_now();
  for (int i = 0; i < kBatchesPerCycle; ++i) {
    ui::AsyncLock::Guard held = co_await send_lock().lock();
    const auto batch = read_event_batch(*dir, now);
    if (!batch) co_return;
    const std::string url = ping_request_url(maker_site() + "/ping", ping_document(*batch, now));
    // telemetry_lock is not held here: events are recorded while this waits.
    const std::optional<std::string> answer = co_await http_get(url, "telemetry", 2s);
    if (!answer) co_return;
    drop_sent_events(*dir, batch->lines.size());
  }
}

}  // namespace

// Linux keeps no store of the user's variables beside the process
// environment (a session's variables are in it already), so nothing is
// added; what counts is that the table is set, which ends the "opted out
// until the start" state.
ExtraEnvironment load_telemetry_task() { return {}; }

ui::Task<void> telemetry_sender(ui::Signal<bool> show_consent, bool usage_statistics) {
  if (!usage_statistics) co_return;
  if (!extra_environment()) {
    auto loading = ui::blocking(&load_telemetry_task);
    set_extra_environment(co_await loading);  // another sender's table, if first, stays
  }
  if (!g_start_recorded.exchange(true)) record_event(AppStarted{});
  if (!telemetry_consent() && !telemetry_opted_out()) show_consent.set(true);
  co_await ui::sleep_for(10s);
  for (;;) {
    co_await send_cycle();
    co_await ui::sleep_for(300s);
  }
}

std::optional<EventBatch> read_event_batch(const std::filesystem::path& dir, uint64_t now) {
  std::lock_guard hold(telemetry_lock());
  const auto text = sonivera::read_file(dir / kQueueFile);
  if (!text) return std::nullopt;
  size_t counted = 0;
  std::vector<Line> kept;
  for (std::string_view raw : queue_lines(*text)) {
    if (sonivera::trim_white_space(raw).empty()) continue;
    ++counted;
    auto line = read_line(raw);
    if (line && sonivera::saturating_add(line->t, kLineLifetimeSecs) >= now) kept.push_back(std::move(*line));
  }
  // Blank lines alone are no reason to write.
  if (kept.size() != counted) rewrite_event_file(dir, kept);
  State state = load_telemetry_state(dir);
  if (kept.empty() || state.install_id.empty()) return std::nullopt;
  EventBatch batch{{}, std::move(state.install_id)};
  size_t bytes = 0;
  for (Line& line : kept) {
    if (batch.lines.size() == kBatchLines) break;
    const size_t size = write_line_json(line).size() + 1;
    // The first line goes whatever its size, so no line blocks the queue.
    if (!batch.lines.empty() && bytes + size > kBatchBytes) break;
    bytes += size;
    batch.lines.push_back(std::move(line));
  }
  return batch;
}

void drop_sent_events(const std::filesystem::path& dir, size_t delivered) {
  std::lock_guard hold(telemetry_lock());
  const auto text = sonivera::read_file(dir / kQueueFile);
  if (!text) return;
  std::vector<Line> kept;
  size_t skipped = 0;
  for (std::string_view raw : queue_lines(*text)) {
    auto line = read_line(raw);
    if (!line) continue;
    if (skipped < delivered) {
      ++skipped;
      continue;
    }
    kept.push_back(std::move(*line));
  }
  rewrite_event_file(dir, kept);
}

json::Value line_to_value(const Line& line) {
  json::Object event{{"av", line.av}, {"l", line.l}, {"n", line.n}};
  if (!line.p.empty()) {
    json::Object props;
    for (const auto& [key, value] : line.p) props.set(key, value);
    event.set("p", std::move(props));
  }
  event.set("t", line.t);
  return event;
}

std::string ping_document(const EventBatch& batch, uint64_t now) {
  json::Array events;
  for (const Line& line : batch.lines) events.push_back(line_to_value(line));
  const AppIdentity* identity = app_identity();
  const json::Object document{
      {"app", identity ? identity->id : std::string()},
      {"arch", sonivera::kBuildArch},
      {"events", std::move(events)},
      {"install_id", batch.install_id},
      // Linux is what runs; naming another system would be false data.
      {"os", sonivera::kBuildOs},
      {"sent_at", iso_time(static_cast<int64_t>(std::min<uint64_t>(now, INT64_MAX)))},
      {"v", 1},
  };
  return json::write(document, json::Style::Compact, json::KeyOrder::ByKey);
}

std::string ping_request_url(std::string_view ping_address, std::string_view document) {
  std::string url(ping_address);
  url += ping_address.find('?') == std::string_view::npos ? "?b=" : "&b=";
  url += base64url(document);
  return url;
}

}  // namespace hearthframe::telemetry
