// Scans one recording through the analysis cache and prints "frames N" or
// "error: TEXT": the child process that tests run on a failing disk. With
// "--largest-allocation" it then prints "largest allocation N" (bytes, of
// every allocation in the process) when built with AddressSanitizer, whose
// allocator tells it of each. With a segment length instead, it analyses
// the recording in segments of about that many frames on four threads.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/analysis.h"
#include "audio/analysis_cache.h"

#if defined(__SANITIZE_ADDRESS__)
#define SONIVERA_ALLOCATION_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SONIVERA_ALLOCATION_HOOKS 1
#endif
#endif

#ifdef SONIVERA_ALLOCATION_HOOKS
// The sanitizer runtime's own call (g++ ships no header declaring it).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*));

namespace {
std::atomic<size_t> largest{0};
void on_allocation(const volatile void*, size_t size) {
  size_t seen = largest.load(std::memory_order_relaxed);
  while (size > seen && !largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
  }
}
void on_free(const volatile void*) {}
}  // namespace
#endif

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) return 2;
  const bool allocations = argc == 3 && std::strcmp(argv[2], "--largest-allocation") == 0;
#ifdef SONIVERA_ALLOCATION_HOOKS
  if (allocations) __sanitizer_install_malloc_and_free_hooks(on_allocation, on_free);
#endif
  sonivera::Result<sonivera::Scan> scan = sonivera::Error("");
  if (argc == 2 || allocations) {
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
#ifdef SONIVERA_ALLOCATION_HOOKS
  if (allocations) std::printf("largest allocation %zu\n", largest.load());
#endif
  return 0;
}
