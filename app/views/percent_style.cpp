/*
 * Turns frame numbers into percentages of a visible range and writes them as inline CSS.
 * frame_percent yields the number a caller hands to point_style or box_style, while range_style
 * clips, divides and formats in one go through box_style.
 */
#include "app/views/percent_style.h"

#include <algorithm>

#include "core/decimal_text.h"

namespace sonivera {

// With start 100 and end 300, frame 150 gives 50 / 200 × 100 = 25, and frame 50 gives −25, left of
// the view. An empty range would divide by zero, so callers rule out start == end first, as
// Playhead does.
double frame_percent(uint64_t frame, uint64_t start, uint64_t end) {
  // Differences first, as unsigned counts where they cannot underflow.
  const double offset =
      frame >= start ? static_cast<double>(frame - start) : -static_cast<double>(start - frame);
  const double count = end >= start ? static_cast<double>(end - start) : -static_cast<double>(start - end);
  return offset / count * 100.0;
}

std::string point_style(double left) { return "left: " + shortest_decimal(left) + "%"; }

std::string box_style(double left, double width) {
  return "left: " + shortest_decimal(left) + "%; width: " + shortest_decimal(width) + "%";
}

// For a = 50 and b = 200 in the view 100 to 300, the range is cut to 100 to 200: left 0%, width
// 50%. The range has to overlap the view (range_visible), otherwise the width comes out negative,
// and end must lie above start, since their difference is unsigned.
std::string range_style(uint64_t a, uint64_t b, uint64_t start, uint64_t end) {
  const uint64_t from = std::max(a, start);
  const uint64_t to = std::min(b, end);
  const double count = static_cast<double>(end - start);
  const double width = to >= from ? static_cast<double>(to - from) : -static_cast<double>(from - to);
  return box_style(static_cast<double>(from - start) / count * 100.0, width / count * 100.0);
}

}  // namespace sonivera
