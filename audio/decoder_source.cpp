#include "audio/decoder_source.h"

#include "audio/ffmpeg_support.h"
#include "audio/matroska_layout.h"
#include "audio/mp4_layout.h"
#include "audio/wav_file.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string_view>

namespace sonivera {
namespace {

constexpr const char* kUnsupportedFile = "unsupported or corrupt audio file";
constexpr const char* kNoAudioTrack = "no audio track";
constexpr const char* kUnsupportedCodec = "unsupported codec";
constexpr const char* kBadTimeBase = "the audio track has an invalid time base";
constexpr const char* kNoChannels = "decoded audio has no channels";
constexpr const char* kOtherContainer = "not an MP3, WAV, FLAC, Ogg, Matroska, MP4 or MOV file";
const std::string kReading = "reading ";

constexpr int kReadAhead = 65536;
// Room for the largest MPEG audio frame (2881 bytes) and the padding.
constexpr size_t kFeedBufferBytes = 4096;

// Back-offs of a seek, in frames: the library lands before the target and the
// frames between are decoded and dropped.
constexpr uint64_t kSeekBackoffs[] = {2048, 16384, 131072};




// The file under the library's buffered byte stream. The library turns a
// failed read into an error code or an early end of the stream, so the
// system's own error is kept here: a read error must never pass for the end
// of a recording.
// Reads stop at `size`, which our own checks may have set below the file's.
// A file held in memory (the A/B excerpt's encoded MP3) takes its place.
struct FileStream {
  File file;
  std::optional<std::span<const uint8_t>> memory;
  uint64_t pos = 0;
  uint64_t size = 0;
  std::optional<Error> failure;  // the first failed read or seek since the last seek
};

int read_stream(void* opaque, uint8_t* buf, int size) {
  auto* s = static_cast<FileStream*>(opaque);
  if (s->pos >= s->size) return AVERROR_EOF;
  const auto want = static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(size), s->size - s->pos));
  if (s->memory) {
    std::memcpy(buf, s->memory->data() + s->pos, want);
    s->pos += want;
    return static_cast<int>(want);
  }
  auto n = s->file.read({buf, want});
  if (!n) {
    if (!s->failure) s->failure = n.error();
    return AVERROR(n.error().os_code() ? n.error().os_code() : EIO);
  }
  if (*n == 0) return AVERROR_EOF;
  s->pos += *n;
  return static_cast<int>(*n);
}

int64_t seek_stream(void* opaque, int64_t offset, int whence) {
  auto* s = static_cast<FileStream*>(opaque);
  whence &= ~AVSEEK_FORCE;
  if (whence == AVSEEK_SIZE) return static_cast<int64_t>(s->size);
  int64_t base = 0;
  if (whence == SEEK_CUR) base = static_cast<int64_t>(s->pos);
  else if (whence == SEEK_END) base = static_cast<int64_t>(s->size);
  else if (whence != SEEK_SET) return AVERROR(EINVAL);
  if ((offset > 0 && base > std::numeric_limits<int64_t>::max() - offset)) return AVERROR(EINVAL);
  int64_t target = base + offset;
  if (target < 0) return AVERROR(EINVAL);
  if (s->memory) {
    s->pos = std::min(static_cast<uint64_t>(target), s->size);
    return target;
  }
  if (auto st = s->file.seek(static_cast<uint64_t>(target)); !st) {
    if (!s->failure) s->failure = st.error();
    return AVERROR(EIO);
  }
  s->pos = static_cast<uint64_t>(target);
  return target;
}

// The error of a failed call of the library: the system's, when the file
// failed under it, else the library's own.
Error stream_error(const FileStream& stream, int code) {
  return stream.failure ? *stream.failure : ffmpeg::error(code);
}

