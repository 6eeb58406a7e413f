// The review bar's detection settings of the current recording and running
// the detection again. The four steppers only store a setting (written by
// the tick once the clicks pause); only redetect detects, keeping every
// confirmed split.
#pragma once

namespace sonivera {

struct App;

// Each changes one setting of the current recording by one step, creating
// its entry when missing, and stamps the dirty mark; no undo step, the
// splits and the current split untouched. False without a current recording.
bool lower_threshold(App app);       // −3 dB, no floor
bool raise_threshold(App app);       // +3 dB, at most −6 dB
bool shorten_min_silence(App app);   // −0.25 s, at least 0.25 s
bool lengthen_min_silence(App app);  // +0.25 s

// Replaces the unreviewed suggestions and the silences by a detection with
// the recording's settings, as one undo step, saved at once; then no split
// is current. Nothing at all before the analysis is ready.
void redetect(App app);

}  // namespace sonivera
