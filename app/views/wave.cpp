/*
 * Turns a range of a scan's peaks into one closed svg outline. Wave reduces the range to a fixed
 * number of columns, wave_path walks them out along the maxima and back along the minima, and the
 * two y helpers map samples onto a drawing 100 units high with its axis at 50.
 */
#include "app/views/wave.h"

#include <charconv>

namespace sonivera {
namespace {

// This file is compiled without fused multiply-add (CMakeLists.txt): the
// single-precision steps below must round one by one, or a digit can change.
float top_y(float max) { return (max * -49.0f) + 50.0f + (-0.3f); }
// A minimum of -1 lands at 99.3 and a maximum of 1 at 0.7; silence gives 49.7 and 50.3, so it
// still shows as a band 0.6 units thick.
float bottom_y(float min) { return (min * -49.0f) + 50.0f + 0.3f; }

void append_point(std::string& out, char command, size_t column, float y) {
  // std::to_chars ignores the locale, so the decimal separator is a point, as path syntax needs.
  char digits[48];
  char* end = digits;
  *end++ = command;
  end = std::to_chars(end, digits + sizeof digits, column).ptr;
  *end++ = ',';
  end = std::to_chars(end, digits + sizeof digits, y, std::chars_format::fixed, 2).ptr;
  out.append(digits, end);
}

}  // namespace

std::string wave_path(const std::vector<ColumnPeak>& columns) {
  std::string d;
  // Two points per column: at column 1599 a point such as "L1599,99.30" takes 11 characters, so 24
  // covers both, and the extra 1 is for the "Z".
  d.reserve(24 * columns.size() + 1);
  for (size_t i = 0; i < columns.size(); ++i) append_point(d, i == 0 ? 'M' : 'L', i, top_y(columns[i].max));
  // The test comes before the decrement, so the unsigned index stops after column 0 without
  // wrapping. Two full-scale columns give "M0,0.70L1,0.70L1,99.30L0,99.30Z"; no columns give just
  // "Z".
  for (size_t i = columns.size(); i-- > 0;) append_point(d, 'L', i, bottom_y(columns[i].min));
  d += 'Z';
  return d;
}

ui::Node Wave(const WaveProps& p) {
  std::vector<ColumnPeak> columns(kWaveColumns);
  if (p.scan) columns = peak_columns(p.scan->peaks, p.start, p.end, kWaveColumns);
  const std::string count = std::to_string(kWaveColumns);
  return ui::Node::svg_element("svg")
      .cls("wave")
      .attr("viewBox", "0 0 " + count + " 100")
      .attr("preserveAspectRatio", "none")
      .children(ui::Node::svg_element("line")
                    .attr("x1", "0")
                    .attr("y1", "50")
                    .attr("x2", count)
                    .attr("y2", "50")
                    .cls("axis"),
                ui::Node::svg_element("path").attr("d", wave_path(columns)));
}

}  // namespace sonivera