// The bytes of the ID3v2 tags at the start of a file. The library would
// parse them for metadata this program never shows, sizing buffers by what
// they declare (a compressed frame may inflate a thousand times); it is told
// to skip them instead. The header test is the library's own.
Result<uint64_t> leading_id3_tags(File& file, uint64_t len) {
  uint64_t p = 0;
  while (p < len && len - p >= 10) {
    uint8_t h[10];
    if (auto st = file.seek(p); !st) return std::move(st).error();
    if (auto st = file.read_exact(h); !st) return std::move(st).error();
    if (std::memcmp(h, "ID3", 3) != 0 || h[3] == 0xFF || h[4] == 0xFF || ((h[6] | h[7] | h[8] | h[9]) & 0x80) != 0)
      break;
    const uint64_t body = (uint64_t{h[6]} << 21) | (uint64_t{h[7]} << 14) | (uint64_t{h[8]} << 7) | h[9];
    p += 10 + body + ((h[5] & 0x10) ? 10 : 0);
  }
  return std::min(p, len);
}

// The containers the decoder opens, by the names of the library's readers.
// The library sizes allocations by what files declare before it knows that
// they hold it; these readers are bounded (by our checks or their own), so
// any other the probe may choose is refused before it parses the file.
constexpr std::string_view kContainers[] = {"wav", "mp3", "mov,mp4,m4a,3gp,3g2,mj2", "flac", "ogg", "matroska,webm"};
constexpr std::string_view kMp4Reader = "mov,mp4,m4a,3gp,3g2,mj2";
constexpr std::string_view kMatroskaReader = "matroska,webm";

// Playlist and reference formats (concat, HLS, ...) would open further files
// or addresses named inside the recording; none of the supported formats needs
// that, so a file never reaches beyond itself: nested opens are refused here,
// and by an empty protocol list in the readers such formats make themselves.
int refuse_nested_open(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

// a × b ÷ c, truncated, without overflow of the product; saturates.
uint64_t mul_div(uint64_t a, uint64_t b, uint64_t c) {
  unsigned __int128 r = static_cast<unsigned __int128>(a) * b / c;
  return r > std::numeric_limits<uint64_t>::max() ? std::numeric_limits<uint64_t>::max() : static_cast<uint64_t>(r);
}

uint64_t frames_to_ts(uint64_t frames, uint32_t rate, const std::optional<TimeBase>& tb) {
  if (!tb) return frames;
  return mul_div(frames, tb->den, static_cast<uint64_t>(rate) * tb->num);
}

uint64_t ts_to_frames(uint64_t ts, uint32_t rate, const std::optional<TimeBase>& tb) {
  if (!tb) return ts;
  return mul_div(ts, static_cast<uint64_t>(rate) * tb->num, tb->den);
}

}  // namespace

struct FormatReader::Impl {
  // Declared in this order so that the reader closes before its stream and the
  // stream before the file.
  std::unique_ptr<FileStream> stream;
  ffmpeg::Io io;
  ffmpeg::Format format;
  // Where a WAV file's data starts; -1 for other containers.
  int64_t wav_data_start = -1;
  // The decoder drops the encoder delay and padding the stream declares.
  bool gapless = false;
};

FormatReader::FormatReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
FormatReader::FormatReader(FormatReader&&) noexcept = default;
FormatReader& FormatReader::operator=(FormatReader&&) noexcept = default;
FormatReader::~FormatReader() = default;
std::unique_ptr<FormatReader::Impl> FormatReader::take() && { return std::move(impl_); }

struct DecodeState::Impl {
  // Exactly one of the two packet sources is set.
  std::unique_ptr<FormatReader::Impl> reader;
  std::unique_ptr<PacketFeed> feed;
  std::vector<uint8_t> feed_bytes;
  // The buffer a feed's packets are handed over in, reused once the
  // decoder has let go of it, so that no packet allocates.
  ffmpeg::Buffer feed_buffer;

  ffmpeg::Codec decoder;
  ffmpeg::Packet packet;
  ffmpeg::Frame frame;

  TrackFacts facts;
  int stream_index = -1;
  uint32_t track_id = 0;
  uint64_t skip = 0;
  uint64_t packet_bytes = 0;
  std::optional<uint64_t> chunk_start;
  // Frames of silence for a damaged packet of a feed; 0 for a container.
  uint32_t silence_frames = 0;
  bool flushed = false;

