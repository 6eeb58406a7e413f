// The usage statistics' files in the telemetry folder: the state
// ("telemetry.json": the consent answer, the install id, the milestones
// reached) and the queue ("events.jsonl", one event line each, appended by
// the recorder and cut from the front by the sender). telemetry_lock keeps
// this process's read-modify-write steps on the two apart; two running
// copies share the files without a lock, so the queue is only ever appended
// to whole lines at a time, or replaced whole.
//
// No file error reaches a caller: an unreadable state reads as the default
// one, failed writes are dropped.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace hearthframe::telemetry {

inline constexpr std::string_view kStateFile = "telemetry.json";
inline constexpr std::string_view kQueueFile = "events.jsonl";

struct State {
  std::optional<bool> consent;  // the banner's answer; none while not answered
  bool informed = false;        // the consent banner has been shown
  std::string install_id;       // 32 lower-case hex digits, made at the first event
  std::string first_seen;       // UTC day of the first event, "2026-11-05"
  std::vector<std::string> milestones;
  bool operator==(const State&) const = default;
};

// Props of a line, written in byte order of their keys.
using Props = std::map<std::string, std::string>;

// One line of the queue.
struct Line {
  std::string n;  // event name
  uint64_t t = 0;  // unix seconds
  std::string l;  // launch id of the run that recorded it
  std::string av;  // application version, "unknown" without an identity
  Props p;
  bool operator==(const Line&) const = default;
};

// The local data folder ("." without one), then quillfen/telemetry/ and the
// identity's folder name; none while no identity is set.
std::optional<std::filesystem::path> telemetry_dir();

// The process-wide lock over both files. Take it with a scoped guard.
std::mutex& telemetry_lock();

// The state; the default one when the file is missing, unreadable, not an
// object, or has a known key of the wrong type.
State load_telemetry_state(const std::filesystem::path& dir);
// Creates the folder and writes the state (pretty, keys in declared order,
// "milestones" only when there are some); failures are dropped.
void save_telemetry_state(const std::filesystem::path& dir, const State& state);

// Compact JSON, keys n, t, l, av, then p when there are props.
std::string write_line_json(const Line& line);
// A line of the queue: "n", "t" (unsigned), "l" and "av" required, "p" an
// optional object of texts, other keys ignored. None when it does not read.
std::optional<Line> read_line(std::string_view text);

// Appends the lines, each followed by "\n", with one write on a descriptor
// opened for appending, so that lines of another process never land inside
// them. Creates the folder and the file when missing; failures are dropped.
void append_event_lines(const std::filesystem::path& dir, const std::vector<Line>& lines);
// Replaces the queue with the lines through write_atomically, or deletes it
// when there are none; failures leave it as it was.
void rewrite_event_file(const std::filesystem::path& dir, const std::vector<Line>& lines);

// Writes the bytes to ".{name}.{pid}.tmp" beside the target ("tmp" for a
// target without a file name), flushes it to disk and renames it over the
// target. On failure the temporary file is removed.
sonivera::Status write_atomically(const std::filesystem::path& target, std::string_view bytes);

}  // namespace hearthframe::telemetry
