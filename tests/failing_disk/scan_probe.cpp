// Scans one recording through the analysis cache and prints "frames N" or
// "error: TEXT": the child process that tests run on a failing disk.
#include <cstdio>

#include "audio/analysis_cache.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  auto scan = sonivera::scan_cached(argv[1], nullptr);
  if (scan) {
    std::printf("frames %llu\n", static_cast<unsigned long long>(scan->info.frames));
  } else {
    std::printf("error: %s\n", scan.error().text().c_str());
  }
  return 0;
}