  // After a seek: the wanted frame, and where the library was asked to land
  // (used when the first decoded frame carries no timestamp).
  std::optional<uint64_t> landing_target;
  uint64_t landing_guess = 0;
};

DecodeState::DecodeState(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
DecodeState::DecodeState(DecodeState&&) noexcept = default;
DecodeState& DecodeState::operator=(DecodeState&&) noexcept = default;
DecodeState::~DecodeState() = default;

const TrackFacts& DecodeState::track() const { return impl_->facts; }
uint32_t DecodeState::track_id() const { return impl_->track_id; }
uint64_t DecodeState::skip() const { return impl_->skip; }
void DecodeState::set_skip(uint64_t frames) { impl_->skip = frames; }
uint64_t DecodeState::packet_bytes() const { return impl_->packet_bytes; }
std::optional<uint64_t> DecodeState::chunk_start() const { return impl_->chunk_start; }

namespace {

Status allocate_buffers(DecodeState::Impl& s) {
  s.packet.reset(av_packet_alloc());
  s.frame.reset(av_frame_alloc());
  if (!s.packet || !s.frame) return ffmpeg::error(AVERROR(ENOMEM));
  return {};
}

// Makes and opens a decoder. With `trim_declared` it drops the delay and
// padding that the stream declares; without, its output stays untrimmed.
Result<ffmpeg::Codec> make_decoder(const AVCodec* codec, const AVCodecParameters* par, AVRational pkt_timebase,
                                   bool trim_declared) {
  ffmpeg::Codec ctx(avcodec_alloc_context3(codec));
  if (!ctx) return ffmpeg::error(AVERROR(ENOMEM));
  if (par) {
    int r = avcodec_parameters_to_context(ctx.get(), par);
    if (r < 0) return ffmpeg::error(r);
  }
  ctx->pkt_timebase = pkt_timebase;
  // Keep the encoder delay and padding: frame positions count everything the
  // decoder produces. Only the A/B excerpt is heard trimmed, as players do.
  if (!trim_declared) ctx->flags2 |= AV_CODEC_FLAG2_SKIP_MANUAL;
  ctx->thread_count = 1;
  int r = avcodec_open2(ctx.get(), codec, nullptr);
  if (r < 0) return ffmpeg::error(r);
  return ctx;
}

uint32_t pcm_bits(const AVCodecParameters* par) {
  // The PCM codec ids form one block that ends where ADPCM begins.
  if (par->codec_id < AV_CODEC_ID_PCM_S16LE || par->codec_id >= AV_CODEC_ID_ADPCM_IMA_QT) return 0;
  int bits = av_get_bits_per_sample(par->codec_id);
  if (bits <= 0) bits = par->bits_per_coded_sample;
  return bits > 0 ? static_cast<uint32_t>(bits) : 0;
}

// Writes frames [from, n) of `frame`, interleaved in `channels` channels, to
// `dst`, converting each sample with `conv`. The common layouts get their
// own loops: this runs for every decoded sample.
template <class T, class Conv>
void convert_frame(const AVFrame* frame, uint64_t from, uint16_t channels, float* dst, Conv conv) {
  const int c = frame->ch_layout.nb_channels;
  const auto n = static_cast<uint64_t>(frame->nb_samples);
  if (av_sample_fmt_is_planar(static_cast<AVSampleFormat>(frame->format))) {
    for (int ch = 0; ch < channels; ++ch) {
      const T* src = reinterpret_cast<const T*>(frame->extended_data[std::min(ch, c - 1)]);
      float* d = dst + ch;
      for (uint64_t i = from; i < n; ++i, d += channels) *d = conv(src[i]);
    }
    return;
  }
  const T* src = reinterpret_cast<const T*>(frame->extended_data[0]);
  if (c == channels) {
    const uint64_t total = (n - from) * channels;
    src += from * channels;
    for (uint64_t k = 0; k < total; ++k) dst[k] = conv(src[k]);
    return;
  }
  for (uint64_t i = from; i < n; ++i) {
    for (int ch = 0; ch < channels; ++ch) *dst++ = conv(src[i * static_cast<uint64_t>(c) + std::min(ch, c - 1)]);
  }
}

// Appends frames [from, n) of `frame`, interleaved, in `channels` channels.
// A frame with another channel count is mapped so that the stream's layout
// never changes under its reader: missing channels repeat the last one.
// False for a sample format this does not know.
bool append_frame(const AVFrame* frame, uint64_t from, uint16_t channels, std::vector<float>& out) {
  const auto fmt = static_cast<AVSampleFormat>(frame->format);
  const size_t base = out.size();
  out.resize(base + (static_cast<uint64_t>(frame->nb_samples) - from) * channels);
  float* dst = out.data() + base;
  switch (fmt) {
    case AV_SAMPLE_FMT_FLT:
    case AV_SAMPLE_FMT_FLTP:
      convert_frame<float>(frame, from, channels, dst, [](float v) { return v; });
      return true;
    case AV_SAMPLE_FMT_DBL:
    case AV_SAMPLE_FMT_DBLP:
      convert_frame<double>(frame, from, channels, dst, [](double v) { return static_cast<float>(v); });
      return true;
    case AV_SAMPLE_FMT_S16:
    case AV_SAMPLE_FMT_S16P:
      convert_frame<int16_t>(frame, from, channels, dst, [](int16_t v) { return v * (1.0f / 32768.0f); });
      return true;
    case AV_SAMPLE_FMT_S32:
    case AV_SAMPLE_FMT_S32P:
      convert_frame<int32_t>(frame, from, channels, dst,
                             [](int32_t v) { return static_cast<float>(v * (1.0 / 2147483648.0)); });
      return true;
    case AV_SAMPLE_FMT_S64:
    case AV_SAMPLE_FMT_S64P:
      convert_frame<int64_t>(frame, from, channels, dst, [](int64_t v) {
        return static_cast<float>(static_cast<double>(v) * (1.0 / 9223372036854775808.0));
      });
      return true;
    case AV_SAMPLE_FMT_U8:
    case AV_SAMPLE_FMT_U8P:
      convert_frame<uint8_t>(frame, from, channels, dst,
                             [](uint8_t v) { return (static_cast<int>(v) - 128) * (1.0f / 128.0f); });
      return true;
    default:
      out.resize(base);
      return false;
  }
}

// Drops what `skip` still asks for and appends the rest; true when at least
// one frame was appended.
bool deliver_silence(DecodeState::Impl& s, uint64_t n, std::vector<float>& out) {
  uint64_t d = std::min(n, s.skip);
  s.skip -= d;
  if (d == n) return false;
  out.insert(out.end(), (n - d) * s.facts.channels, 0.0f);
  return true;
}

Result<bool> deliver_frame(DecodeState::Impl& s, std::vector<float>& out) {
  const AVFrame* f = s.frame.get();
  if (s.landing_target) {
    int64_t pts = f->pts != AV_NOPTS_VALUE ? f->pts : f->best_effort_timestamp;
    uint64_t landed = s.landing_guess;
    if (pts != AV_NOPTS_VALUE) {
      landed = pts < 0 ? 0 : ts_to_frames(static_cast<uint64_t>(pts), s.facts.sample_rate, s.facts.time_base);
    }
    s.skip = saturating_sub(*s.landing_target, landed);
    s.landing_target.reset();
  }
  if (f->nb_samples <= 0) return false;
  if (f->ch_layout.nb_channels <= 0) return Error(kNoChannels);
  const auto n = static_cast<uint64_t>(f->nb_samples);
  uint64_t d = std::min(n, s.skip);
  s.skip -= d;
  if (d == n) return false;
  if (!append_frame(f, d, s.facts.channels, out)) return Error(kUnsupportedCodec);
  const int64_t pts = f->pts != AV_NOPTS_VALUE ? f->pts : f->best_effort_timestamp;
  s.chunk_start.reset();
  if (pts != AV_NOPTS_VALUE && pts >= 0 && s.reader) {
    s.chunk_start = saturating_add(ts_to_frames(static_cast<uint64_t>(pts), s.facts.sample_rate, s.facts.time_base), d);
  }
  return true;
}

// The next packet of the chosen track into s.packet; false at the end.
Result<bool> next_packet(DecodeState::Impl& s) {
  if (s.feed) {
    auto more = s.feed->next(s.feed_bytes);
    if (!more) return std::move(more).error();
    if (!*more) return false;
    if (s.feed_bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max() - AV_INPUT_BUFFER_PADDING_SIZE)) {
      return ffmpeg::error(AVERROR_INVALIDDATA);
    }
    const size_t size = s.feed_bytes.size();
    const size_t room = size + AV_INPUT_BUFFER_PADDING_SIZE;
    if (!s.feed_buffer || !av_buffer_is_writable(s.feed_buffer.get()) ||
        static_cast<size_t>(s.feed_buffer->size) < room) {
      s.feed_buffer.reset(av_buffer_alloc(std::max<size_t>(room, kFeedBufferBytes)));
      if (!s.feed_buffer) return ffmpeg::error(AVERROR(ENOMEM));
    }
    AVBufferRef* ref = av_buffer_ref(s.feed_buffer.get());
    if (!ref) return ffmpeg::error(AVERROR(ENOMEM));
    if (size > 0) std::memcpy(ref->data, s.feed_bytes.data(), size);
    std::memset(ref->data + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    s.packet->buf = ref;
    s.packet->data = ref->data;
    s.packet->size = static_cast<int>(size);
    return true;
  }
  while (true) {
    int r = av_read_frame(s.reader->format.get(), s.packet.get());
    // The library may report a failed read as the end.
    if (r == AVERROR_EOF && !s.reader->stream->failure) return false;
    if (r < 0) return stream_error(*s.reader->stream, r);
    if (s.packet->stream_index == s.stream_index) return true;
    av_packet_unref(s.packet.get());
  }
}

}  // namespace

namespace {

// Opens the container over `impl`'s stream; `url` carries the extension the
// probe takes as a hint, `skip` the leading bytes it must not parse.
Result<FormatReader> open_container(std::unique_ptr<FormatReader::Impl> impl, const char* url, uint64_t skip,
                                    const std::string& what) {
  auto* buffer = static_cast<uint8_t*>(av_malloc(kReadAhead));
  if (!buffer) return ffmpeg::error(AVERROR(ENOMEM));
  impl->io.reset(avio_alloc_context(buffer, kReadAhead, 0, impl->stream.get(), read_stream, nullptr, seek_stream));
  if (!impl->io) {
    av_free(buffer);
    return ffmpeg::error(AVERROR(ENOMEM));
  }
  FileStream& stream = *impl->stream;
  const AVInputFormat* format = nullptr;
  int r = av_probe_input_buffer2(impl->io.get(), &format, url, nullptr, 0, 0);
  if (stream.failure) return std::move(*stream.failure).context(kReading + what);
  if (r < 0) return ffmpeg::error(r).context(kUnsupportedFile);
  if (std::find(std::begin(kContainers), std::end(kContainers), format->name) == std::end(kContainers)) {
    return Error(kOtherContainer).context(kUnsupportedFile);
  }
  if (!stream.memory) {
    // Our own readers walk what the library's will, before it reads a byte
    // past the probe.
    Status checked;
    if (format->name == kMp4Reader) checked = check_mp4_layout(stream.file, skip, stream.size);
    if (format->name == kMatroskaReader) checked = check_matroska_layout(stream.file, skip, stream.size);
    if (!checked) {
      if (checked.error().os_code() != 0) return std::move(checked).error().context(kReading + what);
      return std::move(checked).error().context(kUnsupportedFile);
    }
    // The probe's bytes are buffered; the library reads on from here.
    if (auto st = stream.file.seek(stream.pos); !st) return std::move(st).error().context(kReading + what);
  }

  AVFormatContext* fmt = avformat_alloc_context();
  if (!fmt) return ffmpeg::error(AVERROR(ENOMEM));
  fmt->pb = impl->io.get();
  fmt->io_open = refuse_nested_open;
  fmt->skip_initial_bytes = static_cast<int64_t>(skip);
  fmt->codec_whitelist = av_strdup(ffmpeg::audio_decoders().c_str());
  // The FLAC reader takes a picture that claims more bytes than its block
  // (up to 500 MB) for one cut short by old writers, and allocates it before
  // reading; strictly it skips such a picture, which is never shown here.
  if (std::string_view(format->name) == "flac") fmt->strict_std_compliance = FF_COMPLIANCE_STRICT;

  AVDictionary* options = nullptr;
  // MOV and MP4 edit lists trim the start of the sound; frame positions keep
  // everything the decoder produces.
  av_dict_set(&options, "ignore_editlist", "1", 0);
  av_dict_set(&options, "protocol_whitelist", "none", 0);
  r = avformat_open_input(&fmt, url, format, &options);
  av_dict_free(&options);
  if (r < 0) {
    if (impl->stream->failure) return std::move(*impl->stream->failure).context(kReading + what);
    return ffmpeg::error(r).context(kUnsupportedFile);
  }
  impl->format.reset(fmt);
  // The WAV reader leaves the stream at the start of the data chunk.
  if (std::string_view(fmt->iformat->name) == "wav") impl->wav_data_start = avio_tell(fmt->pb);
  r = avformat_find_stream_info(fmt, nullptr);
  if (impl->stream->failure) return std::move(*impl->stream->failure).context(kReading + what);
  if (r < 0) return ffmpeg::error(r).context(kUnsupportedFile);
  return FormatReader(std::move(impl));
}

}  // namespace

Result<FormatReader> probe_format(const std::filesystem::path& path) {
  ffmpeg::quiet();
  auto file = open_file(path);
  if (!file) return std::move(file).error();
  auto impl = std::make_unique<FormatReader::Impl>();
  impl->stream = std::make_unique<FileStream>();
  auto size = file->size();
  if (!size) return std::move(size).error().context("opening " + path_text(path));
  // Nothing a file declares may size the library's allocations beyond the
  // file itself: its chunks and tags are checked by our own readers first.
  auto length = wav_decodable_length(*file, *size);
  if (!length) {
    if (length.error().os_code() != 0) return std::move(length).error().context(kReading + path_text(path));
    return std::move(length).error().context(kUnsupportedFile);
  }
  auto tags = leading_id3_tags(*file, *length);
  if (!tags) return std::move(tags).error().context(kReading + path_text(path));
  if (auto st = file->seek(0); !st) return std::move(st).error().context(kReading + path_text(path));
  impl->stream->size = *length;
  impl->stream->file = std::move(*file);
  return open_container(std::move(impl), path.c_str(), *tags, path_text(path));
}

Result<DecodeState> open_track(FormatReader reader) {
  AVFormatContext* fmt = reader.impl().format.get();
  const AVStream* stream = nullptr;
  for (unsigned i = 0; i < fmt->nb_streams; ++i) {
    const AVCodecParameters* par = fmt->streams[i]->codecpar;
    if (par->codec_type == AVMEDIA_TYPE_AUDIO && par->codec_id != AV_CODEC_ID_NONE && par->sample_rate > 0) {
      stream = fmt->streams[i];
      break;
    }
  }
  if (!stream) return Error(kNoAudioTrack);
  const AVCodecParameters* par = stream->codecpar;
  if (stream->time_base.num <= 0 || stream->time_base.den <= 0) return Error(kBadTimeBase);

  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  if (!codec) return ffmpeg::error(AVERROR_DECODER_NOT_FOUND).context(kUnsupportedCodec);
  auto decoder = make_decoder(codec, par, stream->time_base, reader.impl().gapless);
  if (!decoder) return std::move(decoder).error().context(kUnsupportedCodec);

  auto impl = std::make_unique<DecodeState::Impl>();
  if (auto st = allocate_buffers(*impl); !st) return std::move(st).error();
  TrackFacts& facts = impl->facts;
  facts.codec = avcodec_get_name(par->codec_id);
  facts.sample_rate = static_cast<uint32_t>(par->sample_rate);
  int channels = par->ch_layout.nb_channels;
  if (channels <= 0) channels = (*decoder)->ch_layout.nb_channels;
  facts.channels = static_cast<uint16_t>(std::clamp(channels, 1, 65535));
  facts.time_base = TimeBase{static_cast<uint32_t>(stream->time_base.num), static_cast<uint32_t>(stream->time_base.den)};
  if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
    facts.frames = ts_to_frames(static_cast<uint64_t>(stream->duration), facts.sample_rate, facts.time_base);
  }
  facts.pcm_bits = pcm_bits(par);

  impl->stream_index = stream->index;
  impl->track_id = static_cast<uint32_t>(stream->id > 0 ? stream->id : stream->index);
  impl->decoder = std::move(*decoder);
  impl->reader = std::move(reader).take();
  return DecodeState(std::move(impl));
}

