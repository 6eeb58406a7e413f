/*
 * Drives the background scanner with a fake analysis that can be held at a chosen path, and at the
 * end with the real analysis and caches. Most queue tests hold the worker inside one job, change
 * the queue, release the job and compare the events as short texts, which makes the order
 * independent of timing. The fake's mutex and condition variable connect the test thread with the
 * worker: a path is held before it is requested, awaited, and then released. Two further tests
 * drop the scanner and watch through weak pointers for its worker to end.
 */
#include "audio/scanner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/cache_env.h"
#include "support/temp_dir.h"
#include "support/wav_fixture.h"

namespace sonivera {
namespace {

using namespace std::chrono_literals;
using Path = std::filesystem::path;

// Analysis stand-in: scans whose path is in `held` wait until released;
// "bad" paths fail; "noloud" paths fail their measurement. A path reports
// progress only on its first scan, as a cache hit would on later ones.
struct FakeWork {
  // Guards the three containers below, which the test thread and the worker both use.
  std::mutex mutex;
  // Signals changes to `held` and to `running` alike. The two kinds of waiter share it, so it is
  // notified with notify_all.
  std::condition_variable changed;
  std::set<Path> held;
  std::set<Path> running;
  std::map<Path, int> scans;

  // Must come before the request, since a job that has already passed its wait is no longer
  // stopped. It notifies nobody: adding a path cannot let a waiter go on.
  void hold(const Path& p) {
    std::lock_guard lock(mutex);
    held.insert(p);
  }
  // Notifies under the lock: once it is released the worker may finish and
  // free this object, so nothing here touches it afterwards.
  void release(const Path& p) {
    std::lock_guard lock(mutex);
    held.erase(p);
    changed.notify_all();
  }
  // Waits until the worker is inside the work for `p`.
  void wait_running(const Path& p) {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return running.count(p) > 0; })) << p;
  }
  // Announces `p` as running and then blocks while it is held; the wait gives up the lock, so
  // release can take it. A path that is not held leaves `running` again at once, which makes
  // wait_running dependable only for held ones.
  void enter(const Path& p) {
    std::unique_lock lock(mutex);
    running.insert(p);
    changed.notify_all();
    changed.wait(lock, [&] { return held.count(p) == 0; });
    running.erase(p);
  }

  Result<Scan> scan(const Path& p, const ProgressFn& progress) {
    enter(p);
    int n;
    {
      // The lock covers just the count, so the progress callback below runs without it.
      std::lock_guard lock(mutex);
      n = ++scans[p];
    }
    // The context goes in front of the cause, giving "opening /m/bad.wav: cannot decode" in the
    // event.
    if (p.filename() == "bad.wav") return Error("cannot decode").context("opening " + p.string());
    if (n == 1) {
      progress(0.02f);
      progress(0.5f);
    }
    Scan s;
    s.info.frames = 100;
    return s;
  }
  Result<LoudnessMap> loudness(const Path& p, const Scan&, const ProgressFn&) {
    // The prefix makes a key of its own, such as "loudness/m/a.wav", so a measurement can be held
    // while the scan of the same path runs through.
    enter("loudness" + p.string());
    if (p.filename() == "noloud.wav") return Error("meter broke");
    return LoudnessMap{4410, {1.0f}, {0.5f}};
  }

  // The functions keep a plain pointer to this object, which must outlive their use. The tests
  // that drop a scanner and wait for its worker capture a shared pointer instead.
  ScanWork work() {
    return ScanWork{[this](const Path& p, const ProgressFn& f) { return scan(p, f); },
                    [this](const Path& p, const Scan& s, const ProgressFn& f) { return loudness(p, s, f); }};
  }
};

