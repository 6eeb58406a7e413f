// The update manifest the maker publishes for each application
// ("latest.json"), version numbers, and the choice of the download that fits
// this system. The update check reads the manifest into an offer; the
// self-update installs what the offer points at.
//
//   std::optional<UpdateOffer> offer =
//       choose_artifact(body, "0.1.67", "linux", "x86_64", apps_page_url());
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace hearthframe {

// One download: its address and the published SHA-256 of the file (hex).
struct Artifact {
  std::string url;
  std::string sha256;
  bool operator==(const Artifact&) const = default;
};

// Downloads by artifact key ("appimage", "deb", "portable-x86_64" ...); the
// maps keep their keys in ascending byte order, which the choice relies on.
using ArtifactMap = std::map<std::string, Artifact>;

struct Platforms {
  ArtifactMap windows;
  ArtifactMap macos;
  ArtifactMap linux;
  bool operator==(const Platforms&) const = default;
};

struct LatestJson {
  std::string version;
  std::string tag;
  Platforms platforms;
  bool operator==(const LatestJson&) const = default;
};

// Reads a manifest. Keys are matched exactly, others are skipped; a missing
// "version" or artifact "url" fails with "missing field `{}`", a key given
// twice with "duplicate field `{}`" (each followed by the place).
sonivera::Result<LatestJson> read_latest_json(std::string_view body);

struct Version {
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t patch = 0;
  auto operator<=>(const Version&) const = default;
};

// "v0.1.68", "0.2.0-beta.1" (0.2.0), "1.2.3.4" (1.2.3): leading "v"s go,
// then three "."-separated unsigned 32-bit decimals, of which the third
// ends at a "-" or "+". Major and minor may carry one "+". None for fewer
// than three pieces or a piece that does not read.
std::optional<Version> parse_version(std::string_view text);

struct UpdateOffer {
  std::string version;  // the manifest's, as written
  std::string tag;
  std::string url;      // the download with "?src=updater", or the apps page
  std::string sha256;   // empty for the apps page
  bool operator==(const UpdateOffer&) const = default;
};

// The offer of a manifest whose version is newer than `current`: the
// download that fits the operating system and architecture, else the
// application's page `apps_page`. None for an unreadable manifest or
// version, and for a version that is not newer.
std::optional<UpdateOffer> choose_artifact(std::string_view body, std::string_view current, std::string_view os,
                                           std::string_view arch, std::string_view apps_page);

}  // namespace hearthframe