Result<DecodeState> probe_file(const std::filesystem::path& path) {
  auto reader = probe_format(path);
  if (!reader) return std::move(reader).error();
  return open_track(std::move(*reader));
}

Result<DecodeState> open_feed(std::unique_ptr<PacketFeed> feed, const FeedFormat& format) {
  ffmpeg::quiet();
  if (format.sample_rate == 0 || format.channels == 0) return Error(kNoAudioTrack);
  const AVCodec* codec = avcodec_find_decoder_by_name(format.decoder.c_str());
  if (!codec) return ffmpeg::error(AVERROR_DECODER_NOT_FOUND).context(kUnsupportedCodec);
  // A feed's packets declare no delay or padding, so its decoder trims
  // nothing even without the manual-skip flag, which would attach a note
  // (two allocations) to every decoded frame.
  auto decoder = make_decoder(codec, nullptr,
                              AVRational{1, static_cast<int>(std::min<uint32_t>(format.sample_rate, 1u << 30))}, true);
  if (!decoder) return std::move(decoder).error().context(kUnsupportedCodec);

  auto impl = std::make_unique<DecodeState::Impl>();
  if (auto st = allocate_buffers(*impl); !st) return std::move(st).error();
  impl->facts.codec = avcodec_get_name(codec->id);
  impl->facts.sample_rate = format.sample_rate;
  impl->facts.channels = format.channels;
  impl->silence_frames = format.frames_per_packet;
  impl->decoder = std::move(*decoder);
  impl->feed = std::move(feed);
  return DecodeState(std::move(impl));
}

