// MP3 encoding of a frame range of a source with LAME, streamed into a byte
// sink as a complete stream that begins with LAME's Xing/Info tag frame,
// patched in after the last frame. Memory stays flat however long the
// track. Used for exported tracks and the A/B excerpt.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audio/audio_source.h"
#include "audio/output_file.h"
#include "core/error.h"
#include "core/export_settings.h"

namespace sonivera {

// Encodes the frames [start, end) of `source` with an Mp3Vbr or Mp3Cbr
// profile into `sink` from its current position (an ID3 tag may come
// before). Sources of more than two channels give their first two. On
// failure the sink holds a partial stream, which the caller discards.
Status encode_mp3(const Profile& profile, AudioSource& source, uint64_t start, uint64_t end, ByteSink& sink);

// The MP3 sample rate for an input rate: the rate itself when MPEG has it,
// else 44100 for multiples of 44100 and 48000 for everything else.
uint32_t mp3_output_rate(uint32_t input_rate);

// A requested constant bit rate raised to the next rate LAME is given.
int mp3_cbr_kbps(uint16_t kbps);

// The texts of LAME's set-up and encoding return codes.
std::string mp3_setup_error_text(int code);
std::string mp3_encode_error_text(int code);

}  // namespace sonivera
