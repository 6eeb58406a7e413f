// The track-list parser on any pasted text: it never fails, and every title
// it gives is a non-empty, trimmed, valid UTF-8 line.
#include <algorithm>
#include <cstdint>

#include "core/text.h"
#include "core/tracklist_parser.h"
#include "fuzz_support.h"

using namespace sonivera;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  const auto titles = parse_tracklist(text);
  fuzz::check(titles.size() <= static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1,
              "at most one title per line");
  for (const auto& title : titles) {
    fuzz::check(!title.empty(), "no empty title");
    fuzz::check(title.find('\n') == std::string::npos, "a title is one line");
    fuzz::check(is_valid_utf8(title), "titles are valid UTF-8");
    fuzz::check(trim_white_space(title) == title, "titles are trimmed");
  }
  (void)is_timestamp(text);
  return 0;
}
