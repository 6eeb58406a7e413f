#include "audio/track_export.h"


#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <system_error>

#include "audio/input_file.h"
#include "audio/open_source.h"
#include "audio/output_file.h"
#include "audio/scan.h"
#include "audio/track_encoding.h"
#include "audio/wav_file.h"
#include "core/recording_files.h"
#include "core/saturate.h"

namespace sonivera {
namespace {

namespace msg = export_messages;

constexpr uint64_t kU32Max = 0xFFFF'FFFF;
// What an MPEG Layer III decoder adds in front of the encoder's delay.
constexpr uint64_t kDecoderDelay = 529;
// The 12-bit fields of the LAME tag.
constexpr uint64_t kMaxDelayField = 4095;
constexpr size_t kCopyChunk = 1 << 20;
constexpr uint64_t kRunInSamples = 1152;

void put_be(uint8_t* p, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * (bytes - 1 - i)));
}


// The largest main_data_begin a frame can hold: 9 bits in MPEG-1, 8 bits in
// MPEG-2 and 2.5. The reservoir frame carries that many bytes, so that the
// first copied frame finds everything it points back to.
size_t max_reservoir(MpegVersion version) { return version == MpegVersion::Mpeg1 ? 511 : 255; }

const std::array<uint16_t, 256>& crc_table() {
  static const auto table = [] {
    std::array<uint16_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int b = 0; b < 8; ++b) c = (c & 1) ? (c >> 1) ^ 0xA001 : c >> 1;
      t[i] = static_cast<uint16_t>(c);
    }
    return t;
  }();
  return table;
}


// How far an export has come: the frames of the tracks finished, then a
// share of the one being written; and whether it must stop.
struct ExportWatch {
  ProgressFn progress;
  CancelCheck cancel;
  uint64_t total = 0;  // frames of all the tracks
  uint64_t done = 0;   // frames of the tracks finished

  void within(uint64_t track_frames, double share) const {
    if (!progress || total == 0) return;
    const double frames = static_cast<double>(done) + share * static_cast<double>(track_frames);
    progress(static_cast<float>(std::min(1.0, frames / static_cast<double>(total))));
  }
};

// Calls `use` with the bytes [from, to) of the file, a chunk at a time,
// asking the cancel check before each.
template <class Use>
Status for_each_chunk(File& file, uint64_t from, uint64_t to, std::vector<uint8_t>& chunk, const CancelCheck& cancel,
                      Use&& use) {
  if (auto st = file.seek(from); !st) return st;
  for (uint64_t left = to - from; left > 0;) {
    if (stop_requested(cancel)) return Error::cancelled();
    auto part = std::span(chunk).first(static_cast<size_t>(std::min<uint64_t>(left, chunk.size())));
    if (auto st = file.read_exact(part); !st) return st;
    if (auto st = use(std::span<const uint8_t>(part)); !st) return st;
    left -= part.size();
  }
  return {};
}

Status copy_wav(File& file, const WavLayout& layout, const ExportTrack& track, ByteSink& out, const ExportWatch& watch) {
  const uint64_t frames = layout.data_len / layout.block_align;
  const uint64_t s = std::min(track.start, frames), e = std::min(track.end, frames);
  if (track.start >= e) return Error(std::string(msg::kEmptyTrack));
  const uint64_t data = (e - s) * layout.block_align;
  const uint64_t riff = riff_size_for(layout.fmt.size(), data);
  if (riff > kU32Max) return Error(std::string(msg::kTrackTooLarge));
  if (auto st = out.write_all(riff_wave_head(layout.fmt, static_cast<uint32_t>(riff), static_cast<uint32_t>(data)));
      !st)
    return st;

  std::vector<uint8_t> chunk(kCopyChunk);
  const uint64_t from = layout.data_offset + s * layout.block_align;
  uint64_t written = 0;
  auto copied = for_each_chunk(file, from, from + data, chunk, watch.cancel, [&](std::span<const uint8_t> part) {
    written += part.size();
    watch.within(e - s, static_cast<double>(written) / static_cast<double>(data));
    return out.write_all(part);
  });
  if (!copied) return copied;
  if (data & 1) {
    const uint8_t pad = 0;
    return out.write_all({&pad, 1});
  }
  return {};
}