Result<bool> decode_next(DecodeState& state, std::vector<float>& buffer) {
  DecodeState::Impl& s = state.impl();
  AVCodecContext* dec = s.decoder.get();
  while (true) {
    int r = avcodec_receive_frame(dec, s.frame.get());
    if (r == 0) {
      auto delivered = deliver_frame(s, buffer);
      av_frame_unref(s.frame.get());
      if (!delivered) return std::move(delivered).error();
      if (*delivered) return true;
      continue;
    }
    if (r == AVERROR_EOF) return false;
    if (r == AVERROR_INVALIDDATA) {
      if (s.silence_frames > 0 && deliver_silence(s, s.silence_frames, buffer)) return true;
      continue;
    }
    if (r != AVERROR(EAGAIN)) return ffmpeg::error(r);
    if (s.flushed) return false;

    auto more = next_packet(s);
    if (!more) return std::move(more).error();
    if (!*more) {
      // Drain what the decoder still holds; its end then repeats.
      s.flushed = true;
      avcodec_send_packet(dec, nullptr);
      continue;
    }
    s.packet_bytes += static_cast<uint64_t>(s.packet->size);
    r = avcodec_send_packet(dec, s.packet.get());
    av_packet_unref(s.packet.get());
    if (r == AVERROR_INVALIDDATA) {
      // A damaged packet. From a container it is dropped; a feed puts silence
      // in its place so that later frames keep their positions.
      if (s.silence_frames > 0 && deliver_silence(s, s.silence_frames, buffer)) return true;
      continue;
    }
    if (r < 0 && r != AVERROR(EAGAIN)) return ffmpeg::error(r);
  }
}

