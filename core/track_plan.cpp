#include "core/track_plan.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "core/recording_files.h"
#include "core/text.h"
#include "core/tracks.h"

namespace fs = std::filesystem;

namespace sonivera {
namespace {

constexpr size_t kMaxNameChars = 180;
// A file name of the target file systems holds at most this many UTF-16 units.
constexpr size_t kMaxNameUtf16 = 255;
constexpr std::string_view kUntitled = "untitled";

bool is_forbidden_in_name(char32_t c) {
  switch (c) {
    case U'"': case U'*': case U'/': case U':': case U'<':
    case U'>': case U'?': case U'\\': case U'|':
      return true;
    default:
      return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
  }
}

// Device names that Windows reserves whatever the extension: the length of
// the reserved word at the start of `name`, or 0.
size_t reserved_device_prefix(std::string_view name) {
  std::string_view base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  const std::string word = ascii_lower(base);
  if (word == "con" || word == "prn" || word == "aux" || word == "nul") return 3;
  if (word.size() == 4 && (word.starts_with("com") || word.starts_with("lpt")) && word[3] >= '1' &&
      word[3] <= '9') {
    return 4;
  }
  return 0;
}

std::string zero_padded(unsigned n, size_t width) {
  std::string digits = std::to_string(n);
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return digits;
}

// Fills the template in one pass, so that a placeholder inside a title or the
// source stem stays as typed.
std::string fill_template(std::string_view naming, unsigned number, size_t width, std::string_view title,
                          std::string_view source_stem) {
  const std::string nn = zero_padded(number, width);
  const std::string n = std::to_string(number);
  const std::array<std::pair<std::string_view, std::string_view>, 4> placeholders = {{
      {"{nn}", nn},
      {"{n}", n},
      {"{title}", title},
      {"{source}", source_stem},
  }};
  std::string out;
  for (size_t i = 0; i < naming.size();) {
    bool replaced = false;
    for (const auto& [name, value] : placeholders) {
      if (naming.substr(i).starts_with(name)) {
        out += value;
        i += name.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out += naming[i++];
  }
  return out;
}

// "{stem} ({k})", the stem shortened so that the whole stays within the cap.
std::string with_number(std::string_view stem, unsigned k) {
  const std::string suffix = " (" + std::to_string(k) + ")";
  std::string out(truncate_file_name(stem, kMaxStemUtf16 - suffix.size()));
  return out + suffix;
}

}  // namespace

std::string sanitize_file_name(std::string_view text) {
  std::u32string chars = to_utf32(text);
  std::replace_if(chars.begin(), chars.end(), is_forbidden_in_name, U'_');
  const std::string replaced = to_utf8(chars);

  std::string_view name = trim_white_space(replaced);
  while (name.starts_with('.')) name.remove_prefix(1);
  while (name.ends_with('.')) name.remove_suffix(1);
  name = trim_white_space(name);

  std::string out;
  if (const size_t reserved = reserved_device_prefix(name)) {
    out.append(name.substr(0, reserved)).append("_").append(name.substr(reserved));
  } else {
    out = name;
  }
  out = std::string(truncate_file_name(truncate_chars(out, kMaxNameChars), kMaxStemUtf16));
  if (out.empty()) return std::string(kUntitled);
  return out;
}

std::vector<PlannedTrack> plan_tracks(const RecordingEdit& edit, uint64_t length, std::string_view source_stem,
                                      std::string_view naming) {
  std::vector<TrackSpan> kept;
  for (const TrackSpan& t : edit.tracks(length)) {
    if (t.kept()) kept.push_back(t);
  }
  const auto count = static_cast<unsigned>(kept.size());
  const size_t width = std::max<size_t>(2, std::to_string(count).size());

  std::vector<PlannedTrack> plan;
  plan.reserve(kept.size());
  // Stems already given, case-folded: the target file systems ignore case.
  std::unordered_set<std::string> taken;
  for (unsigned number = 1; number <= count; ++number) {
    const TrackSpan& t = kept[number - 1];
    PlannedTrack p;
    p.title = std::string(trim_white_space(t.title));
    if (p.title.empty()) p.title = untitled_track_name(number);
    p.stem = sanitize_file_name(fill_template(naming, number, width, p.title, source_stem));
    if (taken.contains(case_fold(p.stem))) {
      // Two tracks must never write the same file: number the stem after the
      // track, and count on while that is taken too.
      const std::string base = p.stem;
      unsigned k = number;
      do {
        p.stem = with_number(base, k++);
      } while (taken.contains(case_fold(p.stem)));
    }
    taken.insert(case_fold(p.stem));
    p.number = number;
    p.count = count;
    p.start = t.keep_start;
    p.end = t.keep_end;
    plan.push_back(std::move(p));
  }
  return plan;
}

std::optional<fs::path> export_folder(const fs::path& recording) {
  const std::string stem = file_stem_string(recording);
  // A name like "..mp3" has the stem "." or "..": that folder is the
  // recordings folder or its parent, never a folder of its own.
  if (stem.empty() || stem == "." || stem == "..") return std::nullopt;
  return recording.parent_path() / stem;
}

std::optional<fs::path> renamed_recording_path(const fs::path& recording, std::string_view typed_name) {
  const std::string name = file_name_string(recording);
  if (name.empty()) return std::nullopt;
  std::string new_name = sanitize_file_name(typed_name);

  const std::string old_name = recording.filename().native();
  const auto dot = old_name.rfind('.');
  if (dot != std::string::npos && dot != 0) {
    const std::string_view ext = std::string_view(old_name).substr(dot);  // with its dot
    const size_t ext_units = std::max(utf16_length(ext), ext.size());
    if (ext_units < kMaxNameUtf16) new_name = std::string(truncate_file_name(new_name, kMaxNameUtf16 - ext_units));
    new_name += ext;
  }
  fs::path renamed = recording.parent_path() / new_name;
  if (renamed == recording) return std::nullopt;
  return renamed;
}

}  // namespace sonivera
