// Owning handles for the decoding library's objects, its error text as our
// Error, and keeping it quiet on standard error. Internal to the audio
// engine: only its .cpp files include this.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <memory>
#include <string>

#include "core/error.h"

namespace sonivera::ffmpeg {

struct FormatCloser {
  void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct IoCloser {
  void operator()(AVIOContext* io) const;
};
struct CodecCloser {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketFreer {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFreer {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct BufferUnref {
  void operator()(AVBufferRef* b) const { av_buffer_unref(&b); }
};

using Format = std::unique_ptr<AVFormatContext, FormatCloser>;
using Io = std::unique_ptr<AVIOContext, IoCloser>;
using Codec = std::unique_ptr<AVCodecContext, CodecCloser>;
using Packet = std::unique_ptr<AVPacket, PacketFreer>;
using Frame = std::unique_ptr<AVFrame, FrameFreer>;
using Buffer = std::unique_ptr<AVBufferRef, BufferUnref>;

// The library's text for an error code.
Error error(int code);

// Nothing but our own lines may reach standard error; call before any use.
void quiet();

// The names of every audio decoder, separated by commas: the only decoders
// the library may open while it probes a file (a video's decoder would size
// frames by what the file declares, for pictures nothing here shows).
const std::string& audio_decoders();

}  // namespace sonivera::ffmpeg
