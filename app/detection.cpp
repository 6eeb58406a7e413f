/*
 * Feeds the loudness levels of a scan to the split and silence detectors, using the edit's own
 * parameters, and stores the results in the edit.
 */
#include "app/detection.h"

#include "core/detect.h"
#include "core/saturate.h"

namespace sonivera {

// At 48000 Hz this gives 96000 frames.
uint64_t detection_tolerance(uint32_t sample_rate) { return saturate_cast<uint64_t>(double(sample_rate) * 2.0); }

void suggest_splits(RecordingEdit& edit, const Scan& scan) {
  const auto& levels = scan.loudness;
  edit.apply_detection(detect_splits(levels.levels, levels.hop, scan.info.sample_rate, edit.detect),
                       detection_tolerance(scan.info.sample_rate));
}

void list_silences(RecordingEdit& edit, const Scan& scan) {
  const auto& levels = scan.loudness;
  edit.set_silences(detect_silences(levels.levels, levels.hop, scan.info.sample_rate, edit.detect));
}

bool ensure_detected(RecordingEdit& edit, const Scan& scan) {
  if (edit.detected && edit.silences_detected) return false;
  if (!edit.detected) suggest_splits(edit, scan);
  // Silences are listed again even when only the splits were missing.
  list_silences(edit, scan);
  return true;
}

}  // namespace sonivera
