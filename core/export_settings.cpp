/*
 * Writes the export settings as one JSON object and reads them back. Names and enum values are
 * tied together by position in the tables below, in both directions. Reading goes field by field
 * into a fresh set of defaults, and a failure in any part is carried by the reader itself, which
 * ends the record.
 */
#include "core/export_settings.h"

#include <array>

namespace sonivera {
namespace {

// The order must match the alternatives of Profile::value, whose index picks the name when
// writing, and the cases in read_profile(). Index 1 is "mp3_vbr" in all three.
constexpr std::array<std::string_view, 5> kProfileKinds = {"original", "mp3_vbr", "mp3_cbr", "flac", "wav16"};
constexpr std::array<std::string_view, 3> kNormalizeModes = {"off", "track", "album"};
constexpr std::array<std::string_view, 1> kVideoKinds = {"mp4"};
// In the order of DenoiseLevel, because the index is cast to the enum and back.
constexpr std::array<std::string_view, 4> kDenoiseNames = {"off", "light", "medium", "strong"};
// The positions are the case numbers in read_export_settings() and the bits of its required mask,
// so a new field belongs at the end.
constexpr std::array<std::string_view, 5> kFields = {"naming", "profile", "normalize", "denoise", "video"};

bool read_profile(json::Reader& r, Profile& out) {
  auto tagged = json::read_tagged(r, "Profile", "kind", kProfileKinds);
  if (!tagged) return false;
  switch (tagged->variant) {
    case 0: out = Profile::original(); return true;
    case 1:
      return tagged->field(r, "quality", [&](json::Reader& v) {
        // A quality that isn't a u8 leaves `out` as it was; the failure of `v` makes field()
        // return false and passes the message on to `r`.
        if (auto q = v.read_u8()) out = Profile::mp3_vbr(*q);
      });
    case 2:
      return tagged->field(r, "kbps", [&](json::Reader& v) {
        if (auto k = v.read_u16()) out = Profile::mp3_cbr(*k);
      });
    case 3: out = Profile::flac(); return true;
    default: out = Profile::wav16(); return true;
  }
}

bool read_normalize(json::Reader& r, Normalize& out) {
  auto tagged = json::read_tagged(r, "Normalize", "mode", kNormalizeModes);
  if (!tagged) return false;
  if (tagged->variant == 0) {
    out = Normalize::off();
    return true;
  }
  // Variant 0 has returned above, so only "track" (1) and "album" (2) are left.
  auto mode = tagged->variant == 1 ? Normalize::Mode::Track : Normalize::Mode::Album;
  return tagged->field(r, "target", [&](json::Reader& v) {
    if (auto t = v.read_f32()) out = Normalize{mode, *t};
  });
}

bool read_video(json::Reader& r, VideoProfile& out) {
  auto tagged = json::read_tagged(r, "VideoProfile", "kind", kVideoKinds);
  if (!tagged) return false;
  // With a single kind there is no variant to tell apart; read_tagged() has already refused other
  // names.
  return tagged->field(r, "crf", [&](json::Reader& v) {
    if (auto c = v.read_u8()) out.crf = *c;
  });
}

}  // namespace

std::string_view denoise_name(DenoiseLevel level) { return kDenoiseNames[static_cast<size_t>(level)]; }

void write_export_settings(json::Writer& w, const ExportSettings& s) {
  w.begin_object();
  w.member("naming", s.naming);
  w.key("profile");
  w.begin_object();
  w.member("kind", kProfileKinds[s.profile.value.index()]);
  if (auto vbr = s.profile.get<Profile::Mp3Vbr>()) w.member("quality", vbr->quality);
  if (auto cbr = s.profile.get<Profile::Mp3Cbr>()) w.member("kbps", cbr->kbps);
  w.end_object();
  w.key("normalize");
  w.begin_object();
  w.member("mode", kNormalizeModes[static_cast<size_t>(s.normalize.mode)]);
  // Off has no target, and read_normalize() doesn't ask for one in that mode.
  if (s.normalize.mode != Normalize::Mode::Off) {
    w.key("target");
    w.f32(s.normalize.target);
  }
  w.end_object();
  // Left out when off; reading then keeps the default, which is Off as well.
  if (s.denoise != DenoiseLevel::Off) w.member("denoise", denoise_name(s.denoise));
  w.key("video");
  w.begin_object();
  w.member("kind", "mp4");
  w.member("crf", s.video.crf);
  w.end_object();
  w.end_object();
}

bool read_export_settings(json::Reader& r, ExportSettings& out) {
  // Only bit 0 is set: "naming" must be there, the other four fields may be missing.
  static const json::RecordShape shape{"ExportSettings", kFields, 0b1};
  // Missing fields keep these defaults. `out` is assigned only after the whole record was read, so
  // a failure leaves it untouched.
  ExportSettings settings;
  bool ok = json::read_record(r, shape, [&](size_t field) {
    switch (field) {
      case 0:
        if (auto s = r.read_string()) settings.naming = std::move(*s);
        break;
      // The result can be ignored: a false comes with a failed reader, which read_record() checks
      // after each field.
      case 1: read_profile(r, settings.profile); break;
      case 2: read_normalize(r, settings.normalize); break;
      case 3:
        if (auto d = json::read_unit_enum(r, kDenoiseNames)) settings.denoise = static_cast<DenoiseLevel>(*d);
        break;
      default: read_video(r, settings.video); break;
    }
  });
  if (ok) out = std::move(settings);
  return ok;
}

}  // namespace sonivera
