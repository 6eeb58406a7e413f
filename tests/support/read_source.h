// Reading a whole AudioSource (or file) in tests, and comparing decoded runs.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "audio/audio_source.h"
#include "audio/decoder_source.h"
#include "audio/input_file.h"

namespace sonivera::testing {

// Everything from the current position to the end (at most `max_frames`).
inline std::vector<float> read_rest(AudioSource& source, uint64_t max_frames = UINT64_MAX) {
  std::vector<float> all;
  const uint64_t limit = max_frames == UINT64_MAX ? UINT64_MAX : max_frames * source.channels();
  while (all.size() < limit) {
    auto more = source.read(all);
    EXPECT_TRUE(more.ok()) << (more.ok() ? "" : more.error().text());
    if (!more.ok() || !*more) break;
  }
  if (all.size() > limit) all.resize(limit);
  return all;
}

// Every sample of the file through the decoding library; throws with the
// file's name when it does not open.
inline std::vector<float> decode_whole(const std::filesystem::path& path) {
  auto source = DecoderSource::open(path);
  if (!source) throw std::runtime_error(path.filename().string() + ": " + source.error().text());
  return read_rest(*source);
}

// The whole file at `path` passed through a container's layout check
// (`check(file, begin, end)`), then decoded; empty, with the failure
// recorded, when the check refuses it.
template <class Check>
std::vector<float> check_then_decode(const std::filesystem::path& path, Check check) {
  auto file = open_file(path);
  if (!file.ok()) {
    ADD_FAILURE() << file.error().text();
    return {};
  }
  auto checked = check(*file, 0, std::filesystem::file_size(path));
  if (!checked.ok()) {
    ADD_FAILURE() << checked.error().text();
    return {};
  }
  return decode_whole(path);
}

// The first two thirds of the file at `path`, written as `cut`, decoded: a
// recording cut short.
inline std::vector<float> decode_cut_short(const std::filesystem::path& path, const std::filesystem::path& cut) {
  std::filesystem::copy_file(path, cut, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::resize_file(cut, std::filesystem::file_size(path) * 2 / 3);
  return decode_whole(cut);
}

// Index of the first sample of `part` that differs, bit for bit, from
// `whole` at sample `from` on; -1 when none does.
inline int64_t first_mismatch(const std::vector<float>& whole, uint64_t from, const std::vector<float>& part) {
  for (size_t i = 0; i < part.size(); ++i) {
    if (from + i >= whole.size() || std::bit_cast<uint32_t>(whole[from + i]) != std::bit_cast<uint32_t>(part[i])) return static_cast<int64_t>(i);
  }
  return -1;
}

}  // namespace sonivera::testing
