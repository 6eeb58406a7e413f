// Which files are recordings, a folder's recordings in display order, a
// recording's key in the cut list, and times written for people. Only
// list_recording_files touches the disk.
#pragma once

#include <filesystem>
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace sonivera {

inline constexpr std::array<std::string_view, 2> kAudioExtensions = {"mp3", "wav"};
inline constexpr std::array<std::string_view, 3> kVideoExtensions = {"mp4", "m4v", "mov"};

// Whether the path's extension, with A-Z lower-cased, is one of `extensions`
// (given in lower case).
bool has_extension_in(const std::filesystem::path& path, std::span<const std::string_view> extensions);
bool is_recording_path(const std::filesystem::path& path);
bool is_video_path(const std::filesystem::path& path);
// Whether the extension is "mp3", or "wav", in any letter case.
bool is_mp3_path(const std::filesystem::path& path);
bool is_wav_path(const std::filesystem::path& path);

// The folder's recordings (regular files, links followed, names not starting
// with "._") as the folder joined with each name, sorted by file_name_less.
// Fails only when the folder cannot be listed.
Result<std::vector<std::filesystem::path>> list_recording_files(const std::filesystem::path& folder);

// Display order of recordings: by the lower-cased file name's bytes; a path
// without a file name first. Stable sorts keep equal names in listing order.
bool file_name_less(const std::filesystem::path& a, const std::filesystem::path& b);

// The file name as text (invalid UTF-8 replaced by U+FFFD): the recording's
// key in the cut list. Empty when the path has no file name.
std::string file_name_string(const std::filesystem::path& path);
// The file name without its extension, as text; empty without a file name.
std::string file_stem_string(const std::filesystem::path& path);
// The extension after the file name's last dot, as text, letter case kept;
// empty when there is none (a leading dot starts no extension).
std::string file_extension_string(const std::filesystem::path& path);

// The path of the recording a cut-list key names inside `folder`; none when
// the key is not a plain file name (a hand-edited key may hold "../").
std::optional<std::filesystem::path> recording_path_for_key(const std::filesystem::path& folder,
                                                            std::string_view key);

// M:SS below an hour, H:MM:SS from an hour on (whole seconds, truncated).
std::string format_time(double seconds);
// MM:SS.mmm below an hour, H:MM:SS.mmm from an hour on.
std::string format_time_ms(double seconds);

}  // namespace sonivera
