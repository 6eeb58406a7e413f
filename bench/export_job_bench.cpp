// Plans and runs one recording's export job, for timing against ffmpeg
// from bench/export_job_bench.sh:
//   export_job_bench scan SOURCE                    fills the analysis caches
//   export_job_bench plan SOURCE TRACKS             times plan_export_job
//   export_job_bench run mp3|flac|original|video SOURCE TRACKS
// The recording is cut into TRACKS tracks of equal length, named by the
// default template into the folder beside it. The scan comes from its
// cache, so a run times the job alone: the tracks written through the
// audio engine, or the clips through the ffmpeg runner (ffmpeg from the
// tools folder of XDG_DATA_HOME).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/exporting.h"
#include "audio/analysis_cache.h"

namespace {

using namespace sonivera;
using Clock = std::chrono::steady_clock;

int fail(const std::string& message) {
  std::fprintf(stderr, "export_job_bench: %s\n", message.c_str());
  return 1;
}

double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

RecordingEdit equal_tracks(uint64_t frames, uint64_t tracks) {
  RecordingEdit edit;
  for (uint64_t i = 1; i < tracks; ++i) {
    Split split;
    split.at = frames / tracks * i;
    split.state = SplitState::Confirmed;
    edit.splits.push_back(split);
  }
  return edit;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const int want_args = mode == "scan" ? 3 : mode == "plan" ? 4 : 5;
  if (argc != want_args) {
    std::fprintf(stderr,
                 "usage: export_job_bench scan SOURCE | plan SOURCE TRACKS | run mp3|flac|original|video SOURCE "
                 "TRACKS\n");
    return 2;
  }
  const std::filesystem::path source = mode == "run" ? argv[3] : argv[2];
  auto scanned = scan_cached(source, {});
  if (!scanned) return fail(scanned.error().text());
  const auto scan = std::make_shared<const Scan>(std::move(*scanned));
  if (mode == "scan") return 0;

  const uint64_t tracks = std::strtoull(argv[argc - 1], nullptr, 10);
  const RecordingEdit edit = equal_tracks(scan->info.frames, tracks);
  ExportSettings settings;
  if (mode == "plan") {
    constexpr int kPlans = 10'000;
    const auto t0 = Clock::now();
    size_t planned = 0;
    for (int i = 0; i < kPlans; ++i)
      planned += std::get<ExportJob>(plan_export_job(source, scan, &edit, settings, nullptr, 0)).tracks.size();
    std::printf("%.2f us per plan of %zu tracks\n", since(t0) / kPlans * 1e6, planned / kPlans);
    return 0;
  }

  const std::string profile = argv[2];
  if (profile == "mp3") {
    settings.profile = Profile::mp3_vbr(2);
  } else if (profile == "flac") {
    settings.profile = Profile::flac();
  } else if (profile == "original" || profile == "video") {
    settings.profile = Profile::original();
  } else {
    return fail("unknown profile " + profile);
  }
  auto planned = plan_export_job(source, scan, &edit, settings, nullptr, 0);
  if (!std::holds_alternative<ExportJob>(planned)) return fail("nothing to export");
  ExportJob& job = std::get<ExportJob>(planned);
  if (job.video != (profile == "video")) return fail("a video is exported with the profile video, and only a video");
  if (!job.video && job.profile != settings.profile) return fail("the source cannot be exported as " + profile);

  auto [sender, receiver] = make_channel<ExportMsg>();
  const std::atomic<uint64_t> generation{0};
  const auto t0 = Clock::now();
  run_export_job(std::move(job), generation, sender);
  const double secs = since(t0);
  std::optional<ExportState> last;
  while (auto msg = receiver.try_recv())
    if (auto* state = std::get_if<export_msg::State>(&*msg)) last = state->state;
  if (!last || !std::holds_alternative<export_state::Done>(*last))
    return fail(last && std::holds_alternative<export_state::Failed>(*last)
                    ? std::get<export_state::Failed>(*last).message
                    : "the export did not finish");
  std::printf("%s: %llu files in %.2f s\n", profile.c_str(),
              static_cast<unsigned long long>(std::get<export_state::Done>(*last).count), secs);
  return 0;
}
