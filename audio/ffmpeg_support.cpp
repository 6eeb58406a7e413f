#include "audio/ffmpeg_support.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <mutex>

namespace sonivera::ffmpeg {

void IoCloser::operator()(AVIOContext* io) const {
  if (io) av_freep(&io->buffer);
  avio_context_free(&io);
}

Error error(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return Error(text);
}

void quiet() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

const std::string& audio_decoders() {
  // Never destroyed: a detached player or scanner thread may still open a
  // file while the process exits and its statics are torn down.
  static const std::string& names = *new std::string([] {
    std::string list;
    void* at = nullptr;
    while (const AVCodec* codec = av_codec_iterate(&at)) {
      if (!av_codec_is_decoder(codec) || codec->type != AVMEDIA_TYPE_AUDIO) continue;
      if (!list.empty()) list += ',';
      list += codec->name;
    }
    return list;
  }());
  return names;
}

}  // namespace sonivera::ffmpeg
