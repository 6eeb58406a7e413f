// Everything the engine knows about RIFF/WAVE: the 44-byte header of a
// 16-bit PCM file, float to 16-bit conversion, the chunk walk that lets a
// byte copy keep a WAV's own sample format, and the two whole-file writers
// (a decoded download as WAV, and the kept ranges of a recording).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "audio/audio_source.h"
#include "audio/input_file.h"
#include "audio/output_file.h"
#include "core/error.h"
#include "core/frame_range.h"

namespace sonivera {

struct Mp3Index;

namespace wav_messages {
inline constexpr std::string_view kTooLarge = "audio is larger than 4 GB, which WAV can't hold";
inline constexpr std::string_view kResultTooLarge = "the result is larger than 4 GB, which WAV can't hold";
inline constexpr std::string_view kNotRiffWave = "not a RIFF/WAVE file (RF64 and others aren't supported yet)";
inline constexpr std::string_view kNoData = "no data chunk";
inline constexpr std::string_view kDataBeforeFmt = "data chunk before fmt chunk";
inline constexpr std::string_view kBadBlockAlign = "invalid block alignment";
inline constexpr std::string_view kFmtTooShort = "fmt chunk too short to hold a block alignment";
// What File::read_exact says, also when a chunk's size runs past the file.
inline constexpr std::string_view kEndOfFile = "unexpected end of file";
inline constexpr std::string_view kChunkPastEnd = "a chunk before the data runs past the end of the file";
inline constexpr std::string_view kNothingToKeep = "nothing to keep";
inline constexpr std::string_view kWriting = "writing WAV";
}  // namespace wav_messages

// The head of every RIFF/WAVE file the engine writes: "RIFF", `riff_size`,
// "WAVE", a fmt chunk holding `fmt` (with a pad byte when odd), "data",
// `data_size`. The sizes are the caller's, who knows what they must fit.
std::vector<uint8_t> riff_wave_head(std::span<const uint8_t> fmt, uint32_t riff_size, uint32_t data_size);
// The RIFF size of that head with `data_bytes` of data and their pad byte;
// saturates.
uint64_t riff_size_for(uint64_t fmt_len, uint64_t data_bytes);

// The 44-byte header of a 16-bit PCM WAV holding `data_bytes` bytes of
// samples; fails when the sizes don't fit in 32 bits.
Result<std::vector<uint8_t>> wav_header(uint16_t channels, uint32_t sample_rate, uint64_t data_bytes);
// Writes that header, or nothing when it fails.
Status write_wav_header(ByteSink& writer, uint16_t channels, uint32_t sample_rate, uint64_t data_bytes);

// Appends each sample as a signed 16-bit little-endian integer: ×32768,
// rounded half away from zero, limited to the 16-bit range; NaN gives 0.
void pcm16_bytes(std::span<const float> samples, std::vector<uint8_t>& out);

// What the chunk walk finds in an existing WAV file.
struct WavLayout {
  std::vector<uint8_t> fmt;  // the last fmt chunk before the data, as stored
  uint64_t data_offset = 0;  // file offset of the data chunk's first byte
  uint64_t data_len = 0;     // declared data length, cut to what the file holds
  uint64_t block_align = 0;  // bytes per block, never 0

  bool operator==(const WavLayout&) const = default;
};

// Walks the chunks of an open file.
Result<WavLayout> read_wav_layout(File& file);

// How many bytes from the start of a file the decoding library may be given,
// found by our own walk before the library reads a byte: the library sizes
// allocations by what chunks declare (a 472-byte file whose LIST entry
// declares 2 GB made it allocate 2 GB). In a RIFF/WAVE, RF64 or BW64 file
// every chunk before the data must lie inside the file (kChunkPastEnd
// otherwise); the data chunk may run past the end (a recording cut short);
// the bytes end before a later chunk that does not fit. Any other file is
// given whole (`file_len`).
Result<uint64_t> wav_decodable_length(File& file, uint64_t file_len);

// True when every block of the data is one sample frame (PCM, float, A-law,
// µ-law), so that frame ranges can be copied as bytes; false for compressed
// data such as ADPCM, whose blocks each hold many frames.
bool blocks_are_frames(const WavLayout& layout);

// Decodes the whole file `source` into a 16-bit WAV at `output`, written as
// the output with the extension "wav.part" and renamed when complete; that
// temporary file is left behind on failure, and removed when `cancel` stops
// the work (Error::cancelled()).
Status convert_to_wav(const std::filesystem::path& source, const std::filesystem::path& output,
                      const ProgressFn& progress, const CancelCheck& cancel = {});

// Writes the `ranges` of the recording `source`, in the order given, as one
// WAV file at `output` (through the temporary "wav.part" file, deleted on
// failure). A WAV recording keeps its own sample format by byte copy; an
// MP3 (given with its frame index `mp3`, or null) or any other file is
// decoded and written as 16-bit. Progress is the share of the kept frames
// written; a cancel check that says stop ends it with Error::cancelled().
Status write_kept_wav(const std::filesystem::path& source, std::shared_ptr<const Mp3Index> mp3,
                      std::span<const FrameRange> ranges, const std::filesystem::path& output,
                      const ProgressFn& progress, const CancelCheck& cancel = {});

}  // namespace sonivera
