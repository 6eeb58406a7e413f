// The media server feeding the real window's page: a <video> playing and
// seeking an MP4 from its loopback address.
#include <gtest/gtest.h>

#include <string>

#include "core/json_writer.h"
#include "hearthframe/media_server/media_server.h"
#include "support/command.h"
#include "support/loopback_http.h"
#include "support/range_recorder.h"
#include "window_fixture.h"

namespace {

using namespace platform_testing;
using sonivera::testing::RangeRecorder;
using sonivera::testing::url_path;
using sonivera::testing::url_port;

double number(const sonivera::json::Value& answer, const char* key) {
  const auto* v = answer.find(key);
  return v && v->is_number() ? v->as_number().as_double() : -1;
}

TEST_F(WindowTest, AVideoPlaysAndSeeksFromTheLoopbackServer) {
  open();
  const auto mp4 = data / "clip.mp4";
  // A test picture under noise: 12 MB for 10 s, far more than the element
  // buffers ahead (2 % of the file), so the seek has to ask the server for a
  // later range. Each frame is well below that buffer, as in real videos: a
  // file whose frames are each as large as the buffer makes the element ask
  // for its data again and again, and under load its playback then stalls. A key frame every 10 frames lets the seek land near the
  // time asked.
  ASSERT_TRUE(sonivera::testing::run_command(
      {"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=10,noise=alls=30:allf=t+u",
       "-f", "lavfi", "-i", "sine=frequency=440:duration=10", "-c:v", "libx264", "-preset", "ultrafast", "-qp", "30",
       "-g", "10", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", "-movflags", "+faststart", mp4.string()}))
      << "ffmpeg could not make the clip";
  auto url = hearthframe::register_media(mp4.string());
  ASSERT_TRUE(url);
  RangeRecorder recorder(url_port(*url));
  ASSERT_NE(recorder.port(), 0);
  const std::string src = "http://127.0.0.1:" + std::to_string(recorder.port()) + url_path(*url);

  auto playing = eval(
      "const v = document.createElement('video');"
      "v.muted = true;"
      // Streaming, as the preview does, rather than fetching the whole file ahead.
      "v.preload = 'metadata';"
      "document.body.appendChild(v);"
      "window.__video = v;"
      "const failed = new Promise((_, no) => v.addEventListener('error', () => no(new Error('media error ' + "
      "(v.error && v.error.code)))));"
      "window.__when = (name) => Promise.race([new Promise((yes) => v.addEventListener(name, yes, {once: true})), "
      "failed]);"
      "v.src = '" +
      src +
      "';"
      "await __when('loadedmetadata');"
      "const duration = v.duration;"
      "await v.play();"
      "while (v.currentTime < 0.3) await __when('timeupdate');"
      "return {duration, time: v.currentTime, type: v.canPlayType('video/mp4')};");
  ASSERT_TRUE(playing) << playing.error().text();
  EXPECT_NEAR(number(*playing, "duration"), 10.0, 0.1) << sonivera::json::write(*playing);
  EXPECT_GE(number(*playing, "time"), 0.3);
  EXPECT_NE(playing->find("type")->as_string(), "") << "no MP4 decoding in the web view";

  const size_t asked_before_seek = recorder.ranges().size();
  auto seeked = eval(
      "const v = window.__video;"
      "v.pause();"
      "v.currentTime = 7.5;"
      "await __when('seeked');"
      "return {time: v.currentTime};");
  ASSERT_TRUE(seeked) << seeked.error().text();
  EXPECT_NEAR(number(*seeked, "time"), 7.5, 0.1);
  auto ranges = recorder.ranges();
  ASSERT_GT(ranges.size(), asked_before_seek) << "the seek asked for no range";
  EXPECT_NE(ranges[asked_before_seek].rfind("bytes=0-", 0), 0u) << "the seek asked for a later range";
  hearthframe::unregister_media(*url);
}

}  // namespace