// Events as short texts: "started a", "progress a 0.5", "scanned a", ...
std::string describe(const ScanEvent& e) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        std::string name = v.path.filename().string();
        if constexpr (std::is_same_v<T, scan_event::Started>) return "started " + name;
        // to_string rounds to six decimals and the first four characters are kept: 0.5 becomes
        // "0.50".
        if constexpr (std::is_same_v<T, scan_event::Progress>) return "progress " + name + " " + std::to_string(v.fraction).substr(0, 4);
        if constexpr (std::is_same_v<T, scan_event::Scanned>) return "scanned " + name;
        if constexpr (std::is_same_v<T, scan_event::Failed>) return "failed " + name + ": " + v.message;
        if constexpr (std::is_same_v<T, scan_event::Loudness>) return "loudness " + name;
      },
      e);
}

// The next `n` events, waiting up to 10 s for them.
std::vector<std::string> take(Scanner& s, size_t n) {
  std::vector<std::string> out;
  // After the deadline the list is returned short, so a missing event shows up as a failed
  // comparison and not as a test that hangs.
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (out.size() < n && std::chrono::steady_clock::now() < deadline) {
    if (auto e = s.try_recv()) {
      out.push_back(describe(*e));
    } else {
      std::this_thread::sleep_for(1ms);
    }
  }
  return out;
}

// Waits a moment and returns what arrived; for checking that nothing does.
std::vector<std::string> take_rest(Scanner& s) {
  std::this_thread::sleep_for(100ms);
  std::vector<std::string> out;
  while (auto e = s.try_recv()) out.push_back(describe(*e));
  return out;
}

// The next `n` events other than progress, waiting up to 10 s for them.
std::vector<std::string> take_results(Scanner& s, size_t n) {
  std::vector<std::string> out;
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (out.size() < n && std::chrono::steady_clock::now() < deadline) {
    if (auto e = s.try_recv()) {
      // Progress events are taken from the scanner but not counted, so `n` covers results alone.
      if (!std::holds_alternative<scan_event::Progress>(*e)) out.push_back(describe(*e));
    } else {
      std::this_thread::sleep_for(1ms);
    }
  }
  return out;
}

TEST(Scanner, EventsOfOneRecordingComeInOrder) {
  FakeWork fake;
  Scanner scanner(fake.work());
  // try_recv returns empty at once when nothing has been requested.
  EXPECT_FALSE(scanner.try_recv().has_value());
  scanner.request_scan("/music/a.wav");
  EXPECT_EQ(take(scanner, 5), (std::vector<std::string>{"started a.wav", "progress a.wav 0.02", "progress a.wav 0.50",
                                                        "scanned a.wav", "loudness a.wav"}));
  EXPECT_TRUE(take_rest(scanner).empty());
}

TEST(Scanner, ServesTheFrontOfTheQueueFirstWithoutDuplicatesAndMeasuresAfterAllScans) {
  FakeWork fake;
  fake.hold("/m/hold.wav");
  Scanner scanner(fake.work());
  scanner.set_scan_queue({"/m/hold.wav", "/m/a.wav", "/m/b.wav", "/m/c.wav"});
  // From here the worker is stuck in the first job, so the requests below meet a queue that is
  // known to be a, b, c.
  fake.wait_running("/m/hold.wav");
  // This moves c to the front, giving c, a, b, and the next request gives b, c, a. Measurements
  // later follow the order in which the scans finished.
  scanner.request_scan("/m/c.wav");
  scanner.request_scan("/m//b.wav");  // the same recording spelled otherwise
  fake.release("/m/hold.wav");

  auto events = take_results(scanner, 12);
  EXPECT_EQ(events, (std::vector<std::string>{"started hold.wav", "scanned hold.wav", "started b.wav", "scanned b.wav",
                                              "started c.wav", "scanned c.wav", "started a.wav", "scanned a.wav",
                                              "loudness hold.wav", "loudness b.wav", "loudness c.wav",
                                              "loudness a.wav"}));
  EXPECT_TRUE(take_rest(scanner).empty());
  std::lock_guard lock(fake.mutex);
  // Moving a recording forward must not leave its old entry behind, which would show as a second
  // scan.
  for (const auto& [path, n] : fake.scans) EXPECT_EQ(n, 1) << path;
}

