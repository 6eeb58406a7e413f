/*
 * Turns the body of an update manifest into the offer shown to the user. One Reader passes down
 * through nested record readers, which fill a LatestJson in place and leave failures to a single
 * check at the end. The manifest's version is then compared with the running one, and only a newer
 * one leads to a search for a download. That search hands back pointers into the parsed maps, so
 * the manifest must outlive them; the offer holds copies.
 */
#include "hearthframe/update_check/latest_json.h"

#include <array>
#include <span>

#include "core/json_reader.h"
#include "core/text.h"

namespace hearthframe {
namespace {

using sonivera::json::Reader;
using sonivera::json::RecordShape;

constexpr std::string_view kUpdaterQuery = "?src=updater";

// An empty value leaves `out` as it was and reports nothing here; read_latest_json asks the reader
// itself once everything is read.
template <class T>
void assign(std::optional<T> value, T& out) {
  if (value) out = std::move(*value);
}

bool read_artifact(Reader& r, Artifact& out) {
  static constexpr std::array<std::string_view, 2> kFields{"url", "sha256"};
  // Bit f of the mask makes field f required: here "url" is, while a missing "sha256" stays empty,
  // which install_update later refuses as a digest mismatch.
  static const RecordShape shape{"Artifact", kFields, 0b01};
  return sonivera::json::read_record(r, shape, [&](size_t f) { assign(r.read_string(), f == 0 ? out.url : out.sha256); });
}

// A key given twice in one map keeps its later artifact.
void read_artifacts(Reader& r, ArtifactMap& out) {
  if (!r.begin_object()) return;
  std::string key;
  while (r.next_key(key)) {
    // Made anew for each key, so an artifact without "sha256" can't inherit the digest of the one
    // before.
    Artifact artifact;
    if (!read_artifact(r, artifact)) return;
    out[key] = std::move(artifact);
  }
}

bool read_platforms(Reader& r, Platforms& out) {
  static constexpr std::array<std::string_view, 3> kFields{"windows", "macos", "linux"};
  // No bit is set: a system the manifest leaves out keeps an empty map.
  static const RecordShape shape{"Platforms", kFields, 0};
  return sonivera::json::read_record(r, shape, [&](size_t f) {
    read_artifacts(r, f == 0 ? out.windows : f == 1 ? out.macos : out.linux);
  });
}

// An unsigned 32-bit decimal of digits only; `plus` allows one "+" first.
std::optional<uint32_t> version_number(std::string_view text, bool plus) {
  if (plus && text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  const auto value = sonivera::parse_decimal_u64(text);
  // Parsed in 64 bits and then bounded, so 4294967296 is refused rather than wrapping to 0.
  if (!value || *value > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(*value);
}

// The artifact key the architecture picks: an alias as a key, else the
// first key (in byte order) that contains an alias, alias by alias.
const Artifact* by_architecture(const ArtifactMap& map, std::string_view arch) {
  static constexpr std::array<std::string_view, 3> kX86_64{"x86_64", "amd64", "x64"};
  static constexpr std::array<std::string_view, 2> kAarch64{"aarch64", "arm64"};
  std::span<const std::string_view> aliases;
  if (arch == "x86_64") aliases = kX86_64;
  else if (arch == "aarch64") aliases = kAarch64;
  else {
    auto it = map.find(std::string(arch));
    return it == map.end() ? nullptr : &it->second;
  }
  // Exact keys go first for all aliases: with "portable-x86_64" and "x64", x86_64 gets "x64".
  for (std::string_view alias : aliases)
    if (auto it = map.find(std::string(alias)); it != map.end()) return &it->second;
  // The alias order outweighs the key order: of "a-x64" and "b-x86_64", the second is chosen.
  for (std::string_view alias : aliases)
    for (const auto& [key, artifact] : map)
      if (key.find(alias) != std::string::npos) return &artifact;
  return nullptr;
}

const Artifact* fitting_artifact(const Platforms& platforms, std::string_view os, std::string_view arch) {
  static constexpr std::array<std::string_view, 3> kWindows{"msi", "exe", "exe_or_msi"};
  static constexpr std::array<std::string_view, 1> kMacos{"dmg"};
  static constexpr std::array<std::string_view, 3> kLinux{"appimage", "deb", "tarball"};
  struct System {
    std::string_view os;
    const ArtifactMap& map;
    std::span<const std::string_view> preferred;
  };
  const System systems[] = {
      {"windows", platforms.windows, kWindows},
      {"macos", platforms.macos, kMacos},
      {"linux", platforms.linux, kLinux},
  };
  for (const System& system : systems) {
    if (system.os != os) continue;
    // The list's order decides, not the map's, and these keys win before the architecture is
    // looked at.
    for (std::string_view key : system.preferred)
      if (auto it = system.map.find(std::string(key)); it != system.map.end()) return &it->second;
    if (const Artifact* chosen = by_architecture(system.map, arch)) return chosen;
    // A sole artifact is taken whatever its key; among several that match nothing, none is
    // guessed.
    if (system.map.size() == 1) return &system.map.begin()->second;
    return nullptr;
  }
  return nullptr;
}

}  // namespace

sonivera::Result<LatestJson> read_latest_json(std::string_view body) {
  static constexpr std::array<std::string_view, 3> kFields{"version", "tag", "platforms"};
  static const RecordShape shape{"LatestJson", kFields, 0b001};
  Reader r(body);
  LatestJson latest;
  sonivera::json::read_record(r, shape, [&](size_t f) {
    if (f == 0) assign(r.read_string(), latest.version);
    else if (f == 1) assign(r.read_string(), latest.tag);
    else read_platforms(r, latest.platforms);
  });
  // Must come before the check of ok(), so that an error found at the end also discards the
  // half-filled result.
  r.finish();
  if (!r.ok()) return r.error();
  return latest;
}

std::optional<Version> parse_version(std::string_view text) {
  while (text.starts_with('v')) text.remove_prefix(1);
  const size_t first = text.find('.');
  if (first == std::string_view::npos) return std::nullopt;
  const size_t second = text.find('.', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  std::string_view third = text.substr(second + 1);
  // "0.2.0-beta.1" leaves "0-beta.1" here, then "0-beta", then "0".
  third = third.substr(0, third.find('.'));
  third = third.substr(0, third.find_first_of("-+"));
  const auto major = version_number(text.substr(0, first), true);
  const auto minor = version_number(text.substr(first + 1, second - first - 1), true);
  const auto patch = version_number(third, false);
  if (!major || !minor || !patch) return std::nullopt;
  return Version{*major, *minor, *patch};
}

std::optional<UpdateOffer> choose_artifact(std::string_view body, std::string_view current, std::string_view os,
                                           std::string_view arch, std::string_view apps_page) {
  auto latest = read_latest_json(body);
  if (!latest) return std::nullopt;
  const auto offered = parse_version(latest->version);
  const auto running = parse_version(current);
  // Compared as numbers, so 0.1.10 is newer than 0.1.9; suffixes are gone by now, so 0.2.0 is no
  // offer to 0.2.0-beta.1.
  if (!offered || !running || *offered <= *running) return std::nullopt;
  UpdateOffer offer{latest->version, latest->tag, std::string(apps_page), {}};
  // "url" may be present yet empty; the offer then keeps the apps page and its empty digest.
  if (const Artifact* artifact = fitting_artifact(latest->platforms, os, arch); artifact && !artifact->url.empty()) {
    // Appended as text, also after a query of its own: the site counts the
    // updater's downloads by it.
    offer.url = artifact->url + std::string(kUpdaterQuery);
    offer.sha256 = artifact->sha256;
  }
  return offer;
}

}  // namespace hearthframe
