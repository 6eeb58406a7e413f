/*
 * Checks the text work around yt-dlp without starting a process: building its arguments, reading
 * progress lines, sorting its two output streams and explaining its errors. The stream readers get
 * pipes filled and closed beforehand, so they run to end of file and return on the test's own
 * thread. What they report along the way goes into a channel and is compared as text, while the
 * file paths or error messages they collect come back as return values.
 */
#include "app/download/ytdlp_command.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/download_events.h"

namespace sonivera {
namespace {

using download_phase::Converting;
using download_phase::Downloading;
using testing::describe;
using testing::waiting_events;

// A pipe whose writer wrote `bytes` and closed.
platform::Pipe pipe_holding(const std::string& bytes) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe");
  // The whole text is written before anything reads it, so it has to fit in the pipe's buffer; a
  // longer one would block here for good. A short write counts as a failure too.
  if (::write(fds[1], bytes.data(), bytes.size()) != ssize_t(bytes.size())) throw std::runtime_error("write");
  ::close(fds[1]);
  // With the write end closed, the reader meets end of file after the last byte instead of waiting
  // for more.
  return platform::Pipe(fds[0]);
}

TEST(YtdlpArguments, OneElementEachWithTheAddressLastAfterTheSeparator) {
  // Shared by both kinds. It stops right after -f, so the first element of the middle part is the
  // format choice.
  const std::vector<std::string> head = {
      "--ignore-config", "--compat-options", "no-certifi", "--no-playlist", "--newline", "--progress",
      "--no-colors", "--encoding", "utf-8", "--js-runtimes", "deno:/t/deno", "-f"};
  // The address starts with -x and holds spaces and a semicolon. It has to arrive as one unchanged
  // element, and the -- before it ends option parsing, so yt-dlp can't take it for an option.
  const std::vector<std::string> tail = {
      "--progress-template",
      "download:SONIVERA-PROGRESS %(progress.status)s %(progress.downloaded_bytes)s %(progress.total_bytes)s "
      "%(progress.total_bytes_estimate)s",
      "--print", "after_move:SONIVERA-FILE %(filepath)s", "-P", "/m/Sonivera/Downloads", "-o",
      "%(title).150B [%(id)s].%(ext)s", "--", "-x https://a.test/v?x=1;rm -rf ~"};
  const auto join = [](std::vector<std::string> a, std::vector<std::string> middle, std::vector<std::string> b) {
    a.insert(a.end(), middle.begin(), middle.end());
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // The ffmpeg path is passed for audio as well, but must not show up in the result: audio is
  // fetched as it is, with fix-ups turned off.
  EXPECT_EQ(ytdlp_arguments(DownloadKind::Audio, "/t/deno", "/t/ffmpeg", "/m/Sonivera/Downloads", tail.back()),
            join(head, {"ba[ext=m4a]/ba[ext=mp3]", "--fixup", "never"}, tail));
  // Video prefers separate picture and sound of at most 1080 lines, then one file holding both,
  // then the picture alone. Joining separate streams needs ffmpeg, hence its location here.
  EXPECT_EQ(ytdlp_arguments(DownloadKind::Video, "/t/deno", "/t/ffmpeg", "/m/Sonivera/Downloads", tail.back()),
            join(head,
                 {"bv*[ext=mp4][vcodec^=avc1][height<=1080]+ba[ext=m4a]/b[ext=mp4][vcodec^=avc1][acodec^=mp4a]/"
                  "bv*[ext=mp4][vcodec^=avc1][height<=1080]",
                  "--ffmpeg-location", "/t/ffmpeg", "--merge-output-format", "mp4"},
                 tail));
}

TEST(ProgressLine, GivesThePhaseAndTheFractionDone) {
  struct Case {
    const char* line;
    // Empty means the line is no progress line at all, while a Downloading without a number means
    // progress of unknown extent.
    std::optional<DownloadPhase> want;
  };
  // After the marker come the status, the bytes so far, the total and the estimated total. 300 of
  // an estimated 1200 gives 0.25; 2048 of 1024 is held at 1 and -5 at 0. Missing or unusable
  // numbers cost only the fraction, not the phase. The fractions are exact in binary, so they can
  // be compared with ==.
  const Case cases[] = {
      {"SONIVERA-PROGRESS downloading 512 1024 NA", Downloading{0.5f}},
      {"SONIVERA-PROGRESS downloading 300 NA 1200", Downloading{0.25f}},  // the estimate
      {"SONIVERA-PROGRESS downloading 300 NA NA", Downloading{}},
      {"SONIVERA-PROGRESS downloading NA 1024 NA", Downloading{}},
      {"SONIVERA-PROGRESS downloading 300 0 1200", Downloading{}},  // a total of 0 is no reason to guess
      {"SONIVERA-PROGRESS downloading 2048 1024 NA", Downloading{1.0f}},
      {"SONIVERA-PROGRESS downloading -5 1024 NA", Downloading{0.0f}},
      {"SONIVERA-PROGRESS downloading nan 1024 NA", Downloading{}},
      {"SONIVERA-PROGRESS downloading 1e3 2e3", Downloading{0.5f}},
      {"SONIVERA-PROGRESS downloading 512", Downloading{}},
      {"SONIVERA-PROGRESS finished 1024 1024 NA", Converting{}},
      {"SONIVERA-PROGRESS finished", Converting{}},
      {"SONIVERA-PROGRESS error 1 2 NA", Downloading{0.5f}},
      {"SONIVERA-PROGRESS", Downloading{}},
      {"SONIVERA-PROGRESSdone 1 2 NA", Downloading{0.5f}},  // the marker is a prefix only
      {"SONIVERA-PROGRESS\u00a0downloading\t1\u30002\r", Downloading{0.5f}},
      {" SONIVERA-PROGRESS downloading 1 2 NA", std::nullopt},
      {"[download]  50.0% of 1.00MiB", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_progress_line(c.line), c.want) << c.line;
}

TEST(YtdlpOutput, ReportsFilesOnTheOutputPipeAndErrorsOnTheOther) {
  // Both readers send into this one channel, so the first one's events have to be taken out before
  // the second runs.
  auto [events, receiver] = make_channel<DownloadEvent>();
  const auto files = read_ytdlp_files(
      pipe_holding("[youtube] abc: Downloading webpage\r\n"
                   "SONIVERA-PROGRESS downloading 1 4 NA\n"
                   "SONIVERA-FILE  /m/First [a].m4a \n"
                   "caf\xe9\n"
                   "SONIVERA-FILE /m/Second [b].m4a"),  // the last line needs no line feed
      events);
  EXPECT_EQ(files, (std::vector<std::filesystem::path>{"/m/First [a].m4a", "/m/Second [b].m4a"}));
  // Events keep the order of the lines. A progress line turns into a phase (1 of 4 is 0.25)
  // instead of a log line, line endings are dropped, and the byte that is not valid UTF-8 becomes
  // U+FFFD.
  EXPECT_EQ(describe(waiting_events(receiver)),
            (std::vector<std::string>{"line [youtube] abc: Downloading webpage", "downloading 0.25",
                                      "line Saved /m/First [a].m4a", "line caf\uFFFD",
                                      "line Saved /m/Second [b].m4a"}));

  // On this stream the file marker means nothing and passes through as plain text, while progress
  // lines still count.
  const auto errors = read_ytdlp_output(pipe_holding("WARNING: slow\n"
                                                     "SONIVERA-PROGRESS finished 4 4 NA\n"
                                                     "ERROR:  [youtube] abc: Private video \r\n"
                                                     "SONIVERA-FILE /m/not-from-here.m4a\n"
                                                     "ERROR: second\n"),
                                        events);
  // The collected messages lose the ERROR: prefix and the white space around them; the log lines
  // below keep both, apart from the line ending.
  EXPECT_EQ(errors, (std::vector<std::string>{"[youtube] abc: Private video", "second"}));
  EXPECT_EQ(describe(waiting_events(receiver)),
            (std::vector<std::string>{"line WARNING: slow", "converting", "line ERROR:  [youtube] abc: Private video ",
                                      "line SONIVERA-FILE /m/not-from-here.m4a", "line ERROR: second"}));
}

TEST(YtdlpError, ExplainsTheFirstCauseThatFits) {
  // Each explanation brings its own leading dash, so it can be appended directly, and an empty one
  // leaves the message bare.
  const std::string members =
      " — this video is only for the channel's paying members, which the downloader can't sign in as";
  const std::string refusing =
      " — YouTube is refusing this network for now; yt-dlp updates itself daily, so try again later";
  const std::string gone = " — this video was removed, or isn't available where you are";
  struct Case {
    const char* text;
    DownloadKind kind;
    std::string explanation;
  };
  // Several texts fit two causes. Private wins over the sign-in refusal whichever comes first in
  // the text, so the order of the checks decides, not the position of the words. The kind matters
  // only for the missing format.
  const Case cases[] = {
      {"Requested format is not available", DownloadKind::Audio,
       " — this site offers no M4A or MP3 audio for it. If the video has no sound, pick Video to cut its picture"},
      {"x: Requested format is not available. Use --list-formats", DownloadKind::Video,
       " — this site offers no H.264 MP4 video for it; try Audio"},
      {"This video is members-only content", DownloadKind::Video, members},
      {"Join this channel to get access", DownloadKind::Audio, members},
      {"Private video. Sign in to confirm your age", DownloadKind::Audio, " — this video is private"},
      {"Sign in to confirm you're not a bot\nPrivate video", DownloadKind::Audio, " — this video is private"},
      {"Video unavailable", DownloadKind::Audio, gone},
      {"The uploader has made this video not available in your country", DownloadKind::Audio, gone},
      {"Sign in to confirm you're not a bot", DownloadKind::Audio, refusing},
      {"HTTP Error 403: Forbidden", DownloadKind::Video, refusing},
      {"private video", DownloadKind::Audio, ""},  // letter case counts
      {"Unsupported URL: https://a.test/", DownloadKind::Audio, ""},
  };
  // yt-dlp's own text stays whole in the message, line feeds included; the explanation is only
  // added after it.
  for (const auto& c : cases)
    EXPECT_EQ(explain_ytdlp_error(c.text, c.kind), "Download failed: " + std::string(c.text) + c.explanation)
        << c.text;
}

}  // namespace
}  // namespace sonivera
