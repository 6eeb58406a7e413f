// A loopback release host for first-use installations of ffmpeg: an HTTPS
// server trusted through the test CA, answering for the release host
// (SONIVERA_RELEASE_HOST), with a tar.xz laid out as the real builds are
// and its checksum list. Its ffmpeg is a script that runs Debian's.
//
//   Releases r;                     // tools folder r.tools, not made yet
//   r.publish(wrapper_release());   // the archive and its digest
//   ensure_ffmpeg(r.tools, …);      // or tools_dir() with XDG_DATA_HOME = r.dir
#pragma once

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "app/tools.h"
#include "app/tools/tool_http.h"
#include "support/archive_fixture.h"
#include "support/command.h"
#include "support/env_var.h"
#include "support/https_server.h"
#include "support/temp_dir.h"

namespace sonivera::testing {

inline const std::string kAsset(kFfmpegRelease.asset);
inline const std::string kReleasePath(kFfmpegRelease.release_path);

// The sha256sum tool's digest of the bytes.
inline std::string sha256_of(const std::string& bytes) {
  TempDir dir;
  write_text(dir / "bytes", bytes);
  auto out = run_command({"sha256sum", (dir / "bytes").string()});
  if (!out || out->size() < 64) throw std::runtime_error("sha256sum failed");
  return out->substr(0, 64);
}

inline std::string archive_bytes(ArchiveFormat format, const std::vector<ArchiveEntry>& entries) {
  TempDir dir;
  write_archive(dir / "archive", format, entries);
  return read_text(dir / "archive");
}

// Bytes that do not compress, so an archive spans several 64 KiB pieces.
inline std::string noise(size_t size) {
  std::mt19937 random(7);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = char(random());
  return bytes;
}

// A release laid out as the builds are: the program in a "bin" folder, a
// page of documentation beside it, and enough bulk for progress to show.
// The program is a script that runs Debian's ffmpeg.
inline std::string wrapper_release() {
  const std::string top = "ffmpeg-master-latest-linux64-gpl/";
  return archive_bytes(ArchiveFormat::tar_xz,
                       {{.name = top, .kind = ArchiveEntry::Kind::folder, .mode = 0755},
                        {.name = top + "doc/ffmpeg.html", .bytes = "<p>manual</p>"},
                        {.name = top + "bin/ffprobe", .kind = ArchiveEntry::Kind::symlink, .target = "ffmpeg"},
                        {.name = top + "bin/ffmpeg", .bytes = "#!/bin/sh\nexec ffmpeg \"$@\"\n", .mode = 0755},
                        {.name = top + "lib/bulk.bin", .bytes = noise(300 * 1024)}});
}

// A release server standing in for the release host, trusted through the
// test CA, and a tools folder that does not exist yet.
struct Releases {
  HttpsServer server;
  EnvVar host{kReleaseHostVariable, server.origin().c_str()};
  EnvVar ca{kReleaseCaFileVariable, HttpsServer::ca_file().c_str()};
  TempDir dir;
  std::filesystem::path tools = dir / "Verbolan" / "tools";

  std::string path_of(const std::string& file) const { return kReleasePath + "/" + file; }
  std::string url(const std::string& file) const { return server.url(path_of(file)); }

  // The archive and a checksum list that gives it `digest`.
  void publish(const std::string& archive, const std::string& digest) {
    server.on(path_of(kAsset), Answer(200, archive));
    server.on(path_of("checksums.sha256"),
              Answer(200, std::string(64, 'a') + "  ffmpeg-master-latest-win64-gpl.zip\n" + digest + "  " + kAsset + "\n"));
  }
  void publish(const std::string& archive) { publish(archive, sha256_of(archive)); }

  size_t requests_for(const std::string& file) const {
    auto all = server.requests();
    return size_t(std::count_if(all.begin(), all.end(), [&](const auto& r) { return r.path() == path_of(file); }));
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

}  // namespace sonivera::testing
