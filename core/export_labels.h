// The words and numbers the export settings show: format, loudness and video
// labels, the expected size of an export, and notes on a format for one
// source. Used by the export bar, the A/B status and the agent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/export_settings.h"

namespace sonivera {

// What the labels and advice need to know of a source.
struct SourceFormat {
  std::optional<uint32_t> bits;  // bits per sample, for PCM sources only
  uint32_t kbps = 0;
  uint32_t rate = 0;      // Hz
  uint16_t channels = 0;
  bool lossy = false;     // every kind of source but PCM
  bool copyable = false;  // Original can copy it (MP3 with a frame index, or WAV)

  bool operator==(const SourceFormat&) const = default;
};

// The nominal bit rate of an MP3 VBR quality, in kbit/s; above 9 counts as 9.
uint32_t vbr_nominal_kbps(uint8_t quality);

std::string profile_label(const Profile& profile);
std::string profile_short_label(const Profile& profile);
std::string normalize_label(const Normalize& normalize);
std::string video_profile_label(uint8_t crf);
std::string denoise_label(DenoiseLevel level);

// Expected bytes of `seconds` of audio exported with the profile.
uint64_t estimated_output_bytes(const Profile& profile, const SourceFormat& source, double seconds);

// Notes on what the profile does to this source, in a fixed order; often none.
std::vector<std::string> profile_advice(const Profile& profile, const SourceFormat& source);

}  // namespace sonivera
