/*
 * Turns export choices into the words and numbers shown for them. The label functions depend on
 * the settings alone, while the size estimate and the advice also weigh them against a
 * SourceFormat. Both of these share one nominal MP3 bit rate, which is empty for formats that
 * aren't MP3 and so also serves as the test for MP3. An Original that can't be copied is treated
 * as FLAC in the estimate and in the advice.
 */
#include "core/export_labels.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "core/decimal_text.h"
#include "core/saturate.h"

namespace sonivera {
namespace {

constexpr std::array<uint32_t, 10> kVbrKbps = {245, 225, 190, 175, 165, 130, 115, 100, 85, 65};

// The texts of the advice; "{}" marks where a value goes, in order.
constexpr std::string_view kVideoNote =
    "The audio of a video can't be copied as is: Original exports {} here (an MP3 format gives smaller files).";
constexpr std::string_view kReencodeMp3Note =
    "Re-encoding MP3 loses a little quality; Original keeps the source exactly.";
constexpr std::string_view kReencodeLossyNote = "Re-encoding a lossy source loses a little quality.";
constexpr std::string_view kBitrateNote =
    "The source is only ~{} kbps: {} kbps makes files bigger without sounding better.";
constexpr std::string_view kLossySourceNote =
    "The source is lossy (~{} kbps): {} keeps exactly that quality in a much larger file.";
constexpr std::string_view kBitDepthNote = "Reduces the {}-bit source to 16-bit.";
constexpr std::string_view kResampleNote = "MP3 tops out at 48 kHz; the {} Hz source will be resampled.";

// Replaces each "{}" of the text by the next value.
std::string fill(std::string_view text, std::initializer_list<std::string_view> values) {
  // Values go in from left to right and are not searched for "{}" themselves. Once they run out, a
  // further "{}" stays in the text; values left over are dropped.
  std::string out;
  auto value = values.begin();
  for (size_t i = 0; i < text.size();) {
    if (value != values.end() && text.substr(i).starts_with("{}")) {
      out += *value++;
      i += 2;
    } else {
      out += text[i++];
    }
  }
  return out;
}

std::string num(uint64_t v) { return std::to_string(v); }

// The nominal bit rate of an MP3 profile; none for the other formats.
std::optional<uint32_t> mp3_kbps(const Profile& profile) {
  if (const auto* vbr = profile.get<Profile::Mp3Vbr>()) return vbr_nominal_kbps(vbr->quality);
  if (const auto* cbr = profile.get<Profile::Mp3Cbr>()) return cbr->kbps;
  return std::nullopt;
}

double pcm16_bytes_per_second(const SourceFormat& source) {
  // Two bytes per sample: 2 channels at 44100 Hz give 176400. The factors become doubles first, so
  // the product can't wrap around in 32 bits.
  return (static_cast<double>(source.channels) * static_cast<double>(source.rate)) * 2.0;
}

}  // namespace

// The clamp keeps the index inside the ten entries: quality 2 gives 190, and 12 reads the last
// entry, 65.
uint32_t vbr_nominal_kbps(uint8_t quality) { return kVbrKbps[std::min<size_t>(quality, 9)]; }

std::string profile_label(const Profile& profile) {
  if (const auto* vbr = profile.get<Profile::Mp3Vbr>()) {
    return "MP3 VBR V" + num(vbr->quality) + " (~" + num(vbr_nominal_kbps(vbr->quality)) + " kbps)";
  }
  if (const auto* cbr = profile.get<Profile::Mp3Cbr>()) return "MP3 CBR " + num(cbr->kbps) + " kbps";
  if (profile.is<Profile::Flac>()) return "FLAC (lossless)";
  if (profile.is<Profile::Wav16>()) return "WAV 16-bit";
  return "Original (lossless copy)";
}

std::string profile_short_label(const Profile& profile) {
  if (const auto* vbr = profile.get<Profile::Mp3Vbr>()) return "MP3 V" + num(vbr->quality);
  if (const auto* cbr = profile.get<Profile::Mp3Cbr>()) return "MP3 " + num(cbr->kbps) + "k";
  if (profile.is<Profile::Flac>()) return "FLAC";
  if (profile.is<Profile::Wav16>()) return "WAV 16";
  return "Original";
}

std::string normalize_label(const Normalize& normalize) {
  switch (normalize.mode) {
    case Normalize::Mode::Off: break;
    case Normalize::Mode::Track: return "Each track to " + shortest_decimal_f32(normalize.target) + " LUFS";
    case Normalize::Mode::Album: return "Whole recording to " + shortest_decimal_f32(normalize.target) + " LUFS";
  }
  return "Loudness unchanged";
}

std::string denoise_label(DenoiseLevel level) {
  switch (level) {
    case DenoiseLevel::Off: break;
    case DenoiseLevel::Light: return "Reduce noise · light";
    case DenoiseLevel::Medium: return "Reduce noise · medium";
    case DenoiseLevel::Strong: return "Reduce noise · strong";
  }
  return "Noise unchanged";
}

std::string video_profile_label(uint8_t crf) {
  // The limits are inclusive and tested in rising order: 18 is high quality, 19 to 23 standard, 24
  // and above small files.
  if (crf <= 18) return "MP4 · high quality";
  if (crf <= 23) return "MP4 · standard";
  return "MP4 · small files";
}

uint64_t estimated_output_bytes(const Profile& profile, const SourceFormat& source, double seconds) {
  double bytes = 0;
  // An Original that can't be copied fails this test, has no MP3 bit rate and isn't WAV, so it
  // ends in the last branch.
  if (profile.is<Profile::Original>() && source.copyable) {
    bytes = seconds * (static_cast<double>(source.kbps) * 125.0);
  } else if (const auto kbps = mp3_kbps(profile)) {
    // One kbit/s is 1000 / 8 = 125 bytes per second, so 60 seconds at 320 kbps come to 60 * 40000
    // = 2400000 bytes.
    bytes = seconds * (static_cast<double>(*kbps) * 125.0);
  } else if (profile.is<Profile::Wav16>()) {
    bytes = seconds * pcm16_bytes_per_second(source);
  } else {
    // FLAC, and Original of a source that cannot be copied (exported as FLAC).
    const double depth = source.bits ? std::max(1.0, static_cast<double>(*source.bits) * 0.0625) : 1.0;
    bytes = ((seconds * pcm16_bytes_per_second(source)) * depth) * 0.58;
  }
  // A plain cast of a double that doesn't fit uint64_t would be undefined, hence the saturating
  // one.
  return saturate_cast<uint64_t>(bytes);
}

std::vector<std::string> profile_advice(const Profile& profile, const SourceFormat& source) {
  // This note replaces all others, since the format named in it is what gets exported.
  if (profile.is<Profile::Original>() && !source.copyable) {
    return {fill(kVideoNote, {profile_short_label(Profile::flac())})};
  }
  std::vector<std::string> notes;
  const std::optional<uint32_t> mp3 = mp3_kbps(profile);
  if (source.lossy) {
    if (mp3) {
      notes.emplace_back(source.copyable ? kReencodeMp3Note : kReencodeLossyNote);
      // The margin of 15 % keeps near-equal rates quiet: a 256 kbps source reaches 294.4 and gets
      // the note at 320, a 290 kbps source reaches 333.5 and doesn't.
      if (static_cast<double>(source.kbps) * 1.15 < static_cast<double>(*mp3)) {
        notes.push_back(fill(kBitrateNote, {num(source.kbps), num(*mp3)}));
      }
    } else if (profile.is<Profile::Flac>() || profile.is<Profile::Wav16>()) {
      notes.push_back(fill(kLossySourceNote, {num(source.kbps), profile_short_label(profile)}));
    } else {
      return notes;  // Original of a copyable source keeps it exactly
    }
  }
  if (!mp3) {
    // Needs a known depth above 16, so a 24-bit source gets the note and a 16-bit one doesn't.
    // FLAC passes through here without a note.
    if (profile.is<Profile::Wav16>() && source.bits && *source.bits > 16) {
      notes.push_back(fill(kBitDepthNote, {num(*source.bits)}));
    }
    return notes;
  }
  // Reached for MP3 profiles only, from lossy and lossless sources alike. Exactly 48000 Hz gets no
  // note; 96000 Hz does.
  if (source.rate > 48000) notes.push_back(fill(kResampleNote, {num(source.rate)}));
  return notes;
}

}  // namespace sonivera