TEST(Scanner, RequestingTheRecordingBeingScannedScansItOnceMore) {
  FakeWork fake;
  fake.hold("/m/a.wav");
  Scanner scanner(fake.work());
  scanner.request_scan("/m/a.wav");
  fake.wait_running("/m/a.wav");
  // The running job has already left the queue, so this request is not merged with it: the file
  // may have changed since that scan began. Each of the two scans is followed by a measurement of
  // its own.
  scanner.request_scan("/m/a.wav");
  fake.release("/m/a.wav");
  // The second scan is answered as from a fresh cache: no progress.
  EXPECT_EQ(take(scanner, 8), (std::vector<std::string>{"started a.wav", "progress a.wav 0.02", "progress a.wav 0.50",
                                                        "scanned a.wav", "started a.wav", "scanned a.wav",
                                                        "loudness a.wav", "loudness a.wav"}));
}

TEST(Scanner, AFailedScanQueuesNoMeasurementAndAFailedMeasurementSendsNothing) {
  FakeWork fake;
  Scanner scanner(fake.work());
  ::testing::internal::CaptureStderr();
  // The capture of stderr is already on at this point, because the worker prints its message from
  // its own thread once it has work.
  scanner.set_scan_queue({"/m/bad.wav", "/m/noloud.wav", "/m/ok.wav"});
  auto events = take_results(scanner, 7);
  auto rest = take_rest(scanner);
  // The measurement of noloud.wav comes before that of ok.wav, so its message has been written by
  // the time the last event arrived.
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(events, (std::vector<std::string>{"started bad.wav", "failed bad.wav: opening /m/bad.wav: cannot decode",
                                              "started noloud.wav", "scanned noloud.wav", "started ok.wav",
                                              "scanned ok.wav", "loudness ok.wav"}));
  EXPECT_TRUE(rest.empty());
  EXPECT_EQ(err, "sonivera: loudness analysis failed for /m/noloud.wav: meter broke\n");
}

TEST(Scanner, NewScanQueueDropsQueuedMeasurementsButFinishesTheRunningOne) {
  FakeWork fake;
  fake.hold("loudness/m/a.wav");
  Scanner scanner(fake.work());
  scanner.set_scan_queue({"/m/a.wav", "/m/b.wav"});
  fake.wait_running("loudness/m/a.wav");  // both scanned, b's measurement queued
  // Replaces the waiting scans and discards b's waiting measurement, so no "loudness b.wav"
  // appears below. The measurement of a.wav is already inside the work and still delivers its
  // result.
  scanner.set_scan_queue({"/m/c.wav"});
  fake.release("loudness/m/a.wav");
  auto events = take_results(scanner, 8);
  EXPECT_EQ(events, (std::vector<std::string>{"started a.wav", "scanned a.wav", "started b.wav", "scanned b.wav",
                                              "loudness a.wav", "started c.wav", "scanned c.wav", "loudness c.wav"}));
  EXPECT_TRUE(take_rest(scanner).empty());
}

TEST(Scanner, RequestedMeasurementGoesFirstAndReplacesItsDuplicate) {
  FakeWork fake;
  fake.hold("/m/hold.wav");
  Scanner scanner(fake.work());
  // An empty scan will do, as the fake measurement does not look at it.
  auto scan = std::make_shared<const Scan>();
  scanner.request_scan("/m/hold.wav");
  fake.wait_running("/m/hold.wav");
  // With the worker held, the three requests give x, then y, x, and then x, y, since "/m/./x.wav"
  // is the same recording and replaces its older entry. The held scan adds its own measurement
  // behind them.
  scanner.request_loudness("/m/x.wav", scan);
  scanner.request_loudness("/m/y.wav", scan);
  scanner.request_loudness("/m/./x.wav", scan);
  fake.release("/m/hold.wav");
  auto events = take_results(scanner, 5);
  EXPECT_EQ(events, (std::vector<std::string>{"started hold.wav", "scanned hold.wav", "loudness x.wav", "loudness y.wav",
                                              "loudness hold.wav"}));
  EXPECT_TRUE(take_rest(scanner).empty());
}