DecoderSource::DecoderSource(DecodeState state)
    : state_(std::move(state)),
      channels_(state_.track().channels),
      sample_rate_(state_.track().sample_rate),
      time_base_(state_.track().time_base) {
  // Compressed WAV data (ADPCM and the like) comes in blocks of a fixed number
  // of frames. The library times its packets from the header's byte rate,
  // which does not match the blocks, so its seeks land on the wrong frame;
  // such files are sought by block arithmetic instead.
  DecodeState::Impl& s = state_.impl();
  if (!s.reader) return;
  const std::string_view format = s.reader->format->iformat->name;
  exact_ = format == "flac" || (s.reader->wav_data_start >= 0 && s.facts.pcm_bits > 0);
  if (s.reader->wav_data_start < 0) return;
  const AVCodecParameters* par = s.reader->format->streams[s.stream_index]->codecpar;
  if (par->block_align <= 0 || av_get_exact_bits_per_sample(par->codec_id) > 0) return;
  const int frames = av_get_audio_frame_duration2(const_cast<AVCodecParameters*>(par), par->block_align);
  if (frames <= 0) return;
  block_bytes_ = static_cast<uint64_t>(par->block_align);
  block_frames_ = static_cast<uint64_t>(frames);
}

Result<DecoderSource> DecoderSource::open(const std::filesystem::path& path) {
  auto state = probe_file(path);
  if (!state) return std::move(state).error();
  return DecoderSource(std::move(*state));
}

