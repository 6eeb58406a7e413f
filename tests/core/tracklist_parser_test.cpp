/*
 * Pins down how a pasted track list becomes titles, first line by line, then for timestamps alone
 * and for whole texts. Numbers, times and separator marks are stripped from around a title. A line
 * with nothing else gives an empty title, and in a whole text such lines add no entry.
 */
#include <gtest/gtest.h>

#include "core/tracklist_parser.h"

namespace sonivera {
namespace {

TEST(TracklistParser, Lines) {
  struct Case { std::string line, title; };
  // A bare leading number goes only when it has at most three digits and is set off from the
  // title: "100 Intro" loses it, "1984 Intro" and "7Intro" keep it. A colon does not set it off,
  // so "1: Intro" stays whole, while the bracketed "(1):" is removed.
  const Case cases[] = {
      {"1. Intro", "Intro"},
      {"01 - Intro", "Intro"},
      {"3) Intro", "Intro"},
      {"12 Intro", "Intro"},
      {"100 Intro", "Intro"},
      {"1984 Intro", "1984 Intro"},
      {"[03] Intro", "Intro"},
      {"(1:02:03) Intro", "Intro"},
      {"03:45 Intro", "Intro"},
      {"1:05 - Intro - 3:45", "Intro"},
      {"• Intro", "Intro"},
      {"# 7 Intro", "Intro"},
      {"Intro (3:45)", "Intro"},
      {"Intro [03:45]", "Intro"},
      {"Intro 3:45", "Intro"},
      {"Intro (Live)", "Intro (Live)"},
      {"Intro -", "Intro"},
      {"A1 Intro", "A1 Intro"},
      {"7Intro", "7Intro"},
      {"1: Intro", "1: Intro"},
      {"(1): Intro", "Intro"},
      {"1.5 Intro", "Intro"},
      {"03:45", ""},
      {"-", ""},
      {"", ""},
      {" \t\u00a0 ", ""},
      {"• — | *", ""},
      {"  2 – Über den Wolken — 4:05  ", "Über den Wolken"},
      {"07 | Night Drive | 12:34", "Night Drive"},
      {"1 (Live) [2:30]", "(Live)"},  // only the last bracket counts as a time
      {"Intro (3:45) (Live)", "Intro (3:45) (Live)"},
      {"(Intro", "(Intro"},  // no closing bracket: no token
      {"Intro3:45", "Intro3:45"},
      {"99:99 Intro", "Intro"},
      {"123:45 Intro", "123:45 Intro"},
      {"Intro\r", "Intro"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(parse_tracklist_line(c.line), c.title);
  }
}

TEST(TracklistParser, Timestamps) {
  struct Case { std::string text; bool is; };
  // Two or three groups of digits pass, and their values are not checked against 60, so "99:99" is
  // a timestamp. A first group of three digits fails.
  const Case cases[] = {
      {"3:45", true},   {"03:45", true},  {"1:02:03", true}, {"99:99", true},
      {"123:45", false}, {"3:45.5", false}, {"3", false},     {"", false},
      {"1:2:3:4", false}, {":45", false},  {"3:", false},     {"3::45", false},
      {"٣:٤٥", false},  // Arabic-Indic digits are not ASCII digits
  };
  for (const Case& c : cases) EXPECT_EQ(is_timestamp(c.text), c.is) << c.text;
}

TEST(TracklistParser, TextsIntoTitles) {
  using Titles = std::vector<std::string>;
  struct Case { const char* name; std::string text; Titles titles; };
  const Case cases[] = {
      {"empty", "", {}},
      {"empty lines are skipped", "1. One\n\n2. Two\n\n3. Three", {"One", "Two", "Three"}},
      {"CRLF like LF", "1. One\r\n2. Two\r\n", {"One", "Two"}},
      {"a final line feed adds no line", "One\n", {"One"}},
      {"lines of marks and times are skipped", "- \n03:45\nOne\n   \n", {"One"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_tracklist(c.text), c.titles);
  }
}

}  // namespace
}  // namespace sonivera
