// Runs one analysis step on a recording, for timing against the standard
// tools from bench/scan_bench.sh:
//   scan_bench scan FILE       the scan pass, no cache
//   scan_bench loudness FILE   the loudness map, no cache (the scan from its cache)
//   scan_bench warm FILE       fills both caches
//   scan_bench cached FILE     scan and loudness map, both from their caches
// Prints the step's own time and the process's peak memory.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "audio/analysis_cache.h"
#include "audio/loudness.h"
#include "audio/scan.h"

namespace {

using namespace sonivera;

int fail(const Error& e) {
  std::fprintf(stderr, "scan_bench: %s\n", e.text().c_str());
  return 1;
}

long peak_rss_kib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: scan_bench scan|loudness|warm|cached FILE\n");
    return 2;
  }
  const std::string mode = argv[1];
  const std::filesystem::path file = argv[2];
  auto t0 = std::chrono::steady_clock::now();
  std::string what;
  if (mode == "scan") {
    auto scan = scan_file(file, [](float) {});
    if (!scan) return fail(scan.error());
    what = std::to_string(scan->info.frames) + " frames, " + scan->info.codec;
  } else if (mode == "loudness") {
    auto scan = scan_cached(file, [](float) {});
    if (!scan) return fail(scan.error());
    t0 = std::chrono::steady_clock::now();
    auto map = analyze_loudness(file, *scan, [](float) {});
    if (!map) return fail(map.error());
    what = std::to_string(map->block_energy.size()) + " blocks";
  } else if (mode == "warm" || mode == "cached") {
    // Progress is reported only on a miss, which would time a whole
    // analysis instead of a hit.
    bool missed = false;
    auto scan = scan_cached(file, [&](float) { missed = true; });
    if (!scan) return fail(scan.error());
    auto map = loudness_cached(file, *scan, [&](float) { missed = true; });
    if (!map) return fail(map.error());
    if (mode == "cached" && missed) {
      std::fprintf(stderr, "scan_bench: the caches of %s were not filled\n", file.c_str());
      return 1;
    }
    what = std::to_string(scan->peaks.levels.empty() ? 0 : scan->peaks.levels[0].size()) + " pairs, " +
           std::to_string(map->block_energy.size()) + " blocks";
  } else {
    std::fprintf(stderr, "scan_bench: unknown mode %s\n", mode.c_str());
    return 2;
  }
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("%s %s: %.3f s, %s, peak memory %ld KiB\n", mode.c_str(), file.filename().c_str(), secs, what.c_str(),
              peak_rss_kib());
  return 0;
}
