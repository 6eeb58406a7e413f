// The WAV chunk walk on any file: a layout it accepts lies inside the file,
// with a block alignment the byte copy can divide by.
#include <cstdint>

#include "audio/wav_file.h"
#include "fuzz_support.h"

using namespace sonivera;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto& path = fuzz::input_file(data, size, ".wav");
  auto file = open_file(path);
  fuzz::check(file.ok(), "the input file opens");
  auto layout = read_wav_layout(*file);
  if (!layout) return 0;
  fuzz::check(layout->block_align != 0, "block alignment not 0");
  fuzz::check(layout->data_offset <= size && layout->data_len <= size - layout->data_offset,
              "the data chunk lies inside the file");
  fuzz::check(layout->fmt.size() <= size, "the fmt chunk lies inside the file");
  (void)blocks_are_frames(*layout);
  return 0;
}
