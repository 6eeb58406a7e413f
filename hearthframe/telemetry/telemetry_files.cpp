/*
 * Keeps the telemetry files of one application: a state document and a queue with one JSON object
 * per line. The state is loaded and saved whole; the queue grows by append_event_lines and is
 * replaced or removed by rewrite_event_file. write_line_json and read_line are the two directions
 * of the same line format and must change together. Whole-file writes go through write_atomically,
 * and the functions that save, append or rewrite ignore write errors.
 */
#include "hearthframe/telemetry/telemetry_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>

#include "core/atomic_file.h"
#include "core/file_descriptor.h"
#include "core/json_reader.h"
#include "core/json_writer.h"
#include "hearthframe/http/http.h"
#include "platform/folders/folders.h"

namespace hearthframe::telemetry {
namespace json = sonivera::json;
namespace {

// Reads the known keys into the state; false when one has the wrong type.
bool read_state_member(State& state, std::string_view key, const json::Value& value) {
  // Null means that no choice has been made, which is kept apart from false. Keys not named in
  // this chain fall through to true, so a file with additional keys still loads.
  if (key == "consent") {
    if (value.is_null()) state.consent.reset();
    else if (value.is_bool()) state.consent = value.as_bool();
    else return false;
  } else if (key == "informed") {
    if (!value.is_bool()) return false;
    state.informed = value.as_bool();
  } else if (key == "install_id" || key == "first_seen") {
    if (!value.is_string()) return false;
    (key == "install_id" ? state.install_id : state.first_seen) = value.as_string();
  } else if (key == "milestones") {
    if (!value.is_array()) return false;
    state.milestones.clear();
    for (const json::Value& name : value.as_array()) {
      if (!name.is_string()) return false;
      state.milestones.push_back(name.as_string());
    }
  }
  return true;
}

// The pointer leads into `line` and is valid only as long as that value lives. A missing key and a
// value of another type both give null.
const std::string* text_member(const json::Value& line, std::string_view key) {
  const json::Value* v = line.find(key);
  return v && v->is_string() ? &v->as_string() : nullptr;
}

// The lines as the queue holds them, each followed by "\n".
std::string queue_text(const std::vector<Line>& lines) {
  std::string bytes;
  for (const Line& line : lines) {
    bytes += write_line_json(line);
    bytes += '\n';
  }
  return bytes;
}

}  // namespace

std::optional<std::filesystem::path> telemetry_dir() {
  const AppIdentity* identity = app_identity();
  if (!identity) return std::nullopt;
  // Without a local data folder the path becomes relative to the current directory; only a missing
  // identity gives none.
  return platform::local_data_folder().value_or(".") / "quillfen" / "telemetry" / identity->folder_name;
}

// The functions here do not take this lock themselves, so holding it across a load and the save
// that follows is up to the caller.
std::mutex& telemetry_lock() {
  static std::mutex lock;
  return lock;
}

State load_telemetry_state(const std::filesystem::path& dir) {
  auto text = sonivera::read_file(dir / kStateFile);
  if (!text) return {};
  auto doc = json::parse(*text);
  if (!doc || !doc->is_object()) return {};
  State state;
  // One known key of the wrong type discards everything read so far: {"consent":true,"informed":1}
  // gives a default State, not one with consent alone.
  for (const auto& [key, value] : doc->as_object())
    if (!read_state_member(state, key, value)) return {};
  return state;
}

void save_telemetry_state(const std::filesystem::path& dir, const State& state) {
  std::string out;
  json::Writer w(out, json::Style::Pretty);
  w.begin_object();
  w.key("consent");
  // An undecided consent is written as null, which read_state_member turns back into an unset
  // value.
  if (state.consent) w.boolean(*state.consent);
  else w.null();
  w.member("informed", state.informed);
  w.member("install_id", std::string_view(state.install_id));
  w.member("first_seen", std::string_view(state.first_seen));
  // An empty list is left out, and loading a file without the key leaves the list at its default.
  if (!state.milestones.empty()) {
    w.key("milestones");
    w.begin_array();
    for (const std::string& name : state.milestones) w.string(name);
    w.end_array();
  }
  w.end_object();
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  (void)write_atomically(dir / kStateFile, out);
}

std::string write_line_json(const Line& line) {
  std::string out;
  // Compact style keeps the object on one line, which the queue needs because "\n" separates its
  // entries.
  json::Writer w(out, json::Style::Compact);
  w.begin_object();
  w.member("n", std::string_view(line.n));
  w.member("t", line.t);
  w.member("l", std::string_view(line.l));
  w.member("av", std::string_view(line.av));
  // "p" is left out when empty; read_line takes an absent or null "p" as no properties, so the
  // line survives the round trip.
  if (!line.p.empty()) {
    w.key("p");
    w.begin_object();
    for (const auto& [key, value] : line.p) w.member(key, std::string_view(value));
    w.end_object();
  }
  w.end_object();
  return out;
}

std::optional<Line> read_line(std::string_view text) {
  auto doc = json::parse(text);
  if (!doc || !doc->is_object()) return std::nullopt;
  const std::string* n = text_member(*doc, "n");
  const std::string* l = text_member(*doc, "l");
  const std::string* av = text_member(*doc, "av");
  const json::Value* t = doc->find("t");
  // Only an unsigned integer: a negative or fractional time does not read.
  if (!n || !l || !av || !t || !t->is_number() || t->as_number().kind != json::Number::Kind::U64) return std::nullopt;
  Line line{*n, t->as_number().u, *l, *av, {}};
  if (const json::Value* p = doc->find("p"); p && !p->is_null()) {
    if (!p->is_object()) return std::nullopt;
    for (const auto& [key, value] : p->as_object()) {
      // A single property that is no text rejects the whole line instead of dropping that
      // property.
      if (!value.is_string()) return std::nullopt;
      line.p[key] = value.as_string();
    }
  }
  return line;
}

void append_event_lines(const std::filesystem::path& dir, const std::vector<Line>& lines) {
  // With nothing to add, neither the folder nor the queue file is created.
  if (lines.empty()) return;
  const std::string bytes = queue_text(lines);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  const std::filesystem::path queue = dir / kQueueFile;
  const sonivera::UniqueFd fd(::open(queue.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
  if (!fd) return;
  // One write: with O_APPEND the system puts it at the end as one piece, so
  // another copy of the program appending at the same moment never lands
  // inside these lines. A short write (a full disk) is finished as well as
  // it can be.
  (void)sonivera::write_all(fd.get(), bytes);
}

void rewrite_event_file(const std::filesystem::path& dir, const std::vector<Line>& lines) {
  const std::filesystem::path queue = dir / kQueueFile;
  // An empty queue is represented by no file at all. Removing one that does not exist is no
  // problem, as the error code is ignored.
  if (lines.empty()) {
    std::error_code ec;
    std::filesystem::remove(queue, ec);
    return;
  }
  const std::string bytes = queue_text(lines);
  (void)write_atomically(queue, bytes);
}

sonivera::Status write_atomically(const std::filesystem::path& target, std::string_view bytes) {
  // A target without a file name still needs a name for its temporary, hence "tmp".
  const std::string name = target.has_filename() ? target.filename().string() : "tmp";
  char pid[24];
  const auto end = std::to_chars(pid, pid + sizeof pid, ::getpid()).ptr;
  // The process id keeps two running copies from sharing a temporary: process 41 writing "a.json"
  // uses ".a.json.41.tmp". Threads of one process get the same name, so their writes to one target
  // must not overlap. The temporary sits in the target's own folder.
  const std::string temp = "." + name + "." + std::string(pid, end) + ".tmp";
  return sonivera::replace_file(target, target.parent_path() / temp, bytes);
}

}  // namespace hearthframe::telemetry
