// The real audio output: the default output device of PortAudio (ALSA or
// JACK underneath). The libraries' start-up chatter on standard error is
// silenced, so that only the program's own lines reach it.
#pragma once

#include <memory>

#include "platform/audio_output/audio_output.h"

namespace platform {

// Connects to PortAudio only when a device is asked for; devices and streams
// keep the library initialised for as long as they live.
std::unique_ptr<AudioHost> portaudio_host();

}  // namespace platform
