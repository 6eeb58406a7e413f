/*
 * Decides whether a usage event may be kept and turns it into a line of the queue. record_event
 * asks the opt-out and the consent, then takes telemetry_lock, loads the state, makes the install
 * id when there is none and appends the lines that event_line built. set_consent and mark_informed
 * change the same state file under the same lock. That lock is a plain std::mutex, so a thread
 * that already holds it must not call these three.
 */
#include "hearthframe/telemetry/usage_events.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "core/hex_text.h"
#include "hearthframe/clock/wall_clock.h"
#include "hearthframe/http/http.h"
#include "hearthframe/telemetry/opt_out.h"

namespace hearthframe::telemetry {
namespace {

// A queue this long takes no more lines until the sender has cut it.
constexpr uintmax_t kQueueLimitBytes = 262'144;

// 16 bytes of the system's cryptographic random source as hex; none when it
// fails, so no id is ever made of anything less.
std::optional<std::string> random_id() {
  // getrandom may hand over fewer bytes than asked for, so the loop goes on behind those already
  // there: after 10 of 16 it asks for the last 6.
  unsigned char bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    got += static_cast<size_t>(n);
  }
  std::string id;
  sonivera::push_hex_bytes(id, bytes);
  return id;
}

std::string prop_text(const PropValue& prop) {
  if (const auto* text = std::get_if<std::string>(&prop.value)) return *text;
  if (const auto* flag = std::get_if<bool>(&prop.value)) return *flag ? "yes" : "no";
  return std::to_string(std::get<uint32_t>(prop.value));
}

// Whether the stored answer lets events be kept (the opt-out aside).
bool consent_counts(const State& state) { return state.consent.value_or(state.informed); }

// A file that is missing or can't be measured counts as not full, so the first line of a new queue
// gets through.
bool queue_full(const std::filesystem::path& dir) {
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(dir / kQueueFile, ec);
  return !ec && size >= kQueueLimitBytes;
}

// Capped before the cast, since a time above INT64_MAX would turn into a negative one.
std::string utc_day(uint64_t now) { return utc_day_text(static_cast<int64_t>(std::min<uint64_t>(now, INT64_MAX))); }

// Whole days from the first event's day to now's UTC day; 0 when either
// does not read, and never below 0.
std::string days_since(std::string_view first_seen, uint64_t now) {
  const auto today = day_number(utc_day(now));
  const auto first = day_number(first_seen);
  if (!today || !first) return "0";
  // The difference is negative after the clock was set back, and the clamp makes that 0. From
  // 2026-11-05 to a time on 2026-11-08 it is 3, whatever the hour.
  const __int128 days = static_cast<__int128>(*today) - *first;
  return std::to_string(static_cast<int64_t>(std::clamp<__int128>(days, 0, INT64_MAX)));
}

}  // namespace

// Made at the first call and kept for the process, a failure too: record_event then drops the
// events of the whole run.
const std::optional<std::string>& launch_id() {
  static const std::optional<std::string> id = random_id();
  return id;
}

std::string clean_prop_text(std::string_view text) {
  // The ranges are written out so that the locale has no say. "1.4.0-rc.1" passes, while "1.4.0+7"
  // becomes "unknown" because of the plus sign.
  const bool clean = !text.empty() && text.size() <= 20 && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
  });
  return clean ? std::string(text) : "unknown";
}

Line event_line(const UsageEvent& event, uint64_t t) {
  Line line;
  line.t = t;
  line.l = launch_id().value_or("");
  const AppIdentity* identity = app_identity();
  line.av = identity ? identity->version : "unknown";
  struct Named {
    Line& line;
    void operator()(const AppStarted&) const { line.n = "app_started"; }
    void operator()(const AppInstalled&) const { line.n = "app_installed"; }
    void operator()(const UpdateOffered& e) const {
      line.n = "update_offered";
      line.p["to"] = clean_prop_text(e.to);
    }
    void operator()(const UpdateClicked& e) const {
      line.n = "update_clicked";
      line.p["to"] = clean_prop_text(e.to);
    }
    void operator()(const Custom& e) const {
      line.n = e.name;
      for (const auto& [key, value] : e.props) line.p[key] = prop_text(value);
    }
    void operator()(const Milestone& e) const { line.n = e.name; }
  };
  std::visit(Named{line}, event);
  return line;
}

bool telemetry_enabled() {
  const auto dir = telemetry_dir();
  return dir && !telemetry_opted_out() && consent_counts(load_telemetry_state(*dir));
}

std::optional<bool> telemetry_consent() {
  const auto dir = telemetry_dir();
  if (!dir) return std::nullopt;
  return load_telemetry_state(*dir).consent;
}

void record_event(const UsageEvent& event) {
  const auto dir = telemetry_dir();
  // A first look without the lock, which telemetry_enabled does not take. The opt-out is asked
  // only here, the consent once more below.
  if (!dir || !telemetry_enabled() || !launch_id()) return;
  const uint64_t now = unix_now();
  std::lock_guard hold(telemetry_lock());
  State state = load_telemetry_state(*dir);
  // Asked again under the lock: a "no" given meanwhile keeps this event out.
  if (!consent_counts(state)) return;
  std::vector<Line> lines;
  if (state.install_id.empty()) {
    auto install_id = random_id();
    if (!install_id) return;
    state.install_id = std::move(*install_id);
    state.first_seen = utc_day(now);
    // Saved before a line is appended, because read_event_batch gives out nothing while the state
    // has no install id.
    save_telemetry_state(*dir, state);
    lines.push_back(event_line(AppInstalled{}, now));
  }
  // Comes before the milestone is noted in the state, so a full queue does not use it up: a later
  // call can still record it.
  if (queue_full(*dir)) return;
  if (const auto* milestone = std::get_if<Milestone>(&event)) {
    if (std::find(state.milestones.begin(), state.milestones.end(), milestone->name) == state.milestones.end()) {
      state.milestones.push_back(milestone->name);
      save_telemetry_state(*dir, state);
      Line line = event_line(event, now);
      line.p["days"] = days_since(state.first_seen, now);
      lines.push_back(std::move(line));
    }
  } else {
    lines.push_back(event_line(event, now));
  }
  append_event_lines(*dir, lines);
}

void set_consent(bool yes) {
  const auto dir = telemetry_dir();
  if (!dir) return;
  std::lock_guard hold(telemetry_lock());
  State state = load_telemetry_state(*dir);
  state.consent = yes;
  save_telemetry_state(*dir, state);
  // Still under the lock: an event of this process is either in the queue already and deleted
  // here, or record_event loads the state after this change.
  if (!yes) {
    std::error_code ec;
    std::filesystem::remove(*dir / kQueueFile, ec);
  }
}

void mark_informed() {
  const auto dir = telemetry_dir();
  if (!dir) return;
  std::lock_guard hold(telemetry_lock());
  State state = load_telemetry_state(*dir);
  if (state.informed) return;
  state.informed = true;
  save_telemetry_state(*dir, state);
}

}  // namespace hearthframe::telemetry
