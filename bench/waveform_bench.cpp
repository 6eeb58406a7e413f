// The waveform views' cost on a three-hour stereo recording: one render of
// the overview and the detail view (both column queries and both path
// texts) against the 16 ms frame budget, and, with the editor mounted and
// playing, what the runtime sends the page per 16 ms tick.
//
//   waveform_bench        prints "render_ms span ratio" lines, then "tick bytes touched"
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/root.h"
#include "app/state.h"
#include "app/views/editor/editor.h"
#include "app/views/wave.h"
#include "audio/open_source.h"
#include "audio/peaks.h"
#include "audio/scan.h"
#include "core/json_reader.h"
#include "platform/audio_output/null_output.h"
#include "ui/test_host.h"

namespace sonivera {
namespace {

constexpr uint32_t kRate = 44100;
// 3 * 3600 * 44100 = 476,280,000 frames.
constexpr uint64_t kFrames = 3ull * 3600 * kRate;

// Samples are made and pushed in blocks of 65,536 frames, so the buffer here never holds more than
// 131,072 floats. The noise starts from a fixed seed, which gives every run the same peaks to
// draw.
std::shared_ptr<const Scan> three_hours() {
  ScanAccumulator acc(2, level_hop(kRate));
  std::vector<float> chunk;
  const uint64_t block = 1 << 16;
  uint32_t noise = 1;
  for (uint64_t at = 0; at < kFrames; at += block) {
    chunk.clear();
    // The last block is short: 7,267 full blocks leave 29,888 frames.
    for (uint64_t i = at; i < std::min(kFrames, at + block); ++i) {
      noise = noise * 1664525u + 1013904223u;  // cheap noise under a slow swell
      const float swell = 0.5f + 0.4f * static_cast<float>(std::sin(static_cast<double>(i) / kRate * 0.05));
      // The shift leaves 24 bits, which a float holds exactly, so the quotient lies in [0, 1).
      // With the swell between 0.1 and 0.9, v stays within 0.45 of zero.
      const float v = swell * (static_cast<float>(noise >> 8) / 16777216.0f - 0.5f);
      chunk.push_back(v);
      // Samples are interleaved, and the second channel mirrors the first.
      chunk.push_back(-v);
    }
    acc.push(chunk);
  }
  auto scan = std::make_shared<Scan>();
  std::tie(scan->peaks, scan->loudness) = std::move(acc).finish();
  // Two channels of two bytes make 4 bytes a frame, plus 44 for a WAV header; 44100 * 16 * 2 bits
  // a second gives the 1411 kbit/s.
  scan->info = {.codec = "PCM 16-bit", .sample_rate = kRate, .channels = 2, .frames = kFrames,
                .bytes = kFrames * 4 + 44, .bitrate = bitrate::Pcm{16, 1411}};
  return scan;
}

// Mean milliseconds for one overview plus one detail view. The detail starts at the middle, so a
// span beyond 5,400 s would run past the last frame.
double render_ms(const Scan& scan, double span) {
  const uint64_t start = kFrames / 2;
  const uint64_t end = start + static_cast<uint64_t>(span * kRate);
  const int runs = 200;
  size_t sink = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < runs; ++i) {
    // Summing the sizes, and testing the sum after the clock stops, keeps the compiler from
    // discarding the work being timed.
    sink += wave_path(peak_columns(scan.peaks, 0, kFrames, kWaveColumns)).size();
    sink += wave_path(peak_columns(scan.peaks, start, end, kWaveColumns)).size();
  }
  const auto t1 = std::chrono::steady_clock::now();
  if (sink == 0) std::puts("");
  return std::chrono::duration<double, std::milli>(t1 - t0).count() / runs;
}

struct Mounted {
  App app;
  Signal<Pane> pane;
  // Always equal, so comparing old and new props never reports a change.
  bool operator==(const Mounted&) const { return true; }
};

// Both contexts are provided before the Editor component is created, since it gets nothing through
// props.
ui::Node EditorOnApp(const Mounted& m) {
  ui::provide_context(m.app);
  ui::provide_context(m.pane);
  return ui::component(Editor);
}

void ticks(std::shared_ptr<const Scan> scan) {
  ui::TestHost host;
  auto output = platform::NullOutput::create();
  AppWorkers workers;
  workers.player = [output] { return Player::create({open_source, output->host_factory()}); };
  workers.scanner = [] {
    // Both scanner jobs just fail; the finished scan is put straight into app.scans below.
    return Scanner(ScanWork{[](const std::filesystem::path&, const ProgressFn&) -> Result<Scan> { return Error("none"); },
                            [](const std::filesystem::path&, const Scan&, const ProgressFn&) -> Result<LoudnessMap> {
                              return Error("none");
                            }});
  };
  App app = App::create(workers);
  const std::filesystem::path path = "/bench/three hours.wav";
  app.files.set({path});
  app.selected.set(0);
  app.scans.set({{path, scan_state::Ready{scan}}});
  app.view.set({kFrames / 2, 20});
  app.playhead.set(kFrames / 2);
  host.mount(ui::component(EditorOnApp, Mounted{app, Signal<Pane>(Pane::Tracks)}));
  app.playing.set(true);
  // Settling here keeps the messages of mounting and of starting playback out of the per-tick
  // count.
  host.settle();

  const auto heads = host.find_all(".playhead");
  const std::set<uint32_t> playheads(heads.begin(), heads.end());
  const uint32_t time = host.find(".transport .time");
  const auto paths = host.find_all("svg.wave path");

  const int count = 60;
  size_t bytes = 0;
  std::set<std::string> touched;
  for (int i = 0; i < count; ++i) {
    const size_t before = host.messages().size();
    // 44100 * 16 / 1000 truncates to 705 frames, so 60 ticks advance the playhead by 42,300
    // frames, just under a second.
    app.playhead.set(app.playhead.peek() + kRate * 16 / 1000);  // what the tick writes while playing
    host.settle();
    for (size_t m = before; m < host.messages().size(); ++m) {
      const std::string& message = host.messages()[m];
      // Counted before parsing, so messages without an ops list still add to the total.
      bytes += message.size();
      auto parsed = json::parse(message);
      const json::Value* ops = parsed ? parsed->find("ops") : nullptr;
      if (!ops || !ops->is_array()) continue;
      for (const auto& op : ops->as_array()) {
        const auto* id = op.is_object() ? op.find("id") : nullptr;
        if (!id || !id->is_number()) continue;
        const auto node = static_cast<uint32_t>(id->as_number().as_double());
        std::string what = "other";
        if (playheads.count(node)) what = "playhead";
        else if (host.contains(time, node)) what = "transport time";
        // Tested last so that a wave path overrides any earlier label; its capitals make a redrawn
        // waveform stand out in the output.
        for (uint32_t p : paths)
          if (p == node) what = "WAVE PATH";
        touched.insert(what);
      }
    }
  }
  std::string list;
  for (const auto& t : touched) list += (list.empty() ? "" : ", ") + t;
  std::printf("tick: %.0f bytes per 16 ms tick, touching: %s\n", static_cast<double>(bytes) / count, list.c_str());
}

}  // namespace
}  // namespace sonivera

int main() {
  using namespace sonivera;
  const auto scan = three_hours();
  // At 20 s the detail view covers 882,000 frames, at 600 s 26,460,000.
  for (double span : {20.0, 600.0}) {
    const double ms = render_ms(*scan, span);
    std::printf("render: overview + detail at a %.0f s span: %.3f ms, %.3f of the 16 ms frame\n", span, ms, ms / 16);
  }
  ticks(scan);
}
