// Turns a pasted track list (numbered, bulleted, with times before or after
// the titles) into clean titles, one per line that has one. Used by the paste
// dialog and the agent's paste tool; it never fails.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sonivera {

// The titles of the text's lines, in order, none of them empty. Lines end at
// a line feed; a carriage return before it belongs to the line ending.
std::vector<std::string> parse_tracklist(std::string_view text);

// The title of one line without its numbering, times and trailing marks;
// empty when nothing is left.
std::string parse_tracklist_line(std::string_view line);

// One or two ASCII digits in each of two or three groups split by ":"
// (3:45, 1:02:03, 99:99).
bool is_timestamp(std::string_view text);

}  // namespace sonivera