// Streams the frames twice, once for the Info frame's checksum and once to
// write them, so that a track of hours needs no more memory than a minute.
Status copy_mp3(File& file, const Mp3Index& index, const ExportTrack& track, ByteSink& out, const ExportWatch& watch) {
  const auto plan = plan_mp3_copy(index.offsets.size(), index.samples_per_frame, track.start, track.end);
  if (!plan) return Error(std::string(msg::kEmptyTrack));

  const uint64_t from = index.offsets[plan->first];
  const uint64_t to = plan->end == index.offsets.size() ? index.data_end : index.offsets[plan->end];
  if (to < from + 4) return Error(std::string(msg::kBadFrameHeader));
  std::array<uint8_t, 4> first_header{};
  if (auto st = file.seek(from); !st) return st;
  if (auto st = file.read_exact(first_header); !st) return st;

  std::vector<uint64_t> offsets;
  offsets.reserve(static_cast<size_t>(plan->frames));
  std::vector<uint8_t> reservoir;
  if (plan->reservoir) {
    auto parsed = parse_mpeg_header(first_header);
    if (!parsed) return Error(std::string(msg::kBadFrameHeader));
    const size_t reach = max_reservoir(parsed->version);
    auto bytes = read_frames(index, file, static_cast<size_t>(plan->first), reach);
    if (!bytes) return std::move(bytes).error();
    auto head = info_frame_header(first_header, reach);
    if (!head) return std::move(head).error();
    // Side information all zero: the frame decodes to silence, and the first
    // copied frame's back-pointer lands in its last bytes.
    reservoir.assign(static_cast<size_t>(head->frame_len), 0);
    std::copy(head->header.begin(), head->header.end(), reservoir.begin());
    std::copy(bytes->begin(), bytes->end(), reservoir.end() - static_cast<std::ptrdiff_t>(bytes->size()));
    offsets.push_back(0);
  }
  for (uint64_t k = plan->first; k < plan->end; ++k) offsets.push_back(reservoir.size() + index.offsets[k] - from);

  auto head = info_frame_header(first_header, kInfoPayload);
  if (!head) return std::move(head).error();
  std::vector<uint8_t> chunk(kCopyChunk);
  uint16_t crc = crc16_arc(reservoir);
  auto summed = for_each_chunk(file, from, to, chunk, watch.cancel, [&](std::span<const uint8_t> part) -> Status {
    crc = crc16_arc(part, crc);
    return {};
  });
  if (!summed) return summed;
  const auto info = info_frame(*head, index.min_kbps == index.max_kbps, offsets, reservoir.size() + (to - from), crc,
                               plan->delay, plan->padding);

  if (auto st = out.write_all(id3v2_tag(track)); !st) return st;
  if (auto st = out.write_all(info); !st) return st;
  if (auto st = out.write_all(reservoir); !st) return st;
  const uint64_t frames = saturating_sub(track.end, track.start);
  uint64_t written = 0;
  return for_each_chunk(file, from, to, chunk, watch.cancel, [&](std::span<const uint8_t> part) {
    written += part.size();
    watch.within(frames, static_cast<double>(written) / static_cast<double>(to - from));
    return out.write_all(part);
  });
}

struct TrackInput {
  File* file = nullptr;
  const Mp3Index* mp3 = nullptr;   // Original of an MP3
  const WavLayout* wav = nullptr;  // Original of a WAV whose blocks are frames
  AudioSource* decoded = nullptr;  // everything re-encoded
  Profile profile;
  std::optional<uint32_t> pcm_bits;
  const NoisePrint* noise_print = nullptr;
  std::optional<DenoiseLevel> denoise;
};

Status write_track(const TrackInput& in, const ExportTrack& track, const std::filesystem::path& temp,
                   const ExportWatch& watch) {
  auto out = OutputFile::create(temp);
  if (!out) return std::move(out).error();
  Status written;
  if (in.mp3) {
    written = copy_mp3(*in.file, *in.mp3, track, *out, watch);
  } else if (in.wav) {
    written = copy_wav(*in.file, *in.wav, track, *out, watch);
  } else {
    written = encode_track(in.profile, *in.decoded, track.start, track.end, in.pcm_bits, track.gain_db, in.noise_print,
                           in.denoise, track, *out);
  }
  if (!written) return written;
  return out->finish();
}

}  // namespace

