// Scans one recording through the analysis cache and prints "frames N" or
// "error: TEXT": the child process that tests run on a failing disk. With
// a segment length after the path, analyses it in segments of about that
// many frames on four threads instead.
#include <cstdio>
#include <cstdlib>

#include "audio/analysis.h"
#include "audio/analysis_cache.h"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) return 2;
  sonivera::Result<sonivera::Scan> scan = sonivera::Error("");
  if (argc == 2) {
    scan = sonivera::scan_cached(argv[1], nullptr);
  } else {
    sonivera::AnalysisOptions options{.threads = 4, .segment_frames = std::strtoull(argv[2], nullptr, 10)};
    auto analysis = sonivera::analyze_recording(argv[1], nullptr, {}, options);
    scan = analysis ? sonivera::Result<sonivera::Scan>(std::move(analysis->scan))
                    : sonivera::Result<sonivera::Scan>(std::move(analysis).error());
  }
  if (scan) {
    std::printf("frames %llu\n", static_cast<unsigned long long>(scan->info.frames));
  } else {
    std::printf("error: %s\n", scan.error().text().c_str());
  }
  return 0;
}
