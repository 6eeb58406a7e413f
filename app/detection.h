// Turning a recording's analysis into suggested splits and its list of
// silences. The window runs it when a scan finishes, the agent tools before
// every change; neither needs an App for it.
#pragma once

#include <cstdint>

#include "audio/scan.h"
#include "core/recording_edit.h"

namespace sonivera {

// How near a confirmed split a new suggestion may fall and still be
// dropped: two seconds of frames.
uint64_t detection_tolerance(uint32_t sample_rate);

// Suggests splits afresh with the edit's parameters: confirmed splits stay,
// the unreviewed suggestions are replaced.
void suggest_splits(RecordingEdit& edit, const Scan& scan);
// Lists the silences afresh; one overlapping a kept silence stays kept.
void list_silences(RecordingEdit& edit, const Scan& scan);

// Completes a detection that never ran: splits when they were never
// suggested, then the silences. False, and nothing changed, when both were
// done before.
bool ensure_detected(RecordingEdit& edit, const Scan& scan);

}  // namespace sonivera
