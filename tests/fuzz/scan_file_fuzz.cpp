// scan_file on any file with the extension FUZZ_EXTENSION (".wav", ".mp3",
// ".m4a", ".flac", ".ogg", ".mkv": the extension picks the MP3 index and the
// probe's hint; the seeds pick the containers reached): a scan it
// gives has sane facts and progress, and survives the scan cache's stored
// form. Built once per extension.
#include <cstdint>

#include "audio/analysis_cache.h"
#include "audio/peaks.h"
#include "audio/scan.h"
#include "fuzz_support.h"

using namespace sonivera;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto& path = fuzz::input_file(data, size, FUZZ_EXTENSION);
  float last = 0;
  bool ordered = true;
  auto scan = scan_file(path, [&](float p) {
    ordered = ordered && p >= last && p <= 1;
    last = p;
  });
  fuzz::check(ordered, "progress rises from 0 to at most 1");
  if (!scan) return 0;
  fuzz::check(scan->info.channels > 0 && scan->info.sample_rate > 0, "a scan has channels and a rate");
  fuzz::check(scan->loudness.hop > 0, "a scan's levels have a hop");
  fuzz::check(scan->info.no_sound || scan->peaks.levels.size() == kPyramidLevels, "a scan has its peak levels");
  (void)peak_columns(scan->peaks, 0, scan->info.frames, 300);
  auto stored = decode_scan(encode_scan(*scan));
  fuzz::check(stored.has_value(), "a scan can be cached");
  return 0;
}
