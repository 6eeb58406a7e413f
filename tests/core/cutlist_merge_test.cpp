/*
 * Checks the three-way merge of cut lists: base is the common starting point, mine and theirs are
 * two later states. For each recording, and for the export settings, a change in mine against base
 * wins; otherwise theirs is taken.
 */
#include "core/cutlist_merge.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace sonivera {
namespace {

// A cut list in short: each recording's head title, and the export naming.
struct Short {
  std::map<std::string, std::string> titles;
  // Cases that give only titles share this naming, so their settings count as unchanged.
  std::string naming = "{nn} - {title}";
};

Cutlist make(const Short& s) {
  Cutlist cutlist;
  cutlist.export_settings.naming = s.naming;
  for (const auto& [name, title] : s.titles) cutlist.entry(name).head.title = title;
  return cutlist;
}

TEST(MergeCutlists, KeepsTheOtherWritersEntriesAndWritesOnlyMineOverThem) {
  struct Case {
    const char* name;
    Short base, mine, theirs, want;
  };
  // Removal is a change too: when mine drops a and theirs sets it to 3, a stays gone. Base is what
  // tells a recording removed by mine from one added by theirs.
  const Case cases[] = {
      {"each changed another recording", {{{"a", "1"}, {"b", "1"}}}, {{{"a", "2"}, {"b", "1"}}},
       {{{"a", "1"}, {"b", "3"}}}, {{{"a", "2"}, {"b", "3"}}}},
      {"both changed one: mine wins", {{{"a", "1"}}}, {{{"a", "2"}}}, {{{"a", "3"}}}, {{{"a", "2"}}}},
      {"mine removed one they changed", {{{"a", "1"}, {"b", "1"}}}, {{{"b", "1"}}}, {{{"a", "3"}, {"b", "1"}}},
       {{{"b", "1"}}}},
      {"they removed one mine kept as it was", {{{"a", "1"}, {"b", "1"}}}, {{{"a", "1"}, {"b", "1"}}},
       {{{"b", "1"}}}, {{{"b", "1"}}}},
      {"each added one", {{}}, {{{"a", "1"}}}, {{{"b", "1"}}}, {{{"a", "1"}, {"b", "1"}}}},
      {"mine changed the settings", {{{"a", "1"}}}, {{{"a", "1"}}, "{title}"}, {{{"a", "3"}}}, {{{"a", "3"}}, "{title}"}},
      {"they changed the settings", {{{"a", "1"}}}, {{{"a", "2"}}}, {{{"a", "1"}}, "{title}"},
       {{{"a", "2"}}, "{title}"}},
      {"both changed the settings", {{}}, {{}, "{nn}"}, {{}, "{title}"}, {{}, "{nn}"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(merge_cutlists(make(c.base), make(c.mine), make(c.theirs)), make(c.want)) << c.name;
}

}  // namespace
}  // namespace sonivera
