// The analysis caches' stored forms on any bytes: what decodes is sane
// enough for the waveform, silence detection and range loudness to read, and
// stores and decodes again to the same bytes. The first byte chooses the
// form: even a scan, odd a loudness map.
#include <cstdint>
#include <vector>

#include "audio/analysis_cache.h"
#include "audio/peaks.h"
#include "core/detect.h"
#include "core/range_loudness.h"
#include "fuzz_support.h"

using namespace sonivera;

namespace {

void scan_form(std::string_view bytes) {
  auto scan = decode_scan(bytes);
  if (!scan) return;
  const uint64_t frames = scan->info.frames;
  for (size_t columns : {1, 7, 640}) {
    (void)peak_columns(scan->peaks, 0, frames, columns);
    (void)peak_columns(scan->peaks, frames / 3, frames / 2, columns);
  }
  const uint32_t rate = scan->info.sample_rate;
  (void)detect_splits(scan->loudness.levels, scan->loudness.hop, rate, DetectParams{});
  (void)detect_silences(scan->loudness.levels, scan->loudness.hop, rate, DetectParams{});
  (void)snap_to_quietest(scan->loudness.levels, scan->loudness.hop, rate, frames / 2, 2.0);
  const std::string stored = encode_scan(*scan);
  auto again = decode_scan(stored);
  fuzz::check(again.has_value(), "a stored scan decodes");
  fuzz::check(encode_scan(*again) == stored, "a stored scan decodes to the same scan");
}

void loudness_form(std::string_view bytes) {
  auto map = decode_loudness_map(bytes);
  if (!map) return;
  // Ranges inside and just past the blocks, as tracks of the recording ask.
  const uint64_t blocks = map->block_energy.size() + 1;
  if (map->hop <= UINT64_MAX / blocks) {
    const uint64_t frames = map->hop * blocks;
    const std::vector<FrameRange> ranges = {{0, frames / 2}, {frames / 4, frames}, {frames - map->hop, frames}};
    (void)range_loudness(*map, ranges);
    (void)track_loudness(*map, 0, frames);
  }
  const std::string stored = encode_loudness_map(*map);
  auto again = decode_loudness_map(stored);
  fuzz::check(again.has_value(), "a stored loudness map decodes");
  fuzz::check(encode_loudness_map(*again) == stored, "a stored loudness map decodes to the same map");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes = fuzz::as_text(data + 1, size - 1);
  if (data[0] % 2 == 0) scan_form(bytes);
  else loudness_form(bytes);
  return 0;
}
