#include "audio/ab_preview.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>

#include "audio/ffmpeg_support.h"
#include "audio/mp3_encoder.h"
#include "audio/output_file.h"
#include "core/saturate.h"

namespace sonivera {
namespace {

namespace msg = preview_messages;

constexpr int kReadAhead = 65536;
constexpr size_t kChunkSamples = 8192;


struct Memory {
  std::span<const uint8_t> bytes;
  size_t pos = 0;
};

int read_memory(void* opaque, uint8_t* buf, int size) {
  auto* m = static_cast<Memory*>(opaque);
  const size_t n = std::min(static_cast<size_t>(size), m->bytes.size() - m->pos);
  if (n == 0) return AVERROR_EOF;
  std::memcpy(buf, m->bytes.data() + m->pos, n);
  m->pos += n;
  return static_cast<int>(n);
}

int64_t seek_memory(void* opaque, int64_t offset, int whence) {
  auto* m = static_cast<Memory*>(opaque);
  whence &= ~AVSEEK_FORCE;
  const auto size = static_cast<int64_t>(m->bytes.size());
  if (whence == AVSEEK_SIZE) return size;
  int64_t base = 0;
  if (whence == SEEK_CUR) base = static_cast<int64_t>(m->pos);
  else if (whence == SEEK_END) base = size;
  else if (whence != SEEK_SET) return AVERROR(EINVAL);
  if (offset < -base || offset > size - base) return AVERROR(EINVAL);
  m->pos = static_cast<size_t>(base + offset);
  return base + offset;
}


Status append_frame(const AVFrame* frame, std::vector<float>& out) {
  const int c = frame->ch_layout.nb_channels;
  const int n = frame->nb_samples;
  if (c <= 0 || n <= 0) return {};
  const auto fmt = static_cast<AVSampleFormat>(frame->format);
  const size_t base = out.size();
  out.resize(base + static_cast<size_t>(n) * static_cast<size_t>(c));
  float* dst = out.data() + base;
  for (int i = 0; i < n; ++i) {
    for (int ch = 0; ch < c; ++ch) {
      float v;
      switch (fmt) {
        case AV_SAMPLE_FMT_FLTP: v = reinterpret_cast<const float*>(frame->extended_data[ch])[i]; break;
        case AV_SAMPLE_FMT_FLT: v = reinterpret_cast<const float*>(frame->extended_data[0])[i * c + ch]; break;
        case AV_SAMPLE_FMT_S16P: v = reinterpret_cast<const int16_t*>(frame->extended_data[ch])[i] / 32768.0f; break;
        case AV_SAMPLE_FMT_S16:
          v = reinterpret_cast<const int16_t*>(frame->extended_data[0])[i * c + ch] / 32768.0f;
          break;
        default: return ffmpeg::error(AVERROR_PATCHWELCOME);
      }
      *dst++ = v;
    }
  }
  return {};
}

// The reduced path: the samples at b bits, as the lossless file will hold them.
Result<std::vector<float>> reduce(AudioSource& source, uint64_t start, uint64_t wanted, unsigned bits) {
  const uint16_t c = source.channels();
  const float scale = static_cast<float>(uint64_t{1} << (bits - 1));
  std::vector<float> out;
  out.reserve(static_cast<size_t>(wanted));
  if (auto st = source.seek(start); !st) return std::move(st).error();
  std::vector<float> chunk;
  chunk.reserve(kChunkSamples);
  for (uint64_t remaining = wanted; remaining > 0;) {
    chunk.clear();
    auto more = source.read(chunk);
    if (!more) return std::move(more).error();
    if (!*more) return Error("the recording ended " + std::to_string(remaining / c) + " samples early");
    const size_t n = static_cast<size_t>(std::min<uint64_t>(remaining, chunk.size()));
    for (size_t i = 0; i < n; ++i) {
      const float q = std::round(chunk[i] * scale);
      out.push_back(std::isnan(q) ? 0.0f : std::fmin(std::fmax(q, -scale), scale - 1.0f) / scale);
    }
    remaining -= n;
  }
  return out;
}

}  // namespace

Result<std::vector<float>> decode_mp3_gapless(std::span<const uint8_t> bytes) {
  // Nothing but our own lines may reach standard error; set once, since the
  // A/B thread and an export may decode at the same time.
  ffmpeg::quiet();
  Memory memory{bytes, 0};
  auto* buffer = static_cast<uint8_t*>(av_malloc(kReadAhead));
  if (!buffer) return ffmpeg::error(AVERROR(ENOMEM));
  ffmpeg::Io io(
      avio_alloc_context(buffer, kReadAhead, 0, &memory, read_memory, nullptr, seek_memory));
  if (!io) {
    av_free(buffer);
    return ffmpeg::error(AVERROR(ENOMEM));
  }
  AVFormatContext* raw = avformat_alloc_context();
  if (!raw) return ffmpeg::error(AVERROR(ENOMEM));
  raw->pb = io.get();
  // Probed from the bytes alone; the demuxer reads the LAME tag and the
  // decoder then drops the delay and padding it declares.
  int r = avformat_open_input(&raw, nullptr, nullptr, nullptr);
  if (r < 0) return ffmpeg::error(r);
  ffmpeg::Format format(raw);
  r = avformat_find_stream_info(format.get(), nullptr);
  if (r < 0) return ffmpeg::error(r);

  const int index = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (index < 0) return Error(std::string(msg::kNoTrack));
  const AVStream* stream = format->streams[index];
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (!codec) return ffmpeg::error(AVERROR_DECODER_NOT_FOUND);
  ffmpeg::Codec decoder(avcodec_alloc_context3(codec));
  if (!decoder) return ffmpeg::error(AVERROR(ENOMEM));
  r = avcodec_parameters_to_context(decoder.get(), stream->codecpar);
  if (r < 0) return ffmpeg::error(r);
  // Without it the trimmed frames log that their timestamps can't be fixed.
  decoder->pkt_timebase = stream->time_base;
  r = avcodec_open2(decoder.get(), codec, nullptr);
  if (r < 0) return ffmpeg::error(r);

  ffmpeg::Packet packet(av_packet_alloc());
  ffmpeg::Frame frame(av_frame_alloc());
  if (!packet || !frame) return ffmpeg::error(AVERROR(ENOMEM));
  std::vector<float> out;
  auto drain = [&]() -> Status {
    while (true) {
      int got = avcodec_receive_frame(decoder.get(), frame.get());
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return {};
      if (got < 0) return ffmpeg::error(got);
      auto st = append_frame(frame.get(), out);
      av_frame_unref(frame.get());
      if (!st) return st;
    }
  };
  while (true) {
    r = av_read_frame(format.get(), packet.get());
    if (r == AVERROR_EOF) break;
    if (r < 0) return ffmpeg::error(r);
    if (packet->stream_index != index) {
      av_packet_unref(packet.get());
      continue;
    }
    r = avcodec_send_packet(decoder.get(), packet.get());
    av_packet_unref(packet.get());
    if (r < 0) return ffmpeg::error(r);
    if (auto st = drain(); !st) return std::move(st).error();
  }
  r = avcodec_send_packet(decoder.get(), nullptr);
  if (r < 0 && r != AVERROR_EOF) return ffmpeg::error(r);
  if (auto st = drain(); !st) return std::move(st).error();
  return out;
}

Result<std::vector<float>> encode_preview(const Profile& profile, AudioSource& source, uint64_t start, uint64_t end,
                                          std::optional<uint32_t> pcm_bits, const NoisePrint* noise_print,
                                          std::optional<DenoiseLevel> denoise) {
  AudioSource* outer = &source;
  std::optional<DenoiseSource> denoised;
  if (noise_print && denoise && *denoise != DenoiseLevel::Off) {
    denoised.emplace(source, *noise_print, *denoise);
    outer = &*denoised;
  }
  const uint16_t c = outer->channels();
  const uint64_t wanted = saturating_mul(c, saturating_sub(end, start));

  if (profile.is<Profile::Mp3Vbr>() || profile.is<Profile::Mp3Cbr>()) {
    if (c > 2) return Error(std::string(msg::kTooManyChannels));
    VectorSink stream;
    if (auto st = encode_mp3(profile, *outer, start, end, stream); !st) return std::move(st).error();
    auto decoded = decode_mp3_gapless(stream.bytes);
    if (!decoded) return std::move(decoded).error();
    if (distance(decoded->size(), wanted) > 2 * uint64_t{c}) return Error(std::string(msg::kMisaligned));
    decoded->resize(static_cast<size_t>(wanted), 0.0f);
    return decoded;
  }
  const unsigned bits = profile.is<Profile::Wav16>()  ? 16
                        : profile.is<Profile::Flac>() ? (pcm_bits && *pcm_bits >= 17 ? 24 : 16)
                                                      : 24;
  return reduce(*outer, start, wanted, bits);
}

}  // namespace sonivera
