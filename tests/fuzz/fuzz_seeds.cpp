// Writes the starting corpus of every fuzz harness, made at run time with
// the fixture builders of the tests, our own writers and the ffmpeg and lame
// command lines: `fuzz_seeds DIR` fills DIR/<harness>/ with a few small,
// valid inputs that reach deep into each reader.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/analysis_cache.h"
#include "audio/loudness.h"
#include "audio/scan.h"
#include "core/cutlist.h"
#include "support/media_fixtures.h"
#include "support/mp4_box_builder.h"
#include "support/mpeg_frames.h"
#include "support/temp_dir.h"
#include "support/wav_bytes.h"
#include "support/wav_fixture.h"

namespace fs = std::filesystem;
using namespace sonivera;
using namespace sonivera::testing;

namespace {

// Seeds stay short: a fraction of a second decodes in a few milliseconds.
constexpr double kSeconds = 0.2;

// Makes the harness folder on first use. The length comes from the view and the stream is binary,
// so NUL bytes and line ends arrive unchanged. A second seed of the same name replaces the first.
void put(const fs::path& dir, const std::string& name, std::string_view bytes) {
  fs::create_directories(dir);
  std::ofstream(dir / name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
void put(const fs::path& dir, const std::string& name, const Bytes& bytes) {
  put(dir, name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}
// Encoders write into the temporary folder, and the finished file is then copied under its corpus
// name.
void copy_in(const fs::path& dir, const std::string& name, const fs::path& file) { put(dir, name, read_text(file)); }

Cutlist sample_cutlist() {
  Cutlist c;
  // This reference is last used before the next entry() call adds a second recording. Keep that
  // order unless entry() is known to leave earlier references valid.
  RecordingEdit& edit = c.entry("Side A.mp3");
  edit.status = RecordingStatus::InProgress;
  edit.detected = true;
  edit.head = {"Überture", false};
  // Positions are frames at 44100 a second. The splits rise and the silences below do not overlap,
  // as cutlist_reader_fuzz demands of any file the reader accepts.
  edit.splits = {{44100 * 200, SplitState::Confirmed, 2.5f, {"Second", false}},
                 {44100 * 420, SplitState::Suggested, std::nullopt, {"", true}}};
  // The first silence surrounds the split at 200 seconds and is kept; the second runs to the end
  // marker.
  edit.silences = {{44100 * 199, 44100 * 201, true}, {44100 * 600, kFrameMax, false}};
  edit.silences_detected = true;
  c.entry("take 2.wav").detect = {-50.0f, 2.0f, 45.0f};
  c.export_settings.profile = Profile::mp3_vbr(2);
  c.export_settings.normalize = Normalize::album(-14.0f);
  return c;
}

// The LIST body is 15 bytes long: three four-byte fields and the text "abc". RIFF follows a chunk
// of odd length with a pad byte, which a reader must step over to find "data".
std::vector<Chunk> wav_chunks(Bytes fmt, size_t data_bytes) {
  return {{"fmt ", std::move(fmt)}, {"LIST", Bytes{'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M', 3, 0, 0, 0, 'a', 'b', 'c'}},
          {"data", pattern(data_bytes)}};
}

// WAV files: a tone, a float, a 24-bit extensible and a chunk-rich one.
void wav_seeds(const fs::path& dir, const TempDir& tmp) {
  copy_in(dir, "tone16.wav", tone_wav(tmp / "tone.wav", kSeconds, 2, 8000));
  put(dir, "float.wav", riff_file({{"fmt ", fmt_body(1, 8000, 32, 3)}, {"data", pattern(1600)}}));
  put(dir, "ext24.wav", riff_file(wav_chunks(extensible_fmt_body(2, 8000, 24, 1), 2400)));
  // Both the junk chunk and the sound have odd lengths, and junk comes before "fmt ", so the
  // format is not the first chunk.
  put(dir, "odd.wav", riff_file({{"junk", pattern(3)}, {"fmt ", fmt_body(1, 11025, 8)}, {"data", pattern(801)}}));
}

// MP3 files: lame's (with its Info frame) and synthetic frame streams.
void mp3_seeds(const fs::path& dir, const TempDir& tmp) {
  copy_in(dir, "lame_vbr.mp3", lame_mp3(tmp / "vbr.mp3", {"-V2"}, kSeconds, 2, 44100));
  copy_in(dir, "lame_mono.mp3", lame_mp3(tmp / "mono.mp3", {"--cbr", "-b32"}, kSeconds, 1, 22050));
  FrameSpec cbr{};
  // main_data_begin points 40 bytes back into earlier frames, so a frame's sound starts before its
  // own header. The first frame has nothing behind it to point to.
  FrameSpec reservoir{.version = 2, .kbps = 64, .rate = 24000, .crc = true, .main_data_begin = 40, .fill = 0x55};
  put(dir, "tagged.mp3", id3v2(20, false) + tag_frame(cbr, "Xing") + frames(cbr, 6) + id3v1());
  put(dir, "reservoir.mp3", frames(reservoir, 8));
}

// MP4 and MOV sound: plain, fragmented with an index, raw frames in chunks,
// and beside a video track with B-frames.
void m4a_seeds(const fs::path& dir, const TempDir& tmp) {
  // Made first because the fragmented file and the video below both take their sound from it.
  const auto aac = encoded_tone(tmp / "aac.m4a", {"-c:a", "aac", "-b:a", "32k"}, kSeconds, 22050, 1);
  copy_in(dir, "aac.m4a", aac);
  copy_in(dir, "alac.m4a", encoded_tone(tmp / "alac.m4a", {"-c:a", "alac"}, kSeconds, 8000, 2));
  // The sound is copied, not encoded again. The fragment duration is in microseconds: 50000 is a
  // quarter of the 0.2 second tone.
  copy_in(dir, "fragmented.mp4", ffmpeg({"-i", aac.string(), "-c", "copy", "-movflags", "dash+frag_keyframe+empty_moov",
                                         "-frag_duration", "50000"}, tmp / "fragmented.mp4"));
  copy_in(dir, "pcm.mov", encoded_tone(tmp / "pcm.mov", {"-c:a", "pcm_s16be"}, 0.05, 8000, 1));
  copy_in(dir, "ima4.mov", encoded_tone(tmp / "ima4.mov", {"-c:a", "adpcm_ima_qt"}, kSeconds, 8000, 1));
  // 0.3 seconds at 10 pictures a second make three pictures. The ultrafast preset turns B-frames
  // off, so -bf 2 has to ask for them.
  copy_in(dir, "video.mov", ffmpeg({"-f", "lavfi", "-i", "testsrc=size=16x16:rate=10:duration=0.3", "-i", aac.string(),
                                    "-c:a", "copy", "-c:v", "libx264", "-preset", "ultrafast", "-bf", "2"},
                                   tmp / "video.mov"));
}

// FLAC, Ogg (Vorbis, Opus, FLAC) and Matroska files, with tags.
void flac_seeds(const fs::path& dir, const TempDir& tmp) {
  copy_in(dir, "tone.flac",
          encoded_tone(tmp / "tone.flac", {"-c:a", "flac", "-metadata", "title=A"}, kSeconds, 8000, 2));
  // From 32-bit samples ffmpeg's FLAC encoder writes 24-bit sound.
  copy_in(dir, "24bit.flac", encoded_tone(tmp / "24.flac", {"-c:a", "flac", "-sample_fmt", "s32"}, kSeconds, 8000, 1));
}
void ogg_seeds(const fs::path& dir, const TempDir& tmp) {
  copy_in(dir, "vorbis.ogg",
          encoded_tone(tmp / "vorbis.ogg", {"-c:a", "libvorbis", "-metadata", "title=A"}, kSeconds, 8000, 1));
  copy_in(dir, "opus.ogg", encoded_tone(tmp / "opus.ogg", {"-c:a", "libopus", "-b:a", "16k"}, kSeconds, 48000, 1));
  copy_in(dir, "flac.ogg", encoded_tone(tmp / "flac.ogg", {"-c:a", "flac"}, kSeconds, 8000, 1));
}
void mkv_seeds(const fs::path& dir, const TempDir& tmp) {
  copy_in(dir, "flac.mkv", encoded_tone(tmp / "flac.mkv", {"-c:a", "flac", "-metadata", "title=A"}, kSeconds, 8000, 1));
  copy_in(dir, "aac.mka", encoded_tone(tmp / "aac.mka", {"-c:a", "aac", "-b:a", "32k"}, kSeconds, 22050, 1));
  copy_in(dir, "vorbis.webm", encoded_tone(tmp / "vorbis.webm", {"-c:a", "libvorbis"}, kSeconds, 8000, 1));
}

void mp4_seeds(const fs::path& dir, const TempDir& tmp) {
  copy_in(dir, "silent.mp4", video(tmp / "silent.mp4", kSeconds, false));
  copy_in(dir, "sound.mp4", video(tmp / "sound.mp4", kSeconds, true));
  // A media time of -1 marks an empty edit: the sound track opens with a gap of 100 units and then
  // plays 4000 units from media time 1024.
  const std::string moov = box("moov", mvhd(1, 1000, 5000) + trak("vide", 90000) +
                                           trak("soun", 48000, elst(1, {{100, -1}, {4000, 1024}})));
  // The mdat box has no stated size and runs to the end of the file, so it must come last.
  put(dir, "boxes.mp4", ftyp() + box64("free", "x") + moov + box_to_end("mdat", std::string(64, '\0')));
}

void cache_seeds(const fs::path& dir, const TempDir& tmp) {
  for (const fs::path& recording : {tone_wav(tmp / "cache.wav", kSeconds, 1, 8000),
                                    lame_mp3(tmp / "cache.mp3", {"-b64"}, kSeconds, 1, 16000)}) {
    auto scan = scan_file(recording, nullptr);
    if (!scan) throw std::runtime_error("scanning a seed: " + scan.error().text());
    // Measuring needs the finished scan, so the order of these two steps is fixed. An error in
    // either is thrown and ends the program through the handler in main.
    auto map = analyze_loudness(recording, *scan, nullptr);
    if (!map) throw std::runtime_error("measuring a seed: " + map.error().text());
    const std::string name = recording.extension().string().substr(1);
    // The first byte picks the form in analysis_cache_fuzz: even for a scan, odd for a loudness
    // map. It has to be a char, since a "\0" string literal would add nothing in front.
    put(dir, "scan_" + name, '\0' + encode_scan(*scan));
    put(dir, "loudness_" + name, '\1' + encode_loudness_map(*map));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: fuzz_seeds DIR\n", stderr);
    return 2;
  }
  const fs::path out = argv[1];
  TempDir tmp;
  try {
    put(out / "cutlist_reader_fuzz", "sample.json", cutlist_to_json(sample_cutlist()));
    put(out / "cutlist_reader_fuzz", "default.json", cutlist_to_json(Cutlist{}));
    // Folder names must match the harness names. This text mixes CRLF and LF, and puts numbers,
    // bullets and times on either side of the titles.
    put(out / "tracklist_parser_fuzz", "numbered.txt",
        "1. Intro (0:00)\r\n2) 03:15 Second Song \u2013 Band\n\n  \u2022 1:02:03 Third | \n");
    put(out / "tracklist_parser_fuzz", "plain.txt", "Opening\nA - B\n04 - 12:00 Finale -\n");
    wav_seeds(out / "wav_layout_fuzz", tmp);
    // Filling a second folder runs the builders again with the same temporary file names, so they
    // must be able to replace their own output.
    wav_seeds(out / "scan_wav_fuzz", tmp);
    mp3_seeds(out / "mp3_index_fuzz", tmp);
    mp3_seeds(out / "scan_mp3_fuzz", tmp);
    m4a_seeds(out / "scan_m4a_fuzz", tmp);
    flac_seeds(out / "scan_flac_fuzz", tmp);
    ogg_seeds(out / "scan_ogg_fuzz", tmp);
    mkv_seeds(out / "scan_mkv_fuzz", tmp);
    mp4_seeds(out / "mp4_boxes_fuzz", tmp);
    // Shares its folder with the seeds of the line above; no two of their file names are equal, so
    // none is overwritten.
    m4a_seeds(out / "mp4_boxes_fuzz", tmp);
    cache_seeds(out / "analysis_cache_fuzz", tmp);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fuzz_seeds: %s\n", e.what());
    return 1;
  }
  return 0;
}
