// A folder's export choices, shared by all its recordings, and their JSON
// form inside the cut list.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <variant>

#include "core/json_reader.h"
#include "core/json_writer.h"

namespace sonivera {

struct Profile {
  struct Original { bool operator==(const Original&) const = default; };
  struct Mp3Vbr { uint8_t quality = 2; bool operator==(const Mp3Vbr&) const = default; };
  struct Mp3Cbr { uint16_t kbps = 320; bool operator==(const Mp3Cbr&) const = default; };
  struct Flac { bool operator==(const Flac&) const = default; };
  struct Wav16 { bool operator==(const Wav16&) const = default; };

  std::variant<Original, Mp3Vbr, Mp3Cbr, Flac, Wav16> value;

  static Profile original() { return {Original{}}; }
  static Profile mp3_vbr(uint8_t quality) { return {Mp3Vbr{quality}}; }
  static Profile mp3_cbr(uint16_t kbps) { return {Mp3Cbr{kbps}}; }
  static Profile flac() { return {Flac{}}; }
  static Profile wav16() { return {Wav16{}}; }

  template <class T> bool is() const { return std::holds_alternative<T>(value); }
  template <class T> const T* get() const { return std::get_if<T>(&value); }
  bool operator==(const Profile&) const = default;
};

struct Normalize {
  enum class Mode : uint8_t { Off, Track, Album };
  Mode mode = Mode::Off;
  float target = 0;  // LUFS; meaningful for Track and Album only

  static Normalize off() { return {}; }
  static Normalize track(float target) { return {Mode::Track, target}; }
  static Normalize album(float target) { return {Mode::Album, target}; }

  bool operator==(const Normalize& other) const {
    return mode == other.mode && (mode == Mode::Off || target == other.target);
  }
};

enum class DenoiseLevel : uint8_t { Off, Light, Medium, Strong };

struct VideoProfile {
  uint8_t crf = 18;  // H.264 constant-rate factor of the clips
  bool operator==(const VideoProfile&) const = default;
};

struct ExportSettings {
  std::string naming = "{nn} - {title}";
  Profile profile = Profile::original();
  Normalize normalize;
  DenoiseLevel denoise = DenoiseLevel::Off;
  VideoProfile video;

  bool operator==(const ExportSettings&) const = default;
};

// The formats a user can pick, in the order the export bar lists them; the
// agent's profile texts name the same ten and no others.
inline constexpr std::array<Profile, 10> offered_profiles = {
    Profile{Profile::Original{}},   Profile{Profile::Mp3Vbr{0}},   Profile{Profile::Mp3Vbr{2}},
    Profile{Profile::Mp3Vbr{4}},    Profile{Profile::Mp3Cbr{320}}, Profile{Profile::Mp3Cbr{256}},
    Profile{Profile::Mp3Cbr{192}},  Profile{Profile::Mp3Cbr{128}}, Profile{Profile::Flac{}},
    Profile{Profile::Wav16{}},
};

// The quality factors of video clips a user can pick: high quality,
// standard and small files.
inline constexpr std::array<uint8_t, 3> offered_video_crfs = {18, 23, 28};

// The loudness choices in the export bar's order: off, then album and track
// normalisation at −14 and −16 LUFS.
inline constexpr std::array<Normalize, 5> offered_normalizations = {
    Normalize{},
    Normalize{Normalize::Mode::Album, -14.0f},
    Normalize{Normalize::Mode::Album, -16.0f},
    Normalize{Normalize::Mode::Track, -14.0f},
    Normalize{Normalize::Mode::Track, -16.0f},
};

inline constexpr std::array<DenoiseLevel, 4> offered_denoise_levels = {DenoiseLevel::Off, DenoiseLevel::Light,
                                                                       DenoiseLevel::Medium, DenoiseLevel::Strong};

// The lower-case names used in files ("off", "light", ...).
std::string_view denoise_name(DenoiseLevel level);

// Writes the settings as one JSON object value.
void write_export_settings(json::Writer& w, const ExportSettings& settings);
// Reads the settings from the value at the reader; false on error.
bool read_export_settings(json::Reader& r, ExportSettings& out);

}  // namespace sonivera
