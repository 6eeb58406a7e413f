/*
 * Turns a Cutlist into pretty-printed JSON and back, and keeps that text in the folder's file.
 * Saving builds the whole text first and then replaces the file; loading reads the bytes, parses
 * them and puts each recording's lists in order. Each nested object has a write function and a
 * read function that must agree on names and on which fields may be left out. One Reader is passed
 * down through all the read functions and carries the first failure up, so the result is judged
 * once, at the end of the parse.
 */
#include <algorithm>
#include <array>
#include <cerrno>

#include "core/atomic_file.h"
#include "core/cutlist.h"
#include "core/json_reader.h"
#include "core/json_writer.h"

namespace sonivera {
namespace {

using json::Reader;
using json::RecordShape;
using json::Writer;

// Indexed by the enum's numeric value when writing, and the found index is cast back when reading,
// so the order here must follow the enumerators. The words are stored in users' files, so a
// changed word no longer matches the old ones.
constexpr std::array<std::string_view, 5> kStatusNames = {"Todo", "InProgress", "Done", "Flagged", "Exported"};
constexpr std::array<std::string_view, 2> kStateNames = {"Suggested", "Confirmed"};

// A name's position in these lists is the number `f` the reading lambdas branch on. Moving or
// inserting a name means changing the matching lambda and the bit mask of its RecordShape too.
constexpr std::array<std::string_view, 3> kCutlistFields = {"version", "export", "recordings"};
constexpr std::array<std::string_view, 7> kEditFields = {"status", "detect", "detected", "head",
                                                         "splits", "silences", "silences_detected"};
constexpr std::array<std::string_view, 4> kSplitFields = {"at", "state", "silence_secs", "track"};
constexpr std::array<std::string_view, 3> kSilenceFields = {"start", "end", "keep"};
constexpr std::array<std::string_view, 2> kTrackFields = {"title", "drop"};
constexpr std::array<std::string_view, 3> kDetectFields = {"threshold_db", "min_silence_secs", "min_track_secs"};

// ---- Writing ----------------------------------------------------------------

void write_track(Writer& w, const TrackMeta& t) {
  w.begin_object();
  if (!t.title.empty()) w.member("title", t.title);
  if (t.drop) w.member("drop", true);
  w.end_object();
}

void write_edit(Writer& w, const RecordingEdit& e) {
  w.begin_object();
  w.member("status", kStatusNames[static_cast<size_t>(e.status)]);
  w.key("detect");
  w.begin_object();
  w.key("threshold_db");
  w.f32(e.detect.threshold_db);
  w.key("min_silence_secs");
  w.f32(e.detect.min_silence_secs);
  w.key("min_track_secs");
  w.f32(e.detect.min_track_secs);
  w.end_object();
  w.member("detected", e.detected);
  // A default head is left out, and reading then leaves `out.head` at its default, so the round
  // trip loses nothing.
  if (!e.head.is_default()) {
    w.key("head");
    write_track(w, e.head);
  }
  w.key("splits");
  w.begin_array();
  for (const auto& s : e.splits) {
    w.begin_object();
    w.member("at", s.at);
    w.member("state", kStateNames[static_cast<size_t>(s.state)]);
    // Tests presence, not value: a length of 0 is written, and only an unset one is omitted.
    if (s.silence_secs) {
      w.key("silence_secs");
      w.f32(*s.silence_secs);
    }
    if (!s.track.is_default()) {
      w.key("track");
      write_track(w, s.track);
    }
    w.end_object();
  }
  w.end_array();
  // An empty list is left out. `silences_detected` below still tells a search that found nothing
  // from one never made.
  if (!e.silences.empty()) {
    w.key("silences");
    w.begin_array();
    for (const auto& s : e.silences) {
      w.begin_object();
      w.member("start", s.start);
      w.member("end", s.end);
      if (s.keep) w.member("keep", true);
      w.end_object();
    }
    w.end_array();
  }
  w.member("silences_detected", e.silences_detected);
  w.end_object();
}

// ---- Reading ----------------------------------------------------------------

template <class T>
void assign(std::optional<T> value, T& out) {
  // A failed or absent read leaves `out` as it was; the failure itself stays in the Reader.
  if (value) out = std::move(*value);
}

bool read_track(Reader& r, TrackMeta& out) {
  static const RecordShape shape{"TrackMeta", kTrackFields, 0};
  return json::read_record(r, shape, [&](size_t f) {
    if (f == 0) assign(r.read_string(), out.title);
    else assign(r.read_bool(), out.drop);
  });
}

bool read_detect(Reader& r, DetectParams& out) {
  static const RecordShape shape{"DetectParams", kDetectFields, 0b111};
  return json::read_record(r, shape, [&](size_t f) {
    float& target = f == 0 ? out.threshold_db : f == 1 ? out.min_silence_secs : out.min_track_secs;
    assign(r.read_f32(), target);
  });
}

bool read_split(Reader& r, Split& out) {
  static const RecordShape shape{"Split", kSplitFields, 0b11};
  return json::read_record(r, shape, [&](size_t f) {
    switch (f) {
      case 0: assign(r.read_u64(), out.at); break;
      case 1:
        if (auto i = json::read_unit_enum(r, kStateNames)) out.state = static_cast<SplitState>(*i);
        break;
      case 2:
        // An explicit null counts as an omitted length. The check of `ok` keeps a Reader that has
        // already failed from being read further.
        if (!r.take_null() && r.ok()) {
          if (auto v = r.read_f32()) out.silence_secs = *v;
        }
        break;
      default: read_track(r, out.track); break;
    }
  });
}

bool read_silence(Reader& r, Silence& out) {
  static const RecordShape shape{"Silence", kSilenceFields, 0b11};
  return json::read_record(r, shape, [&](size_t f) {
    if (f == 0) assign(r.read_u64(), out.start);
    else if (f == 1) assign(r.read_u64(), out.end);
    else assign(r.read_bool(), out.keep);
  });
}

// Hand-edited files may break the order the edit operations rely on. Sort
// splits by position (a later duplicate wins, as inserting would), and keep
// silences sorted, disjoint and non-empty. Valid lists are left as they are.
void restore_invariants(RecordingEdit& e) {
  // Stability matters: splits at one position stay in file order, so the loop below can let the
  // last one win. Positions 500 (A), 200, 500 (B) become 200, 500 (B).
  std::stable_sort(e.splits.begin(), e.splits.end(), [](const Split& a, const Split& b) { return a.at < b.at; });
  std::vector<Split> splits;
  for (auto& s : e.splits) {
    if (!splits.empty() && splits.back().at == s.at) splits.back() = std::move(s);
    else splits.push_back(std::move(s));
  }
  e.splits = std::move(splits);

  std::stable_sort(e.silences.begin(), e.silences.end(),
                   [](const Silence& a, const Silence& b) { return a.start < b.start; });
  std::vector<Silence> silences;
  // With [0,100), [50,150) and [60,90), the second is cut to [100,150). The third would then start
  // at 150, past its end at 90, and is dropped. Silences that merely touch stay separate.
  for (auto s : e.silences) {
    // An overlap goes to the silence that starts first.
    if (!silences.empty() && s.start < silences.back().end) s.start = silences.back().end;
    if (s.start < s.end) silences.push_back(s);
  }
  e.silences = std::move(silences);
}

bool read_edit(Reader& r, RecordingEdit& out) {
  static const RecordShape shape{"RecordingEdit", kEditFields, 0};
  bool ok = json::read_record(r, shape, [&](size_t f) {
    switch (f) {
      case 0:
        if (auto i = json::read_unit_enum(r, kStatusNames)) out.status = static_cast<RecordingStatus>(*i);
        break;
      case 1: read_detect(r, out.detect); break;
      case 2: assign(r.read_bool(), out.detected); break;
      case 3: read_track(r, out.head); break;
      case 4: json::read_list(r, out.splits, [&](Split& split) { return read_split(r, split); }); break;
      case 5: json::read_list(r, out.silences, [&](Silence& silence) { return read_silence(r, silence); }); break;
      default: assign(r.read_bool(), out.silences_detected); break;
    }
  });
  // Waits until the whole object is read, and is skipped after a failure because the caller
  // discards the edit then.
  if (ok) restore_invariants(out);
  return ok;
}

void read_recordings(Reader& r, std::map<std::string, RecordingEdit>& out) {
  if (!r.begin_object()) return;
  std::string name;
  while (r.next_key(name)) {
    // A fresh edit on each pass gives omitted fields their defaults, and makes a repeated name
    // replace the earlier entry whole instead of mixing the fields of both.
    RecordingEdit edit;
    if (!read_edit(r, edit)) return;
    out[name] = std::move(edit);  // a repeated name: the later entry wins
  }
}

bool read_cutlist(Reader& r, Cutlist& out) {
  static const RecordShape shape{"Cutlist", kCutlistFields, 0b101};
  return json::read_record(r, shape, [&](size_t f) {
    if (f == 0) assign(r.read_u32(), out.version);
    else if (f == 1) read_export_settings(r, out.export_settings);
    else read_recordings(r, out.recordings);
  });
}

}  // namespace

// The map's fixed order makes equal cut lists give identical text.
std::string cutlist_to_json(const Cutlist& c) {
  std::string out;
  out.reserve(128);
  Writer w(out, json::Style::Pretty);
  w.begin_object();
  w.member("version", c.version);
  w.key("export");
  write_export_settings(w, c.export_settings);
  w.key("recordings");
  w.begin_object();
  for (const auto& [name, edit] : c.recordings) {
    w.key(name);
    write_edit(w, edit);
  }
  w.end_object();
  w.end_object();
  return out;
}

Result<Cutlist> cutlist_from_json(std::string_view text) {
  Reader r(text);
  Cutlist cutlist;
  read_cutlist(r, cutlist);
  // Must come before the check of `ok`, so that a failure found at the end of the text is reported
  // as well. The return value of read_cutlist can be ignored for the same reason.
  r.finish();
  if (!r.ok()) return r.error();
  return cutlist;
}

Result<Cutlist> Cutlist::load(const std::filesystem::path& folder) {
  for (std::string_view name : {kCutlistFileName, kLegacyCutlistFileName}) {
    auto bytes = read_file(folder / name);
    // The first file found decides: if its text does not parse, that error is returned and the
    // legacy file is not tried.
    if (bytes) return cutlist_from_json(*bytes);
    // Only a missing file leads on to the next name or to the default list. Any other failure has
    // to reach the caller, since saving a default list in its place would overwrite the user's
    // edits.
    if (bytes.error().os_code() != ENOENT) return std::move(bytes).error();
  }
  return Cutlist{};
}

Status Cutlist::save(const std::filesystem::path& folder) const {
  std::string text = cutlist_to_json(*this);
  // The temporary file lies in the same folder because a rename works only within one filesystem.
  auto temp = folder / unique_temp_name(kCutlistFileName);
  if (auto st = replace_file(folder / kCutlistFileName, temp, text); !st) return st;
  std::error_code ec;
  // Only after the new file is in place, as until then the legacy file may be the only copy of the
  // edits. A legacy file that does not exist sets no error.
  std::filesystem::remove(folder / kLegacyCutlistFileName, ec);
  if (ec) return Error::os(ec.value());
  return {};
}

}  // namespace sonivera
