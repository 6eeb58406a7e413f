// One output file of an export (`ExportTrack`) with the ReplayGain values
// of a normalised track, and the two tag writers every rendering path
// shares: ReplayGain (key, text) pairs and the ID3v2 tag in front of an MP3.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sonivera {

struct ReplayGain {
  struct Album {
    double gain_db = 0;
    double peak = 0;  // linear, 1.0 = full scale
    bool operator==(const Album&) const = default;
  };

  double track_gain_db = 0;
  double track_peak = 0;  // linear, 1.0 = full scale
  std::optional<Album> album;

  bool operator==(const ReplayGain&) const = default;
};

struct ExportTrack {
  std::filesystem::path path;
  std::string title;  // ID3 TIT2, FLAC TITLE
  std::string album;  // the recording's file stem; ID3 TALB, FLAC ALBUM
  uint64_t number = 0;  // from 1; 0 writes no number
  uint64_t total = 0;
  uint64_t start = 0;  // first source frame
  uint64_t end = 0;    // source frame after the track
  double gain_db = 0;  // applied before encoding; 0 for a byte copy
  std::optional<ReplayGain> replay_gain;

  bool operator==(const ExportTrack&) const = default;
};

using TagPairs = std::vector<std::pair<std::string, std::string>>;

// Track gain and peak, then album gain and peak when there is an album part.
TagPairs replaygain_tags(const ReplayGain& gain);

// A complete ID3v2.3 tag: TIT2, TALB, TRCK and one TXXX per ReplayGain pair.
std::vector<uint8_t> id3v2_tag(const ExportTrack& track);

// Appends a UTF-16 text frame; an empty text appends nothing.
void id3_text_frame(std::vector<uint8_t>& out, std::string_view id, std::string_view text);

}  // namespace sonivera
