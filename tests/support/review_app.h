// An App with one or more recordings of a folder on disk open, the first
// current, for the tests of the review, audition and title actions: its
// analysis made ready by hand (a length, a rate and levels) or by the real
// analysis of a WAV, its cut-list entry given, the player on a null device.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/state.h"
#include "audio/scan.h"
#include "core/cutlist.h"
#include "core/file_stamp.h"
#include "support/env_var.h"
#include "support/temp_dir.h"
#include "platform/audio_output/null_output.h"
#include "support/test_app.h"
#include "ui/test_host.h"

namespace sonivera::testing {

inline Split split_at(uint64_t at, SplitState state) {
  Split split;
  split.at = at;
  split.state = state;
  return split;
}
inline Split suggested(uint64_t at) { return split_at(at, SplitState::Suggested); }
inline Split confirmed(uint64_t at) { return split_at(at, SplitState::Confirmed); }

inline RecordingEdit edit_with(std::vector<Split> splits, std::vector<Silence> silences = {}) {
  RecordingEdit edit;
  edit.status = RecordingStatus::InProgress;
  edit.detected = true;
  edit.silences_detected = true;
  edit.splits = std::move(splits);
  edit.silences = std::move(silences);
  return edit;
}

struct ReviewApp : ::testing::Test {
  TempDir config;
  EnvVar roaming{"XDG_CONFIG_HOME", config.path().c_str()};
  TempDir folder = TempDir::in_memory();  // some tests save hundreds of times
  ui::TestHost host;
  // Driven by hand (pump), mono at 48 kHz: a recording at that rate is
  // heard frame for frame.
  std::shared_ptr<platform::NullOutput> output = platform::NullOutput::create(hand_pumped());
  App app = App::create(null_output_workers(no_scans(), output));

  static platform::NullOutputOptions hand_pumped() {
    platform::NullOutputOptions device;
    device.ranges = {{1, 48000, 48000, platform::SampleFormat::F32}};
    device.default_config = platform::OutputConfig{1, 48000, platform::SampleFormat::F32};
    device.paced = false;
    return device;
  }

  std::filesystem::path path(const std::string& name = "take.wav") const { return folder / name; }

  // `names` open with the first current, nothing on disk yet; the current
  // one gets `edit` (none: no entry).
  void open(const std::vector<std::string>& names, std::optional<RecordingEdit> edit) {
    ASSERT_TRUE(open_for_test(app, folder.path(), names));
    if (edit) app.cutlist.update([&](Cutlist& c) { c.recordings[names.front()] = *edit; });
  }
  void open(std::optional<RecordingEdit> edit) { open({"take.wav"}, std::move(edit)); }

  // The current recording's analysis, ready.
  void ready(uint64_t frames, uint32_t rate, std::vector<float> levels = {}, uint64_t hop = 1) {
    Scan scan;
    scan.info.frames = frames;
    scan.info.sample_rate = rate;
    scan.loudness = {.hop = hop, .levels = std::move(levels)};
    ready(std::move(scan));
  }
  void ready(Scan scan) {
    app.scans.update([&](auto& scans) {
      scans[*current_path(app)] = scan_state::Ready{std::make_shared<const Scan>(std::move(scan))};
    });
  }

  const RecordingEdit& edit(const std::string& name = "take.wav") const {
    return app.cutlist.peek().recordings.at(name);
  }
  std::vector<uint64_t> positions() const {
    std::vector<uint64_t> at;
    for (const Split& s : edit().splits) at.push_back(s.at);
    return at;
  }
  size_t undo_steps(const std::string& name = "take.wav") const {
    const auto& histories = app.histories.peek();
    const auto found = histories.find(name);
    return found == histories.end() ? 0 : found->second.undo_steps.size();
  }

  bool written() const { return std::filesystem::exists(folder / kCutlistFileName); }
  // The file holds the window's cut list, nothing left unsaved.
  void expect_saved(const std::string& what) const {
    SCOPED_TRACE(what);
    auto on_disk = Cutlist::load(folder.path());
    ASSERT_TRUE(on_disk) << on_disk.error().text();
    EXPECT_TRUE(written());
    EXPECT_EQ(*on_disk, app.cutlist.peek());
    EXPECT_FALSE(app.dirty_since.peek());
  }
  // Removes the file, so the next write shows.
  void forget_file() const { std::filesystem::remove(folder / kCutlistFileName); }
};

}  // namespace sonivera::testing