uint16_t crc16_arc(std::span<const uint8_t> bytes, uint16_t crc) {
  const auto& table = crc_table();
  for (uint8_t b : bytes) crc = static_cast<uint16_t>((crc >> 8) ^ table[(crc ^ b) & 0xFF]);
  return crc;
}

Result<InfoFrameHeader> info_frame_header(std::span<const uint8_t> header, uint64_t payload) {
  if (header.size() < 4) return Error(std::string(msg::kUnexpectedHeader));
  std::array<uint8_t, 4> h{};
  std::copy_n(header.begin(), 4, h.begin());
  h[1] |= 0x01;                         // no CRC
  h[2] &= static_cast<uint8_t>(~0x02);  // no padding
  auto parsed = parse_mpeg_header(h);
  if (!parsed) return Error(std::string(msg::kUnexpectedHeader));
  const uint32_t side = side_info_length(parsed->version, parsed->channels);
  const uint64_t required = payload + side + 4;
  for (uint8_t rate = 1; rate <= 14; ++rate) {
    auto candidate = h;
    candidate[2] = static_cast<uint8_t>((rate << 4) | (h[2] & 0x0F));
    auto p = parse_mpeg_header(candidate);
    if (p && p->frame_len >= required) return InfoFrameHeader{candidate, p->frame_len, side};
  }
  return Error(std::string(msg::kNoBitrate));
}

std::optional<Mp3CopyPlan> plan_mp3_copy(uint64_t indexed_frames, uint32_t samples_per_frame, uint64_t start,
                                         uint64_t end) {
  const uint64_t n = indexed_frames, spf = samples_per_frame;
  if ((spf != 576 && spf != 1152) || start >= saturating_mul(n, spf) || end <= start) return std::nullopt;
  Mp3CopyPlan plan;
  const uint64_t q = start / spf;
  // Two granules of run-in (one MPEG-1 frame, two MPEG-2 frames) fill the
  // decoder's transform overlap and synthesis filter by the time the start
  // frame comes. One more frame would push the delay past 3000 samples,
  // which LAME's own decoder takes for a damaged tag and ignores.
  plan.first = saturating_sub(q, kRunInSamples / spf);
  plan.reservoir = plan.first >= 1;
  const uint64_t lead = plan.reservoir ? 1 : 0;
  const uint64_t s0 = (plan.first - lead) * spf;
  const uint64_t delay = saturating_sub(start, s0 + kDecoderDelay);
  const uint64_t audio_start = s0 + kDecoderDelay + delay;
  plan.end = std::min(n, end / spf + (end % spf != 0 ? 1 : 0));
  plan.frames = plan.end - plan.first + lead;
  const uint64_t padding = saturating_sub(plan.frames * spf, delay + saturating_sub(end, audio_start));
  plan.delay = static_cast<uint32_t>(std::min(delay, kMaxDelayField));
  plan.padding = static_cast<uint32_t>(std::min(padding, kMaxDelayField));
  return plan;
}

std::vector<uint8_t> info_frame(const InfoFrameHeader& header, bool constant_bitrate, std::span<const uint64_t> offsets,
                                uint64_t after_bytes, uint16_t music_crc, uint32_t delay, uint32_t padding) {
  const size_t s = header.side_info;
  const uint64_t len = header.frame_len;
  std::vector<uint8_t> f(static_cast<size_t>(len), 0);
  const uint64_t bytes = len + after_bytes;
  const uint64_t frames = offsets.size();

  std::copy(header.header.begin(), header.header.end(), f.begin());
  uint8_t* x = f.data() + 4 + s;
  std::memcpy(x, constant_bitrate ? "Info" : "Xing", 4);
  put_be(x + 4, 0x0F, 4);  // frame count, byte count, TOC and quality present
  put_be(x + 8, frames, 4);
  put_be(x + 12, bytes, 4);
  for (uint64_t i = 0; i < 100 && frames > 0; ++i) {
    const uint64_t j = std::min(frames - 1, i * frames / 100);
    x[16 + i] = static_cast<uint8_t>(std::min<uint64_t>(255, 256 * (len + offsets[j]) / bytes));
  }
  // The quality (4 bytes after the TOC) stays 0; the LAME tag follows.
  std::memcpy(x + 120, "LAME3.100", 9);
  put_be(x + 141, (uint64_t{delay} << 12) | padding, 3);
  put_be(x + 148, bytes, 4);
  put_be(x + 152, music_crc, 2);
  put_be(x + 154, crc16_arc(std::span(f).first(158 + s)), 2);
  return f;
}

