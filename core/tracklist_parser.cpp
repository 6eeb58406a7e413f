#include "core/tracklist_parser.h"

#include <algorithm>

#include "core/text.h"

namespace sonivera {
namespace {

using Text = std::u32string_view;

constexpr Text kLeadingMarks = U"-\u2013\u2014.):|\u2022*#";
constexpr Text kSeparatorMarks = U".-\u2013\u2014):|";
constexpr Text kTrailingMarks = U"-\u2013\u2014|";

bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool is_one_of(char32_t c, Text set) { return set.find(c) != Text::npos; }

Text trim_start(Text t) {
  while (!t.empty() && is_white_space(t.front())) t.remove_prefix(1);
  return t;
}
Text trim_end(Text t) {
  while (!t.empty() && is_white_space(t.back())) t.remove_suffix(1);
  return t;
}
Text trim(Text t) { return trim_end(trim_start(t)); }

bool is_timestamp32(Text text) {
  size_t groups = 0;
  for (size_t start = 0;; ) {
    const size_t colon = text.find(U':', start);
    const Text group = text.substr(start, colon == Text::npos ? Text::npos : colon - start);
    if (group.empty() || group.size() > 2 || !std::all_of(group.begin(), group.end(), is_ascii_digit)) return false;
    ++groups;
    if (colon == Text::npos) break;
    start = colon + 1;
  }
  return groups == 2 || groups == 3;
}

// A number of at most three digits (a year never counts) or a timestamp.
bool is_numbering(Text token) {
  if (token.empty()) return false;
  if (token.size() <= 3 && std::all_of(token.begin(), token.end(), is_ascii_digit)) return true;
  return is_timestamp32(token);
}

// One pass of removing leading numbering: the marks and white space at the
// start, then a number or time followed by nothing or a separator.
Text strip_numbering_once(Text line) {
  Text t = line;
  while (!t.empty() && is_one_of(t.front(), kLeadingMarks)) t.remove_prefix(1);
  t = trim_start(t);

  Text token;
  Text rest;
  bool has_token = false;
  if (!t.empty() && (t.front() == U'(' || t.front() == U'[')) {
    const size_t close = t.find_first_of(U")]", 1);
    if (close != Text::npos) {
      token = t.substr(1, close - 1);
      rest = t.substr(close + 1);
      has_token = true;
    }
  } else {
    size_t n = 0;
    while (n < t.size() && (is_ascii_digit(t[n]) || t[n] == U':')) ++n;
    token = t.substr(0, n);
    rest = t.substr(n);
    has_token = true;
  }
  if (has_token && is_numbering(trim(token)) &&
      (rest.empty() || is_white_space(rest.front()) || is_one_of(rest.front(), kSeparatorMarks))) {
    return rest;
  }
  return t;
}

// Cuts a bracketed time at the end: "Intro (3:45)" gives "Intro".
Text strip_bracketed_time(Text t, char32_t open, char32_t close) {
  if (t.empty() || t.back() != close) return t;
  const size_t at = t.rfind(open);
  if (at == Text::npos) return t;
  if (!is_timestamp32(trim(t.substr(at + 1, t.size() - at - 2)))) return t;
  return trim_end(t.substr(0, at));
}

Text strip_trailing(Text t) {
  t = trim_end(t);
  t = strip_bracketed_time(t, U'(', U')');
  t = strip_bracketed_time(t, U'[', U']');
  const auto last_space = std::find_if(t.rbegin(), t.rend(), is_white_space);
  if (last_space != t.rend()) {
    const size_t after = static_cast<size_t>(t.rend() - last_space);  // index just past the space
    if (is_timestamp32(t.substr(after))) t = trim_end(t.substr(0, after));
  }
  while (!t.empty() && is_one_of(t.back(), kTrailingMarks)) t.remove_suffix(1);
  return t;
}

}  // namespace

bool is_timestamp(std::string_view text) { return is_timestamp32(to_utf32(text)); }

std::string parse_tracklist_line(std::string_view line) {
  const std::u32string chars = to_utf32(line);
  Text t = trim(chars);
  for (;;) {
    const Text next = strip_numbering_once(t);
    if (next == t) break;
    t = next;
  }
  return to_utf8(trim(strip_trailing(t)));
}

std::vector<std::string> parse_tracklist(std::string_view text) {
  std::vector<std::string> titles;
  // An empty piece after the last line feed is no line, and an empty line
  // gives no title, so every piece can simply be parsed.
  for (size_t start = 0; start < text.size();) {
    const size_t lf = text.find('\n', start);
    std::string_view line = text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::string title = parse_tracklist_line(line);
    if (!title.empty()) titles.push_back(std::move(title));
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  return titles;
}

}  // namespace sonivera
