// The MP4 box reader on any file: nothing it reads reaches past the file,
// and the lengths and offsets it gives are real seconds.
#include <cmath>
#include <cstdint>

#include "audio/mp4_boxes.h"
#include "fuzz_support.h"

using namespace sonivera;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto& path = fuzz::input_file(data, size, ".mp4");
  if (auto moov = find_moov(path)) {
    fuzz::check(moov->size() <= size, "the moov box lies inside the file");
    for (const auto& type : handler_types(*moov)) fuzz::check(type.size() == 4, "handler types are four bytes");
  }
  if (auto seconds = silent_video_duration(path)) {
    fuzz::check(std::isfinite(*seconds) && *seconds > 0, "a silent video lasts a positive time");
  }
  if (auto start = mp4_sound_start_offset(path)) {
    fuzz::check(std::isfinite(*start) && *start >= 0, "sound starts at a time not before 0");
  }
  return 0;
}