bool can_copy_original(const std::filesystem::path& source, const Scan& scan) {
  if (scan.mp3) return true;
  // A compressed WAV (ADPCM and the like) holds many frames per block, so
  // frame ranges can't be cut from its bytes.
  return is_wav_path(source) && pcm_bits_of(scan).has_value();
}

Status export_track(const std::filesystem::path& source, const Scan& scan, std::span<const ExportTrack> tracks,
                    const Profile& profile, const NoisePrint* noise_print, std::optional<DenoiseLevel> denoise,
                    const std::function<void(uint64_t)>& on_track_done, const ProgressFn& progress,
                    const CancelCheck& cancel) {
  const bool original = profile.is<Profile::Original>();
  if (original && !scan.mp3 && !is_wav_path(source)) return Error(std::string(msg::kNotCopyable));
  auto file = open_file(source);
  if (!file) return std::move(file).error();

  TrackInput in;
  in.file = &*file;
  in.profile = profile;
  in.pcm_bits = pcm_bits_of(scan);
  in.noise_print = noise_print;
  in.denoise = denoise;
  ExportWatch watch{progress, cancel};
  for (const auto& track : tracks) watch.total = saturating_add(watch.total, saturating_sub(track.end, track.start));
  std::unique_ptr<AudioSource> decoded;
  std::optional<WatchedSource> watched;
  std::optional<WavLayout> layout;
  bool decode = !original;
  if (original && scan.mp3) {
    in.mp3 = scan.mp3.get();
  } else if (original) {
    auto read = read_wav_layout(*file);
    if (!read) return std::move(read).error().context(std::string(msg::kReadingWav));
    if (blocks_are_frames(*read)) {
      layout = std::move(*read);
      in.wav = &*layout;
    } else {
      // Cutting a compressed WAV's blocks would cut the wrong frames; it is
      // decoded into a 16-bit WAV of the same name instead.
      decode = true;
      in.profile = Profile::wav16();
    }
  }
  if (decode) {
    auto opened = open_source(source, scan.mp3);
    if (!opened) return std::move(opened).error();
    decoded = std::move(*opened);
    // Encoders read through it: it asks the cancel check and counts frames.
    watched.emplace(*decoded, watch.total, progress, cancel);
    in.decoded = &*watched;
  }

  uint64_t done = 0;
  for (const auto& track : tracks) {
    if (stop_requested(cancel)) return Error::cancelled();
    if (watched) watched->set_done(watch.done);
    if (track.path.has_parent_path()) {
      std::error_code ec;
      std::filesystem::create_directories(track.path.parent_path(), ec);
      if (ec) return Error::os(ec.value());
    }
    auto temp_path = track.path;
    temp_path.replace_extension("part");
    TempFileGuard temp(temp_path);
    if (auto st = write_track(in, track, temp.path(), watch); !st) {
      if (st.error().is_cancelled()) return Error::cancelled();
      return std::move(st).context("writing " + path_text(track.path));
    }
    // A failed rename leaves the finished file under its temporary name.
    temp.keep();
    if (auto st = rename_into_place(temp.path(), track.path); !st) return st;
    ++done;
    watch.done = saturating_add(watch.done, saturating_sub(track.end, track.start));
    watch.within(0, 0);
    if (on_track_done) on_track_done(done);
  }
  return {};
}

}  // namespace sonivera
