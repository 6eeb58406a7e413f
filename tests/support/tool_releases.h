// Fake releases of the outside tools for the tests of their installation:
// the loopback HTTPS server stands in for the release host (through
// SONIVERA_RELEASE_HOST, trusted through SONIVERA_RELEASE_CA_FILE), beside a
// tools folder that does not exist yet; the release files are made at run
// time.
//
//   ReleaseHost r;
//   r.publish(kFfmpegRelease.release_path, kFfmpegRelease.asset, ffmpeg_wrapper_release());
//   r.server.on(r.path_of(kFfmpegRelease.release_path, "checksums.sha256"), Answer(200, list));
//   auto program = ensure_ffmpeg(r.tools, progress, cancelled);
//
// FfmpegReleases publishes the ffmpeg release with its checksum list in one
// call; with XDG_DATA_HOME set to its `dir`, tools_dir() is its `tools`.
#pragma once

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/tools.h"
#include "app/tools/tool_http.h"
#include "support/archive_fixture.h"
#include "support/command.h"
#include "support/env_var.h"
#include "support/https_server.h"
#include "support/temp_dir.h"

namespace sonivera::testing {

// The sha256sum tool's digest of the bytes.
inline std::string sha256_of(const std::string& bytes) {
  TempDir dir;
  write_text(dir / "bytes", bytes);
  auto out = run_command({"sha256sum", (dir / "bytes").string()});
  if (!out || out->size() < 64) throw std::runtime_error("sha256sum failed");
  return out->substr(0, 64);
}

// Bytes that do not compress, so that a release spans several 64 KiB pieces.
inline std::string noise(size_t size) {
  std::mt19937 random(7);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = char(random());
  return bytes;
}

inline std::string archive_bytes(ArchiveFormat format, const std::vector<ArchiveEntry>& entries) {
  TempDir dir;
  write_archive(dir / "archive", format, entries);
  return read_text(dir / "archive");
}

// An ffmpeg release laid out as the builds are: the program (a script that
// runs Debian's ffmpeg) in a "bin" folder, a page of documentation beside
// it, and enough bulk for progress to show.
inline std::string ffmpeg_wrapper_release() {
  const std::string top = "ffmpeg-master-latest-linux64-gpl/";
  return archive_bytes(ArchiveFormat::tar_xz,
                       {{.name = top, .kind = ArchiveEntry::Kind::folder, .mode = 0755},
                        {.name = top + "doc/ffmpeg.html", .bytes = "<p>manual</p>"},
                        {.name = top + "bin/ffprobe", .kind = ArchiveEntry::Kind::symlink, .target = "ffmpeg"},
                        {.name = top + "bin/ffmpeg", .bytes = "#!/bin/sh\nexec ffmpeg \"$@\"\n", .mode = 0755},
                        {.name = top + "lib/bulk.bin", .bytes = noise(300 * 1024)}});
}

struct ReleaseHost {
  HttpsServer server;
  EnvVar host{kReleaseHostVariable, server.origin().c_str()};
  EnvVar ca{kReleaseCaFileVariable, HttpsServer::ca_file().c_str()};
  TempDir dir;
  std::filesystem::path tools = dir / "Verbolan" / "tools";

  static std::string path_of(std::string_view release_path, std::string_view file) {
    return std::string(release_path) + "/" + std::string(file);
  }
  std::string url(std::string_view release_path, std::string_view file) const {
    return server.url(path_of(release_path, file));
  }
  void publish(std::string_view release_path, std::string_view file, std::string bytes) {
    server.on(path_of(release_path, file), Answer(200, std::move(bytes)));
  }

  size_t requests_for(std::string_view release_path, std::string_view file) const {
    const std::string path = path_of(release_path, file);
    auto all = server.requests();
    return size_t(std::count_if(all.begin(), all.end(), [&](const auto& r) { return r.path() == path; }));
  }

  // The names in the tools folder.
  std::set<std::string> files() const {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(tools, ec))
      names.insert(entry.path().filename().string());
    return names;
  }
};

// The ffmpeg release on the fake release host.
struct FfmpegReleases : ReleaseHost {
  static inline const std::string kAsset{kFfmpegRelease.asset};
  static inline const std::string kReleasePath{kFfmpegRelease.release_path};

  std::string path_of(const std::string& file) const { return ReleaseHost::path_of(kReleasePath, file); }
  std::string url(const std::string& file) const { return ReleaseHost::url(kReleasePath, file); }

  // The archive and a checksum list that gives it `digest`.
  void publish(const std::string& archive, const std::string& digest) {
    ReleaseHost::publish(kReleasePath, kAsset, archive);
    ReleaseHost::publish(kReleasePath, "checksums.sha256",
                         std::string(64, 'a') + "  ffmpeg-master-latest-win64-gpl.zip\n" + digest + "  " + kAsset + "\n");
  }
  void publish(const std::string& archive) { publish(archive, sha256_of(archive)); }

  size_t requests_for(const std::string& file) const { return ReleaseHost::requests_for(kReleasePath, file); }
};

}  // namespace sonivera::testing
