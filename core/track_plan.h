// The plan of an export: the kept tracks of a recording with their numbers,
// titles and output file stems from the folder's naming template; plus the
// file-name sanitiser, a recording's export folder and the path of a renamed
// recording. Pure computation: nothing here touches the disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/recording_edit.h"

namespace sonivera {

// The longest file stem the plan and the sanitiser give: the file name, with
// a dot and an extension of up to four letters (".part" included), then stays
// within the 255 UTF-16 units of Windows file systems and the 255 bytes of
// Linux ones.
inline constexpr size_t kMaxStemUtf16 = 250;

struct PlannedTrack {
  std::string title;  // trimmed title, or "Track {number}"
  std::string stem;   // safe as a file name, unique in the plan ignoring case
  unsigned number = 0;  // 1 for the first kept track
  unsigned count = 0;   // kept tracks in the plan
  uint64_t start = 0;   // the kept part, in frames
  uint64_t end = 0;

  bool operator==(const PlannedTrack&) const = default;
};

// The kept tracks in order, named by `naming` with the placeholders {nn}, {n},
// {title} and {source}. `length` in frames, kFrameMax when unknown.
std::vector<PlannedTrack> plan_tracks(const RecordingEdit& edit, uint64_t length,
                                      std::string_view source_stem, std::string_view naming);

// Any text made safe as a file name; never empty.
std::string sanitize_file_name(std::string_view text);

// The folder next to the recording named after its stem, where its tracks
// are exported; none when the path has no file name.
std::optional<std::filesystem::path> export_folder(const std::filesystem::path& recording);

// The recording's path under the name the user typed, its extension kept;
// none when that changes nothing.
std::optional<std::filesystem::path> renamed_recording_path(const std::filesystem::path& recording,
                                                            std::string_view typed_name);

}  // namespace sonivera
