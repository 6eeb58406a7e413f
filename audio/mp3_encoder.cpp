/*
 * Turns the float samples of a source into an MP3 stream with LAME. encode_mp3 sets the encoder up
 * from the profile, pulls the range chunk by chunk, hands each call's output to the sink and
 * finally patches the tag frame over its placeholder. The order is fixed: settings before
 * lame_init_params, flush after the last chunk, tag frame after the flush. The small functions
 * choose the rates LAME is given and put its return codes into words.
 */
#include "audio/mp3_encoder.h"

#include <lame.h>

#include <algorithm>
#include <climits>
#include <memory>

namespace sonivera {
namespace {

struct LameClose {
  void operator()(lame_global_flags* gf) const { lame_close(gf); }
};
using Lame = std::unique_ptr<lame_global_flags, LameClose>;

// Room LAME writes one call's output into, handed on to the sink after
// each call.
struct Output {
  std::vector<uint8_t> bytes;

  // Only grows, so the buffer settles at the size the largest chunk needs.
  void make_room(size_t room) {
    if (bytes.size() < room) bytes.resize(room);
  }
  unsigned char* start() { return bytes.data(); }
  // LAME takes the room as an int; 0 would mean "unlimited".
  int room() const { return static_cast<int>(std::min<size_t>(bytes.size(), INT_MAX)); }
};

}  // namespace

uint32_t mp3_output_rate(uint32_t r) {
  switch (r) {
    case 8000: case 11025: case 12000: case 16000: case 22050: case 24000: case 32000: case 44100: case 48000:
      return r;
    default:
      // 88200 and 176400 go to 44100, 96000 to 48000. The zero test is needed because 0 % 44100 is
      // also 0.
      return r != 0 && r % 44100 == 0 ? 44100 : 48000;
  }
}

// 100 becomes 112 and 256 stays; anything up to 96 gives 96, anything above 256 gives 320.
int mp3_cbr_kbps(uint16_t kbps) {
  static constexpr int kLadder[] = {96, 112, 128, 160, 192, 224, 256};
  for (int rate : kLadder)
    if (kbps <= rate) return rate;
  return 320;
}

std::string mp3_setup_error_text(int code) {
  switch (code) {
    case -1: return "Generic";
    case -10: return "NoMem";
    case -11: return "BadBRate";
    case -12: return "BadSampleFreq";
    case -13: return "InternalError";
    default: return "Other(" + std::to_string(code) + ")";
  }
}

// Kept apart from the set-up texts because the codes overlap: -2 is NoMem here but unknown there,
// and -1 differs too.
std::string mp3_encode_error_text(int code) {
  switch (code) {
    case -1: return "BufferTooSmall";
    case -2: return "NoMem";
    case -3: return "InvalidState";
    case -4: return "PsychoAcoustic";
    default: return "Other(" + std::to_string(code) + ")";
  }
}

Status encode_mp3(const Profile& profile, AudioSource& source, uint64_t start, uint64_t end, ByteSink& sink) {
  const auto* vbr = profile.get<Profile::Mp3Vbr>();
  const auto* cbr = profile.get<Profile::Mp3Cbr>();
  // From here on at least one of the two pointers is set, so the branch without vbr may read cbr
  // unchecked.
  if (!vbr && !cbr) return Error("not an MP3 profile");

  const uint16_t c = source.channels();
  const uint32_t r = source.sample_rate();
  Lame gf(lame_init());
  if (!gf) return Error("could not start the MP3 encoder");

  auto setup = [](int code, std::string_view prefix) -> Status {
    if (code >= 0) return {};
    return Error(std::string(prefix) + mp3_setup_error_text(code));
  };
  const uint32_t out_rate = mp3_output_rate(r);
  // Wider sources are cut to two channels in the loop below, so LAME is told two at most.
  if (auto st = setup(lame_set_num_channels(gf.get(), std::min<int>(c, 2)), "MP3 channels: "); !st) return std::move(st).error();
  if (auto st = setup(lame_set_in_samplerate(gf.get(), static_cast<int>(std::min<uint32_t>(r, INT_MAX))), "MP3 sample rate: "); !st)
    return std::move(st).error();
  // Left unset, LAME would pick an output rate itself, and the buffer size below relies on
  // out_rate.
  if (auto st = setup(lame_set_out_samplerate(gf.get(), static_cast<int>(out_rate)), "MP3 output rate: "); !st)
    return std::move(st).error();
  if (vbr) {
    if (auto st = setup(lame_set_VBR(gf.get(), vbr_mtrh), ""); !st) return std::move(st).error();
    if (auto st = setup(lame_set_VBR_q(gf.get(), std::min<int>(vbr->quality, 9)), ""); !st) return std::move(st).error();
  } else {
    if (auto st = setup(lame_set_VBR(gf.get(), vbr_off), ""); !st) return std::move(st).error();
    if (auto st = setup(lame_set_brate(gf.get(), mp3_cbr_kbps(cbr->kbps)), ""); !st) return std::move(st).error();
  }
  if (auto st = setup(lame_set_quality(gf.get(), 2), ""); !st) return std::move(st).error();
  // LAME then begins the stream with a placeholder for its tag frame.
  if (auto st = setup(lame_set_bWriteVbrTag(gf.get(), 1), ""); !st) return std::move(st).error();
  // Applies the settings above, so it has to come after all of them and before the first samples.
  if (auto st = setup(lame_init_params(gf.get()), "MP3 encoder: "); !st) return std::move(st).error();

  if (auto st = source.seek(start); !st) return std::move(st).error();

  // LAME begins the stream with a placeholder for its tag frame, filled in
  // after the last frame.
  const uint64_t stream_start = sink.position();
  Output out;
  std::vector<float> two_channels;
  // An end at or before start gives length 0; the plain subtraction would wrap to a huge count.
  RangeReader range(source, end > start ? end - start : 0);
  while (true) {
    auto chunk = range.next();
    if (!chunk) return std::move(chunk).error();
    if (chunk->empty()) break;
    const std::span<const float> input = *chunk;
    const size_t frames = input.size() / c;
    // LAME's worst case for f frames is 1.25 f + 7200 bytes, counted in the
    // frames it encodes: when it resamples up, more than it is given.
    const size_t encoded = static_cast<size_t>(
        (static_cast<uint64_t>(frames) * std::max(out_rate, r) + r - 1) / std::max<uint32_t>(r, 1));
    // 1000 frames at 6000 Hz leave at 48000 Hz as 8000, so the room is 8000 + 2000 + 7200 = 17200
    // bytes.
    out.make_room(encoded + (encoded + 3) / 4 + 7200);

    int written;
    if (c == 1) {
      written = lame_encode_buffer_ieee_float(gf.get(), input.data(), nullptr, static_cast<int>(input.size()),
                                              out.start(), out.room());
    } else if (c == 2) {
      written = lame_encode_buffer_interleaved_ieee_float(gf.get(), input.data(), static_cast<int>(frames),
                                                          out.start(), out.room());
    } else {
      two_channels.clear();
      for (size_t f = 0; f < frames; ++f) {
        two_channels.push_back(input[f * c]);
        two_channels.push_back(input[f * c + 1]);
      }
      written = lame_encode_buffer_interleaved_ieee_float(gf.get(), two_channels.data(),
                                                          static_cast<int>(two_channels.size() / 2), out.start(),
                                                          out.room());
    }
    // 0 is no error: LAME holds samples back until it can complete a frame.
    if (written < 0) return Error("MP3 encoding: " + mp3_encode_error_text(written));
    if (auto st = sink.write_all(std::span(out.bytes).first(static_cast<size_t>(written))); !st) return st;
  }

  // If no chunk came the buffer is still empty, and room() would pass the 0 that means unlimited.
  out.make_room(7200);
  int flushed = lame_encode_flush(gf.get(), out.start(), out.room());
  if (flushed < 0) return Error("MP3 flush: " + mp3_encode_error_text(flushed));
  if (auto st = sink.write_all(std::span(out.bytes).first(static_cast<size_t>(flushed))); !st) return st;

  // The final tag frame replaces the placeholder at the start of the stream.
  const uint64_t stream_bytes = sink.position() - stream_start;
  // With no buffer LAME returns the size it needs, or 0 when there is no tag frame to write.
  const size_t tag_size = lame_get_lametag_frame(gf.get(), nullptr, 0);
  if (tag_size == 0) return {};
  std::vector<uint8_t> tag(tag_size);
  const size_t got = lame_get_lametag_frame(gf.get(), tag.data(), tag.size());
  // Without a usable tag frame the stream stays as written, and that counts as success. The last
  // test keeps the patch inside the bytes this call wrote.
  if (got == 0 || got > tag.size() || got > stream_bytes) return {};
  return sink.patch(stream_start, std::span(tag).first(got));
}

}  // namespace sonivera
