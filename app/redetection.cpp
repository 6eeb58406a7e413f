/*
 * Adjusts the current entry's detection settings and rebuilds its splits from them. The steppers
 * change one field through edit_current_recording and leave saving for later. redetect works on
 * the same entry through edit_with_undo, which saves at once.
 */
#include "app/redetection.h"

#include <cmath>
#include <functional>

#include "app/cutlist_edit.h"
#include "app/detection.h"
#include "app/review.h"
#include "app/state.h"

namespace sonivera {
namespace {

constexpr float kThresholdStepDb = 3.0f;
constexpr float kHighestThresholdDb = -6.0f;
constexpr float kSilenceStepSecs = 0.25f;
constexpr float kShortestSilenceSecs = 0.25f;

// One stepper: a continuous change, left to the tick to write.
bool step_setting(App app, const std::function<void(DetectParams&)>& step) {
  return edit_current_recording(app, [&](RecordingEdit& edit) { step(edit.detect); });
}

}  // namespace

// fmin and fmax, so a setting read as NaN comes back within its limit.
bool lower_threshold(App app) {
  return step_setting(app, [](DetectParams& p) { p.threshold_db -= kThresholdStepDb; });
}
bool raise_threshold(App app) {
  // From −8 dB the sum is −5, which the limit brings to −6.
  return step_setting(
      app, [](DetectParams& p) { p.threshold_db = std::fmin(p.threshold_db + kThresholdStepDb, kHighestThresholdDb); });
}
bool shorten_min_silence(App app) {
  return step_setting(app, [](DetectParams& p) {
    p.min_silence_secs = std::fmax(p.min_silence_secs - kSilenceStepSecs, kShortestSilenceSecs);
  });
}
bool lengthen_min_silence(App app) {
  return step_setting(app, [](DetectParams& p) { p.min_silence_secs += kSilenceStepSecs; });
}

void redetect(App app) {
  const auto scan = current_scan(app);
  if (!scan) return;
  // Both calls share one edit, so a single snapshot comparison covers them and one undo reverts
  // both.
  edit_with_undo(app, [&](RecordingEdit& edit) {
    suggest_splits(edit, *scan);
    list_silences(edit, *scan);
  });
  // The index may now name a different split, so it is dropped even when the detection changed
  // nothing.
  app.current_split.set_if_changed(std::nullopt);
}

}  // namespace sonivera
