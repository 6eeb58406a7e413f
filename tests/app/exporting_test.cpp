#include "app/exporting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/state.h"
#include "support/test_app.h"
#include "ui/test_host.h"

namespace sonivera {
namespace {

using namespace std::chrono_literals;

TEST(ExportWorker, TheAppsWorkerTakesJobsAndAnswersNothing) {
  ui::TestHost host;
  App app = App::create(testing::null_output_workers(testing::no_scans()));
  auto scan = std::make_shared<const Scan>();
  ExportJob job;
  job.file_name = "take.wav";
  job.scan = scan;
  ASSERT_TRUE(app.export_worker.peek().jobs.send(std::move(job)));
  // The worker owns the job once it took it; dropping it releases the scan.
  auto until = std::chrono::steady_clock::now() + 10s;
  while (scan.use_count() > 1 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(scan.use_count(), 1);
  EXPECT_FALSE(app.export_worker.peek().messages->try_recv());
  EXPECT_FALSE(app.export_worker.peek().messages->closed()) << "the thread still listens";
}

TEST(ExportState, TheFirstFiveStatesAreBusy) {
  using namespace export_state;
  const std::pair<ExportState, bool> cases[] = {
      {Queued{}, true},
      {Measuring{}, true},
      {LearningNoise{}, true},
      {InstallingFfmpeg{0.5f}, true},
      {Exporting{1, 3, 0.2f}, true},
      {Done{"/out", 3}, false},
      {Failed{"every track is left out"}, false},
      {Cancelled{}, false},
  };
  for (const auto& [state, busy] : cases) EXPECT_EQ(is_busy(state), busy) << state.index();
}

}  // namespace
}  // namespace sonivera