Result<DecoderSource> DecoderSource::open_gapless(std::span<const uint8_t> bytes) {
  ffmpeg::quiet();
  auto impl = std::make_unique<FormatReader::Impl>();
  impl->stream = std::make_unique<FileStream>();
  impl->stream->memory = bytes;
  impl->stream->size = bytes.size();
  impl->gapless = true;
  auto reader = open_container(std::move(impl), "", 0, "the encoded excerpt");
  if (!reader) return std::move(reader).error();
  auto state = open_track(std::move(*reader));
  if (!state) return std::move(state).error();
  return DecoderSource(std::move(*state));
}

Result<bool> DecoderSource::read(std::vector<float>& buffer) { return decode_next(state_, buffer); }

Status DecoderSource::seek(uint64_t frame) {
  DecodeState::Impl& s = state_.impl();
  AVFormatContext* fmt = s.reader->format.get();
  // A read that failed before is tried again from the new position.
  std::optional<Error>& failure = s.reader->stream->failure;
  failure.reset();
  if (block_frames_ > 0) {
    const uint64_t block = frame / block_frames_;
    const uint64_t byte = std::min(saturating_add(static_cast<uint64_t>(s.reader->wav_data_start),
                                                  saturating_mul(block, block_bytes_)),
                                   static_cast<uint64_t>(std::numeric_limits<int64_t>::max()));
    int r = av_seek_frame(fmt, -1, static_cast<int64_t>(byte), AVSEEK_FLAG_BYTE);
    if (r < 0) return stream_error(*s.reader->stream, r);
    avcodec_flush_buffers(s.decoder.get());
    s.flushed = false;
    s.landing_target.reset();
    s.skip = frame - block * block_frames_;
    return {};
  }
  std::optional<Error> last;
  for (uint64_t backoff : kSeekBackoffs) {
    const uint64_t target = frame > backoff ? frame - backoff : 0;
    const uint64_t ts = std::min<uint64_t>(frames_to_ts(target, sample_rate_, time_base_),
                                           static_cast<uint64_t>(std::numeric_limits<int64_t>::max()));
    const auto its = static_cast<int64_t>(ts);
    failure.reset();
    // At or before the timestamp, never after it.
    int r = avformat_seek_file(fmt, s.stream_index, std::numeric_limits<int64_t>::min(), its, its, 0);
    if (r >= 0) {
      avcodec_flush_buffers(s.decoder.get());
      s.flushed = false;
      s.skip = 0;
      // Where the reader landed shows in the first decoded frame's timestamp.
      s.landing_target = frame;
      s.landing_guess = ts_to_frames(ts, sample_rate_, time_base_);
      return {};
    }
    last = stream_error(*s.reader->stream, r);
    if (frame <= backoff) break;
  }
  return std::move(*last);
}

}  // namespace sonivera
