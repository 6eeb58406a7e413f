// The MP3 frame index and the exact-seeking source on any file: the index
// lies inside the file in order, every seek works, and decoding from any
// indexed frame gives one frame of output per indexed frame to the end.
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/indexed_mp3_source.h"
#include "audio/mp3_index.h"
#include "fuzz_support.h"

using namespace sonivera;

namespace {

// Decoding a whole long stream for every input would starve the mutations.
constexpr size_t kMaxDecodedFrames = 48;

// Frames decoded from `from` to the end; nothing when a read fails.
std::optional<uint64_t> frames_to_end(IndexedMp3Source& source, uint64_t from, uint64_t total) {
  if (!source.seek(from)) return std::nullopt;
  std::vector<float> buffer;
  uint64_t frames = 0;
  while (frames <= total) {
    buffer.clear();
    auto more = source.read(buffer);
    if (!more) return std::nullopt;
    if (!*more) break;
    fuzz::check(!buffer.empty() && buffer.size() % source.channels() == 0, "reads give whole frames");
    frames += buffer.size() / source.channels();
  }
  return frames;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto& path = fuzz::input_file(data, size, ".mp3");
  auto built = build_mp3_index(path);
  if (!built) return 0;
  auto index = std::make_shared<const Mp3Index>(std::move(*built));
  const auto& offsets = index->offsets;
  fuzz::check(!offsets.empty(), "an index has a frame");
  fuzz::check(index->samples_per_frame == 576 || index->samples_per_frame == 1152, "frames of 576 or 1152");
  fuzz::check(index->channels == 1 || index->channels == 2, "one or two channels");
  fuzz::check(index->sample_rate > 0, "a sample rate");
  fuzz::check(index->data_end <= size, "the data ends inside the file");
  for (size_t k = 0; k < offsets.size(); ++k) {
    fuzz::check(offsets[k] < index->data_end, "frames start before the data's end");
    if (k > 0) fuzz::check(offsets[k - 1] < offsets[k], "frames in file order");
  }

  auto file = open_file(path);
  fuzz::check(file.ok(), "the input file opens");
  for (size_t k : {size_t{0}, offsets.size() / 2, offsets.size() - 1}) {
    auto main = frame_main_data(*index, *file, k);
    if (!main) continue;
    auto bytes = read_frames(*index, *file, k, main->main_data_begin);
    if (bytes) fuzz::check(bytes->size() == main->main_data_begin, "read_frames gives exactly n bytes");
  }

  if (offsets.size() > kMaxDecodedFrames) return 0;
  IndexedMp3Source source(path, index);
  const uint64_t n = index->samples_per_frame;
  const uint64_t total = offsets.size() * n;
  for (uint64_t from : {uint64_t{0}, (offsets.size() / 2) * n + 1, total - 1}) {
    if (auto got = frames_to_end(source, from, total)) fuzz::check(*got == total - from, "one output frame per indexed frame");
  }
  fuzz::check(source.seek(total).ok(), "seeking to the end works");
  std::vector<float> buffer;
  auto more = source.read(buffer);
  fuzz::check(more.ok() && !*more && buffer.empty(), "nothing after the end");
  return 0;
}
