/*
 * Turns the words an agent gives for a status or an export override into the model's values. Each
 * parser trims its text and ignores letter case, then accepts only a fixed set of values; a miss
 * becomes an error that names the accepted words. For profiles and normalizing, a helper reads the
 * syntax and returns an empty optional on failure, and the public parser adds the message.
 */
#include "app/mcp/argument_values.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "core/text.h"

namespace sonivera {
namespace {

// Trimmed of Unicode white space, then lower-cased in full.
std::string normalised(std::string_view text) { return to_lower(trim_white_space(text)); }

// Decimal digits with an optional "+", at most the type's largest value.
template <class Unsigned>
std::optional<Unsigned> read_unsigned(std::string_view text) {
  // Reading at 64 bits first lets the range check see the true number: "mp3-65856" narrowed
  // straight to 16 bits would wrap to 320.
  const auto value = parse_decimal_u64(text);
  if (!value || *value > std::numeric_limits<Unsigned>::max()) return std::nullopt;
  return static_cast<Unsigned>(*value);
}

// Reads the syntax only and expects normalised text: "mp3-v7" gives a profile here, and
// parse_profile then decides whether it is offered.
std::optional<Profile> read_profile(std::string_view text) {
  if (text == "original") return Profile::original();
  if (text == "flac") return Profile::flac();
  if (text == "wav16" || text == "wav") return Profile::wav16();
  if (text.starts_with("mp3-v") && text.size() > 5) {
    if (auto quality = read_unsigned<uint8_t>(text.substr(5))) return Profile::mp3_vbr(*quality);
  }
  // A quality refused above arrives here too: "mp3-v300" leaves "v300", which is no decimal
  // number, so it still ends without a profile.
  if (text.starts_with("mp3-")) {
    if (auto kbps = read_unsigned<uint16_t>(text.substr(4))) return Profile::mp3_cbr(*kbps);
  }
  return std::nullopt;
}

// The text after the colon: a decimal number read into a float, only -14
// or -16 exactly.
std::optional<float> read_target(std::string_view text) {
  // The caller trimmed only the outer ends, so this second trim is what lets "album: -14" through.
  text = trim_white_space(text);
  float value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
  // The number must fill the whole text: "-14.0" and "-1.4e1" pass, "-14db" does not.
  if (ec != std::errc() || stop != end || text.empty()) return std::nullopt;
  // Both targets are exact in a float, so they can be compared without a tolerance.
  if (value != -14.0f && value != -16.0f) return std::nullopt;
  return value;
}

std::optional<Normalize> read_normalize(std::string_view text) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) {
    if (text == "off") return Normalize::off();
    return std::nullopt;
  }
  // The mode is not trimmed again, so "album :-14" is refused for the space before its colon.
  const std::string_view mode = text.substr(0, colon);
  if (mode != "album" && mode != "track") return std::nullopt;
  const auto target = read_target(text.substr(colon + 1));
  if (!target) return std::nullopt;
  return mode == "album" ? Normalize::album(*target) : Normalize::track(*target);
}

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

}  // namespace

Result<RecordingStatus> parse_status(std::string_view text) {
  std::string key = normalised(text);
  // Runs after the trimming, so outer spaces never become underscores: " In-Progress " is first
  // "in-progress", then "in_progress".
  std::replace_if(key.begin(), key.end(), [](char c) { return c == ' ' || c == '-'; }, '_');
  if (key == "todo" || key == "to_do") return RecordingStatus::Todo;
  if (key == "in_progress") return RecordingStatus::InProgress;
  if (key == "done") return RecordingStatus::Done;
  if (key == "flagged") return RecordingStatus::Flagged;
  return Error("status is todo, in_progress, done or flagged, not " + std::string(trim_white_space(text)));
}

Result<Profile> parse_profile(std::string_view text) {
  const std::string key = normalised(text);
  const auto profile = read_profile(key);
  if (profile && std::find(offered_profiles.begin(), offered_profiles.end(), *profile) != offered_profiles.end())
    return *profile;
  return Error("no profile " + key +
               "; use original, flac, wav16, mp3-v0, mp3-v2, mp3-v4, mp3-320, mp3-256, mp3-192 or mp3-128");
}

Result<Normalize> parse_normalize(std::string_view text) {
  const std::string key = normalised(text);
  if (auto normalize = read_normalize(key)) return *normalize;
  return Error("no normalize " + key + "; use off, album:-14, album:-16, track:-14 or track:-16");
}

Result<VideoProfile> parse_video_quality(std::string_view text) {
  // The names pair with offered_video_crfs by position, so reordering one list alone would change
  // what "high" stands for.
  constexpr std::array<std::string_view, offered_video_crfs.size()> kNames = {"high", "standard", "small"};
  const std::string key = normalised(text);
  for (size_t i = 0; i < kNames.size(); ++i) {
    if (key == kNames[i]) return VideoProfile{offered_video_crfs[i]};
  }
  return Error("video_quality is high, standard or small, not " + std::string(text));
}

Result<DenoiseLevel> parse_denoise(std::string_view text) {
  // The index is cast to DenoiseLevel, so the order must follow the enum's values from 0: "Medium"
  // gives 2.
  constexpr std::array<std::string_view, 4> kNames = {"Off", "Light", "Medium", "Strong"};
  const std::string_view key = trim_white_space(text);
  for (size_t i = 0; i < kNames.size(); ++i) {
    if (ascii_equal_ignoring_case(key, kNames[i])) return static_cast<DenoiseLevel>(i);
  }
  return Error("no denoise " + std::string(text) + "; use off, light, medium or strong");
}

}  // namespace sonivera