TEST(Scanner, WorkerEndsAfterTheHandleIsDroppedWhileScanning) {
  auto fake = std::make_shared<FakeWork>();
  fake->hold("/m/a.wav");
  std::weak_ptr<FakeWork> alive = fake;
  {
    // The worker's copy of the work keeps `fake` alive until it ends.
    ScanWork work{[fake](const Path& p, const ProgressFn& f) { return fake->scan(p, f); },
                  [fake](const Path& p, const Scan& s, const ProgressFn& f) { return fake->loudness(p, s, f); }};
    Scanner scanner(std::move(work));
    scanner.request_scan("/m/a.wav");
    // The block ends while the worker is still held. The scanner's destructor has to return
    // without waiting for it, because the release comes only afterwards.
    fake->wait_running("/m/a.wav");
  }
  // Once the test gives up its shared pointer, only the worker's copy of the work owns the fake.
  // The raw pointer stays valid for the release because the worker cannot finish before it.
  FakeWork* raw = fake.get();
  fake.reset();
  raw->release("/m/a.wav");
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!alive.expired() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(alive.expired()) << "the worker is still running";
}

TEST(Scanner, AnIdleWorkerEndsWhenItsHandleIsDropped) {
  // Each dropped scanner used to leave its thread waiting for ever.
  std::vector<std::weak_ptr<FakeWork>> alive;
  for (int i = 0; i < 20; ++i) {
    auto fake = std::make_shared<FakeWork>();
    // The weak pointer does not keep the fake alive; it expires when the worker has ended and its
    // work is destroyed.
    alive.push_back(fake);
    ScanWork work{[fake](const Path& p, const ProgressFn& f) { return fake->scan(p, f); },
                  [fake](const Path& p, const Scan& s, const ProgressFn& f) { return fake->loudness(p, s, f); }};
    Scanner scanner(std::move(work));
    Scanner moved = std::move(scanner);  // only the last owner closes it
  }
  // One deadline serves all twenty workers together.
  auto deadline = std::chrono::steady_clock::now() + 10s;
  auto all_ended = [&] {
    return std::all_of(alive.begin(), alive.end(), [](const auto& w) { return w.expired(); });
  };
  while (!all_ended() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(all_ended()) << "an idle worker is still waiting";
}

}  // namespace
}  // namespace sonivera

// The scanner with the real analysis and caches.
namespace sonivera {
namespace {

TEST(ScannerWithCaches, ScansMeasuresAndAnswersFromTheCacheWithoutProgress) {
  testing::TempDir dir;
  // Points the cache at the temporary directory before the scanner starts, so the first scan
  // cannot be answered by an earlier run.
  testing::CacheEnv env(dir / "cache");
  auto wav = testing::tone_wav(dir / "take.wav", 1.0);
  Scanner scanner;
  scanner.request_scan(wav);
  auto first = take(scanner, 1);
  std::vector<std::string> rest;
  // The number of progress events depends on how the file is decoded, so events are read until the
  // measurement arrives. The assertion ends the loop if one fails to come in time.
  while (rest.empty() || rest.back() != "loudness take.wav") {
    auto more = take(scanner, 1);
    ASSERT_EQ(more.size(), 1u) << "no loudness event";
    rest.push_back(more[0]);
  }
  EXPECT_EQ(first, (std::vector<std::string>{"started take.wav"}));
  // At least one progress event, the scan and the measurement.
  ASSERT_GE(rest.size(), 3u);
  EXPECT_TRUE(rest[0].starts_with("progress take.wav 0.02")) << rest[0];
  EXPECT_EQ(rest[rest.size() - 2], "scanned take.wav");

  // The file is unchanged, so scan and measurement both come from the cache. A progress event here
  // would mean that it was decoded again.
  scanner.request_scan(wav);
  EXPECT_EQ(take(scanner, 3), (std::vector<std::string>{"started take.wav", "scanned take.wav", "loudness take.wav"}));
}

}  // namespace
}  // namespace sonivera
