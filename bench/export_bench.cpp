// Exports one track of a recording, for timing against ffmpeg from
// bench/export_bench.sh:
//   export_bench copy|mp3|flac|wav SOURCE START END OUT
// START and END are sample frames. An MP3 is indexed first, as its scan
// would have done; the index time is printed apart from the export's.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "audio/mp3_index.h"
#include "audio/scan.h"
#include "audio/track_export.h"
#include "core/recording_files.h"

namespace {

using namespace sonivera;
using Clock = std::chrono::steady_clock;

int fail(const Error& e) {
  std::fprintf(stderr, "export_bench: %s\n", e.text().c_str());
  return 1;
}

double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: export_bench copy|mp3|flac|wav SOURCE START END OUT\n");
    return 2;
  }
  const std::string mode = argv[1];
  const std::filesystem::path source = argv[2];
  ExportTrack track;
  track.path = argv[5];
  track.title = "Benchmark";
  track.album = source.stem().string();
  track.number = 1;
  track.total = 1;
  track.start = std::strtoull(argv[3], nullptr, 10);
  track.end = std::strtoull(argv[4], nullptr, 10);

  Profile profile;
  if (mode == "copy") profile = Profile::original();
  else if (mode == "mp3") profile = Profile::mp3_vbr(2);
  else if (mode == "flac") profile = Profile::flac();
  else if (mode == "wav") profile = Profile::wav16();
  else return fail(Error("unknown mode " + mode));

  const auto t0 = Clock::now();
  // What the export reads of the scan: the MP3 index, or the PCM width.
  Scan scan;
  if (is_mp3_path(source)) {
    auto index = build_mp3_index(source);
    if (!index) return fail(index.error());
    scan.mp3 = std::make_shared<const Mp3Index>(std::move(*index));
  } else {
    scan.info.bitrate = bitrate::Pcm{16, 0};
  }
  const double index_secs = since(t0);
  const auto t1 = Clock::now();
  auto st = export_track(source, scan, std::span(&track, 1), profile, nullptr, std::nullopt, nullptr);
  if (!st) return fail(st.error());
  std::printf("%s: index %.3f s, export %.3f s\n", mode.c_str(), index_secs, since(t1));
  return 0;
}
