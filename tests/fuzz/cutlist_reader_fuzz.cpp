// The cut-list reader on any text: a file it accepts keeps the order the
// edit operations rely on, and writing it again reads back the same.
#include <cstdint>

#include "core/cutlist.h"
#include "fuzz_support.h"

using namespace sonivera;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto cutlist = cutlist_from_json(fuzz::as_text(data, size));
  if (!cutlist) return 0;
  for (const auto& [name, edit] : cutlist->recordings) {
    for (size_t i = 1; i < edit.splits.size(); ++i)
      fuzz::check(edit.splits[i - 1].at < edit.splits[i].at, "splits strictly increasing");
    for (size_t i = 0; i < edit.silences.size(); ++i) {
      fuzz::check(edit.silences[i].start < edit.silences[i].end, "silences not empty");
      if (i > 0) fuzz::check(edit.silences[i - 1].end <= edit.silences[i].start, "silences disjoint and in order");
    }
  }
  const std::string text = cutlist_to_json(*cutlist);
  auto again = cutlist_from_json(text);
  fuzz::check(again.ok(), "a written cut list reads back");
  fuzz::check(*again == *cutlist, "a written cut list reads back unchanged");
  return 0;
}
