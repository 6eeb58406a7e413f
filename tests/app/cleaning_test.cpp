#include "app/cleaning.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/command.h"
#include "support/permission_override.h"
#include "support/temp_dir.h"
#include "support/wav_fixture.h"

namespace sonivera {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The folder's entries by name, in order.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(CleanedName, TakesTheFirstNameWhereNothingIsYet) {
  struct Case {
    const char* recording;
    std::vector<std::string> present;  // files (or, with "->", dangling links) already there
    const char* copy;
  };
  const std::vector<Case> cases = {
      {"Interview.mp3", {}, "Interview (cleaned).wav"},
      {"Interview.mp3", {"Interview (cleaned).wav"}, "Interview (cleaned 2).wav"},
      {"Interview.mp3", {"Interview (cleaned).wav", "Interview (cleaned 2).wav"}, "Interview (cleaned 3).wav"},
      {"Interview.mp3", {"Interview (cleaned 2).wav"}, "Interview (cleaned).wav"},
      {"Interview.mp3", {"Interview (cleaned).wav->gone"}, "Interview (cleaned 2).wav"},
      {"Interview.mp3", {"Interview (cleaned).mp4"}, "Interview (cleaned).wav"},
      {"Gig.MOV", {"Gig (cleaned).wav"}, "Gig (cleaned).mp4"},
      {"Gig.m4v", {"Gig (cleaned).mp4"}, "Gig (cleaned 2).mp4"},
      {"live.take.wav", {}, "live.take (cleaned).wav"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    for (const std::string& name : c.present) {
      if (const size_t arrow = name.find("->"); arrow != std::string::npos) {
        fs::create_symlink(dir / name.substr(arrow + 2), dir / name.substr(0, arrow));
      } else {
        testing::write_text(dir / name, "taken");
      }
    }
    EXPECT_EQ(cleaned_name(dir / c.recording), dir / c.copy) << c.recording << " with " << c.present.size();
  }
}

TEST(WriteCleanedCopy, AWavCopyHoldsExactlyTheKeptFramesAndNothingIsLeftBeside) {
  TempDir dir;
  const fs::path source = testing::tone_wav(dir / "take.wav", 1.0, 2, 8000);
  const std::vector<FrameRange> keep = {{100, 2100}, {5000, 8000}};
  std::vector<float> progress;
  auto copy = write_cleaned_copy(source, Scan{}, keep, dir / "take (cleaned).wav", std::nullopt,
                                 [&](float f) { progress.push_back(f); });
  ASSERT_TRUE(copy) << copy.error().text();
  EXPECT_EQ(*copy, (CleanedCopy{dir / "take (cleaned).wav", 0}));
  const auto original = testing::ffmpeg_decode_f32(source.string());
  const auto written = testing::ffmpeg_decode_f32(copy->path.string());
  ASSERT_TRUE(original && written);
  EXPECT_EQ(*written, testing::kept_samples(*original, keep, 2));
  ASSERT_FALSE(progress.empty());
  EXPECT_FLOAT_EQ(progress.back(), 1.0f);
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"take (cleaned).wav", "take.wav"}));
}

TEST(WriteCleanedCopy, ANameTakenWhileTheCopyWasWrittenIsNeverReplaced) {
  TempDir dir;
  const fs::path source = testing::tone_wav(dir / "take.wav", 0.5, 1, 8000);
  // The window's Apply cuts chose the same name and finished first.
  const fs::path chosen = cleaned_name(source);
  testing::write_text(chosen, "the other copy");
  auto copy = write_cleaned_copy(source, Scan{}, std::vector<FrameRange>{{0, 1000}}, chosen, std::nullopt, {});
  ASSERT_TRUE(copy) << copy.error().text();
  EXPECT_EQ(copy->path, dir / "take (cleaned 2).wav");
  EXPECT_EQ(testing::read_text(chosen), "the other copy");
  const auto written = testing::ffmpeg_decode_f32(copy->path.string());
  ASSERT_TRUE(written);
  EXPECT_EQ(written->size(), 1000u);
}

TEST(WriteCleanedCopy, AFailureLeavesNoFileBehind) {
  TempDir dir;
  testing::write_text(dir / "take.wav", "not a wav");
  auto copy = write_cleaned_copy(dir / "take.wav", Scan{}, std::vector<FrameRange>{{0, 1000}},
                                 dir / "take (cleaned).wav", std::nullopt, {});
  ASSERT_FALSE(copy);
  EXPECT_FALSE(copy.error().text().empty());
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"take.wav"}));

  const fs::path locked = dir / "locked";
  fs::create_directories(locked);
  const fs::path source = testing::tone_wav(locked / "take.wav", 0.5, 1, 8000);
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  auto refused = [&] {
    testing::NoPermissionOverride as_a_user;
    return write_cleaned_copy(source, Scan{}, std::vector<FrameRange>{{0, 1000}}, cleaned_name(source),
                              std::nullopt, {});
  }();
  fs::permissions(locked, fs::perms::owner_all);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(),
            "Could not create a folder in " + locked.string() + ": Permission denied (os error 13)");
}

}  // namespace
}  // namespace sonivera
