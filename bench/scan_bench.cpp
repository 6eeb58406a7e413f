// Runs one analysis step on a recording, for timing against the standard
// tools from bench/scan_bench.sh:
//   scan_bench analyze FILE [THREADS]  the whole analysis, scan and loudness map in one pass, no cache
//   scan_bench scan FILE               the scan pass alone, no cache
//   scan_bench loudness FILE           the loudness map alone, no cache (the scan from its cache)
//   scan_bench warm FILE               fills both caches
//   scan_bench cached FILE             scan and loudness map, both from their caches
//   scan_bench cancel FILE             the whole analysis, cancelled a quarter of the way: how long it took to stop
// Prints the step's own time and the process's peak memory.
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "audio/analysis.h"
#include "audio/analysis_cache.h"
#include "audio/loudness.h"
#include "audio/scan.h"

namespace {

using namespace sonivera;
using Clock = std::chrono::steady_clock;

int fail(const Error& e) {
  std::fprintf(stderr, "scan_bench: %s\n", e.text().c_str());
  return 1;
}

long peak_rss_kib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: scan_bench analyze|scan|loudness|warm|cached|cancel FILE [THREADS]\n");
    return 2;
  }
  const std::string mode = argv[1];
  const std::filesystem::path file = argv[2];
  const unsigned extra = argc > 3 ? static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)) : 0;
  auto t0 = Clock::now();
  std::string what;
  if (mode == "analyze") {
    auto analysis = analyze_recording(file, [](float) {}, {}, {.threads = extra});
    if (!analysis) return fail(analysis.error());
    what = std::to_string(analysis->scan.info.frames) + " frames, " + analysis->scan.info.codec + ", " +
           std::to_string(analysis->segments) + " segments";
  } else if (mode == "scan") {
    auto scan = scan_file(file, [](float) {});
    if (!scan) return fail(scan.error());
    what = std::to_string(scan->info.frames) + " frames, " + scan->info.codec;
  } else if (mode == "loudness") {
    auto scan = scan_cached(file, [](float) {});
    if (!scan) return fail(scan.error());
    t0 = Clock::now();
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
  } else if (mode == "cancel") {
    // The request comes with the first report of a quarter of the work
    // done, as a user's click would, between two questions of the check.
    std::optional<Clock::time_point> requested;
    auto analysis = analyze_recording(
        file, [&](float p) { if (p >= 0.25f && !requested) requested = Clock::now(); },
        [&] { return requested.has_value(); });
    if (analysis) return fail(Error("the analysis ended before it was cancelled"));
    if (!analysis.error().is_cancelled()) return fail(analysis.error());
    std::printf("cancel %s: stopped %.1f ms after the request, peak memory %ld KiB\n", file.filename().c_str(),
                seconds_since(*requested) * 1000, peak_rss_kib());
    return 0;
  } else {
    std::fprintf(stderr, "scan_bench: unknown mode %s\n", mode.c_str());
    return 2;
  }
  std::printf("%s %s: %.3f s, %s, peak memory %ld KiB\n", mode.c_str(), file.filename().c_str(), seconds_since(t0),
              what.c_str(), peak_rss_kib());
  return 0;
}
