// Where the waveform views' layers stand: a frame's place in a visible range
// in percent of the view's width, and the inline styles that carry it.
// Percentages are written in their shortest exact form (shortest_decimal),
// whatever locale GTK set.
#pragma once

#include <cstdint>
#include <string>

namespace sonivera {

// (f − start) / (end − start) × 100, from the two differences in doubles;
// below start the difference is negative.
double frame_percent(uint64_t frame, uint64_t start, uint64_t end);
// "left: {}%".
std::string point_style(double left);
// "left: {}%; width: {}%".
std::string box_style(double left, double width);
// The range from a to b clipped to the view, as a box style.
std::string range_style(uint64_t a, uint64_t b, uint64_t start, uint64_t end);
// Whether the range from a to b shows in the view: start < b and a < end.
inline bool range_visible(uint64_t a, uint64_t b, uint64_t start, uint64_t end) { return start < b && a < end; }

}  // namespace sonivera
