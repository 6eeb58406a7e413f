// MP3 encoding of a frame range of a source with LAME, into a complete
// stream in memory that begins with LAME's Xing/Info tag frame, filled in
// after the last frame. Used for exported tracks and the A/B excerpt.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audio/audio_source.h"
#include "core/error.h"
#include "core/export_settings.h"

namespace sonivera {

// Encodes the frames [start, end) of `source` with an Mp3Vbr or Mp3Cbr
// profile. Sources of more than two channels give their first two.
Result<std::vector<uint8_t>> encode_mp3(const Profile& profile, AudioSource& source, uint64_t start, uint64_t end);

// The MP3 sample rate for an input rate: the rate itself when MPEG has it,
// else 44100 for multiples of 44100 and 48000 for everything else.
uint32_t mp3_output_rate(uint32_t input_rate);

// A requested constant bit rate raised to the next rate LAME is given.
int mp3_cbr_kbps(uint16_t kbps);

// The texts of LAME's set-up and encoding return codes.
std::string mp3_setup_error_text(int code);
std::string mp3_encode_error_text(int code);

}  // namespace sonivera
