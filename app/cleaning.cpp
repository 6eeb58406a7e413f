#include "app/cleaning.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <string>
#include <system_error>

#include "app/ffmpeg/command_lines.h"
#include "app/tools.h"
#include "audio/mp4_boxes.h"
#include "audio/wav_file.h"
#include "core/recording_files.h"
#include "core/saturate.h"

namespace sonivera {
namespace {

namespace fs = std::filesystem;

bool something_at(const fs::path& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// A folder of this writer's own beside the copy: the engine's and ffmpeg's
// partial files get fixed names from the output's name, so two writers of
// the same cleaned name must not share a folder. Removed with what is left
// in it when dropped.
class StagingFolder {
 public:
  static Result<StagingFolder> create(const fs::path& beside) {
    std::string name = (beside.parent_path() / ".sonivera-cleaning-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) {
      return Error::last_os().context("Could not create a folder in " + path_text(beside.parent_path()));
    }
    return StagingFolder(fs::path(name));
  }
  StagingFolder(StagingFolder&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  StagingFolder& operator=(StagingFolder&&) = delete;
  ~StagingFolder() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }

  const fs::path& path() const { return path_; }

 private:
  explicit StagingFolder(fs::path path) : path_(std::move(path)) {}
  fs::path path_;
};

// Moves `from` to `to` only when nothing is at `to`; false with EEXIST when
// something is. A file system without the no-replace rename (some network
// ones) gets the same rule from a hard link, which never replaces either.
bool move_without_replacing(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

Result<uint64_t> write_video(const fs::path& source, const Scan& scan, std::span<const FrameRange> keep,
                             const fs::path& output, uint8_t crf, const ProgressFn& progress) {
  const uint32_t rate = scan.info.sample_rate;
  auto ffmpeg = ensure_ffmpeg(tools_dir(), [](float) {}, [] { return false; });
  if (!ffmpeg) return std::move(ffmpeg).error();
  const double source_offset = mp4_sound_start_offset(source).value_or(0.0);
  if (auto written = write_cleaned_video(*ffmpeg, source, source_offset, rate, keep, output, crf, progress); !written)
    return std::move(written).error();
  return saturate_cast<uint64_t>(std::round(mp4_sound_start_offset(output).value_or(0.0) * double(rate)));
}

}  // namespace

fs::path cleaned_name(const fs::path& recording) {
  const fs::path folder = recording.parent_path();
  const std::string stem = file_stem_string(recording);
  const std::string extension = is_video_path(recording) ? "mp4" : "wav";
  fs::path candidate = folder / (stem + " (cleaned)." + extension);
  for (uint64_t n = 2; something_at(candidate); ++n) {
    candidate = folder / (stem + " (cleaned " + std::to_string(n) + ")." + extension);
  }
  return candidate;
}

Result<CleanedCopy> write_cleaned_copy(const fs::path& source, const Scan& scan, std::span<const FrameRange> keep,
                                       const fs::path& copy, std::optional<uint8_t> video_crf,
                                       const ProgressFn& progress) {
  auto staging = StagingFolder::create(copy);
  if (!staging) return std::move(staging).error();
  const fs::path written = staging->path() / copy.filename();
  CleanedCopy result{copy, 0};
  if (video_crf) {
    auto offset = write_video(source, scan, keep, written, *video_crf, progress);
    if (!offset) return std::move(offset).error();
    result.offset = *offset;
  } else if (auto st = write_kept_wav(source, scan.mp3, keep, written, progress); !st) {
    return std::move(st).error();
  }
  // Another Apply cuts (the window's, or the agent's in another process) may
  // have picked the same name since it was chosen.
  while (!move_without_replacing(written, result.path)) {
    if (errno != EEXIST) return Error::last_os().context("Could not write " + path_text(result.path));
    result.path = cleaned_name(source);
  }
  return result;
}

}  // namespace sonivera
