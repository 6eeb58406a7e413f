/*
 * Runs ensure_ffmpeg against a local HTTPS release host, then checks the steps beneath it one by
 * one. An installation takes the tool's lock, fetches the checksum list, downloads the archive as
 * a .part file, compares its digest, unpacks the program and moves it to its final name. Results
 * are judged by the returned path or error text, the names left in the tools folder and the
 * requests the server counted. Releases holds the server and the folder these calls work with, so
 * it has to be set up before they run.
 */
#include "app/tools.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/ffmpeg/command_lines.h"
#include "app/tools/tool_http.h"
#include "app/tools/tool_lock.h"
#include "core/text.h"
#include "support/archive_fixture.h"
#include "support/command.h"
#include "support/env_var.h"
#include "support/ffmpeg_tools.h"
#include "support/https_server.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"
#include "support/tool_releases.h"

namespace sonivera {
namespace {

namespace fs = std::filesystem;
using testing::Answer;
using testing::ArchiveEntry;
using testing::ArchiveFormat;
using testing::EnvVar;
using testing::HttpsServer;
using testing::TempDir;

const CancelCheck kNever = [] { return false; };
const ProgressFn kIgnore = [](float) {};
using Releases = testing::FfmpegReleases;
const std::string& kAsset = Releases::kAsset;

using testing::archive_bytes;
using testing::ffmpeg_wrapper_release;
using testing::noise;
using testing::sha256_of;

std::string upper(std::string text) {
  // toupper is undefined for a negative char, hence the cast. The decimal digits of a digest pass
  // through unchanged.
  for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The body without a Content-Length: it ends when the server closes.
Answer unsized(std::string body) {
  Answer answer(200, std::move(body));
  answer.content_length = false;
  return answer;
}

// The head and `bytes` of the body, then the server holds the connection.
Answer stalling(std::string body, size_t bytes) {
  Answer answer(200, std::move(body));
  answer.stall_after_body_bytes = bytes;
  return answer;
}

// Takes a result of any type. error() is reached only when there is no value, so a test can stream
// this into an assertion whatever the outcome was.
std::string error_text(const auto& result) { return result ? std::string("success") : result.error().text(); }

TEST(Tools, FolderIsInTheLocalDataFolderElseHere) {
  struct Case {
    const char* data;
    const char* home;
    const char* want;
  };
  const Case cases[] = {
      {"/data", "/home/u", "/data/Verbolan/tools"},
      {nullptr, "/home/u", "/home/u/.local/share/Verbolan/tools"},
      {nullptr, nullptr, "./Verbolan/tools"},
  };
  for (const auto& c : cases) {
    // Both variables are given in each round, so a value from the machine's own environment can't
    // decide a case. With neither, the folder is relative to the working directory.
    EnvVar data("XDG_DATA_HOME", c.data);
    EnvVar home("HOME", c.home);
    EXPECT_EQ(tools_dir(), std::filesystem::path(c.want)) << c.want;
  }
}

TEST(EnsureFfmpeg, InstallsTheReleasedProgramWhichThenCutsAClip) {
  Releases r;
  const std::string archive = ffmpeg_wrapper_release();
  // The list may write the digest in capitals.
  r.publish(archive, upper(sha256_of(archive)));
  std::vector<float> progress;
  auto program = ensure_ffmpeg(r.tools, [&](float f) { progress.push_back(f); }, kNever);
  ASSERT_TRUE(program) << error_text(program);
  EXPECT_EQ(*program, r.tools / "ffmpeg");
  // The lock file stays behind after an installation; the .part archive and the unpacked copy
  // don't.
  EXPECT_EQ(r.files(), (std::set<std::string>{"ffmpeg", "ffmpeg.lock"}));
  // The mask drops everything but the permission bits, which must be exactly 0755: a program that
  // can't be executed would be useless to export_clip below.
  EXPECT_EQ(fs::status(*program).permissions() & fs::perms::all, fs::perms(0755));
  // Progress has to arrive in several steps, without going back, and end at exactly 1. The first
  // value is already above 0, so there is no opening call with nothing received.
  ASSERT_GT(progress.size(), 2u);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_GT(progress.front(), 0.0f);
  EXPECT_EQ(progress.back(), 1.0f);

  // The wrapper runs Debian's ffmpeg: a real clip comes out.
  const auto source = testing::video(r.dir / "take.mp4", 2.0, true);
  // From 44'100 to 88'200 is 44'100 samples, one second at 44'100 a second. The duration check
  // below expects 1.0 s and allows 0.15 s either way.
  ExportTrack track{.path = r.dir / "clip.mp4", .title = "Intro", .album = "take", .number = 1, .total = 1,
                    .start = 44'100, .end = 88'200, .gain_db = 0, .replay_gain = std::nullopt};
  auto cut = export_clip(*program, source, 0, 44'100, track, DenoiseLevel::Off, 30, kNever, kIgnore);
  ASSERT_TRUE(cut) << error_text(cut);
  EXPECT_EQ(testing::stream_types(track.path), (std::vector<std::string>{"video", "audio"}));
  EXPECT_NEAR(std::stod(testing::probe(track.path, "format=duration").at("duration")), 1.0, 0.15);

  // Installed once: the next call answers from the folder alone.
  const size_t before = r.server.requests().size();
  auto again = ensure_ffmpeg(r.tools, kIgnore, kNever);
  ASSERT_TRUE(again) << error_text(again);
  EXPECT_EQ(*again, *program);
  EXPECT_EQ(r.server.requests().size(), before);
}

// The file's presence is the whole test for "installed": neither its content nor its digest is
// looked at, and the server isn't asked. A half-written file at this name would therefore be
// accepted too, which is why the failure cases below insist that none is left.
TEST(EnsureFfmpeg, AnyFileAtTheProgramsNameCountsAsInstalled) {
  Releases r;
  fs::create_directories(r.tools);
  testing::write_text(r.tools / "ffmpeg", "not a program");
  auto program = ensure_ffmpeg(r.tools, kIgnore, kNever);
  ASSERT_TRUE(program) << error_text(program);
  EXPECT_EQ(*program, r.tools / "ffmpeg");
  EXPECT_TRUE(r.server.requests().empty());
}

TEST(EnsureFfmpeg, AFailedInstallationLeavesNoProgramAndNoDownload) {
  HttpsServer plain(HttpsServer::Scheme::Http);
  const std::string archive = ffmpeg_wrapper_release();
  // Packs just the given entries, so that a case can publish an archive with a correct digest that
  // fails only when it is unpacked.
  const auto only = [](std::vector<ArchiveEntry> entries) { return archive_bytes(ArchiveFormat::tar_xz, entries); };
  struct Case {
    const char* name;
    std::function<void(Releases&)> serve;
    std::function<std::string(const Releases&)> error;  // the whole text, or its start ending in ": "
  };
  // Unpacking errors name the downloaded file, which is the asset's name with ".part" added,
  // inside the tools folder.
  const auto part = [](const Releases& r) { return path_text(r.tools / (kAsset + ".part")); };
  const Case cases[] = {
      {"digest of other bytes", [&](Releases& r) { r.publish(archive, sha256_of("other")); },
       [](const Releases&) { return kAsset + " didn't match its published checksum; try again"; }},
      {"digest after a blank", [&](Releases& r) { r.publish(archive, " " + sha256_of(archive)); },
       [](const Releases&) { return kAsset + " didn't match its published checksum; try again"; }},
      {"listed with one space and a star",
       [&](Releases& r) {
         r.server.on(r.path_of(kAsset), Answer(200, archive));
         // Digest and name are both right, but the separator is a space and a star instead of two
         // spaces, so the line isn't recognised and the file counts as unlisted.
         r.server.on(r.path_of("checksums.sha256"), Answer(200, sha256_of(archive) + " *" + kAsset + "\n"));
       },
       [](const Releases&) { return "No checksum published for " + kAsset; }},
      {"no checksum list", [&](Releases& r) { r.server.on(r.path_of(kAsset), Answer(200, archive)); },
       [](const Releases& r) {
         // The archive itself could be had here. Without a list there is nothing to check it
         // against, so the installation fails and the message names the list's address.
         return "Could not download " + r.url("checksums.sha256") + ": The requested URL returned error: 404";
       }},
      {"no archive",
       [&](Releases& r) {
         r.publish(archive);
         // Registered after publish(), so this answer takes the place of the archive while the
         // checksum list stays valid.
         r.server.on(r.path_of(kAsset), Answer(500, "down"));
       },
       [](const Releases& r) { return "Could not download " + r.url(kAsset) + ": The requested URL returned error: 500"; }},
      {"the program only in capitals",
       [&](Releases& r) { r.publish(only({{.name = "build/bin/FFMPEG", .bytes = "#!/bin/sh\n", .mode = 0755}})); },
       [&](const Releases& r) { return "Could not unpack " + part(r) + ": no ffmpeg inside"; }},
      {"the name only on a link, a folder and a longer name",
       [&](Releases& r) {
         // Three entries that a careless match would take: a link whose last part is the right
         // name, a folder of that name, and a file whose name merely ends in it. Only a regular
         // file named exactly ffmpeg counts.
         r.publish(only({{.name = "bin/ffmpeg", .kind = ArchiveEntry::Kind::symlink, .target = "/bin/sh"},
                         {.name = "share/ffmpeg/", .kind = ArchiveEntry::Kind::folder},
                         {.name = "bin/xffmpeg", .bytes = "#!/bin/sh\n"}}));
       },
       [&](const Releases& r) { return "Could not unpack " + part(r) + ": no ffmpeg inside"; }},
      {"not an archive", [&](Releases& r) { r.publish("plain text, listed correctly"); },
       [&](const Releases& r) { return "Could not unpack " + part(r) + ": "; }},
      {"a redirect to plain http",
       [&](Releases& r) {
         r.publish(archive);
         plain.on("/archive", Answer(200, archive));
         // The first address is https and the digest is right, so the redirect's target is the one
         // thing wrong. The connection count after the loop shows that the target wasn't
         // contacted.
         r.server.on(r.path_of(kAsset), testing::redirect(plain.url("/archive")));
       },
       [&](const Releases& r) {
         return "Could not download " + r.url(kAsset) + ": it was redirected to " + plain.url("/archive") +
                ", which is not an https address";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server and an empty folder for each case, so that no route or file of an earlier case
    // can change the outcome.
    Releases r;
    c.serve(r);
    auto program = ensure_ffmpeg(r.tools, kIgnore, kNever);
    ASSERT_FALSE(program);
    const std::string want = c.error(r);
    // A wanted text ending in ": " stands for a message that goes on with wording this test
    // doesn't fix, so just its start is compared.
    if (want.ends_with(": "))
      EXPECT_TRUE(program.error().text().starts_with(want)) << program.error().text();
    else
      EXPECT_EQ(program.error().text(), want);
    // Whichever step failed, the folder holds the lock file and nothing else. A leftover program
    // would be taken as installed by the next call.
    EXPECT_EQ(r.files(), std::set<std::string>{"ffmpeg.lock"});
  }
  EXPECT_EQ(plain.connections(), 0u);
}

TEST(EnsureFfmpeg, AServerOfAnUntrustedCaIsExplained) {
  Releases r;
  // Declared after `r`, so that it takes away the extra CA file for the calls below; without it
  // the test server's certificate isn't trusted.
  EnvVar untrusted(kReleaseCaFileVariable, nullptr);
  r.publish(ffmpeg_wrapper_release());
  auto program = ensure_ffmpeg(r.tools, kIgnore, kNever);
  ASSERT_FALSE(program);
  const std::string text = program.error().text();
  // The message names the checksum list, not the archive, because the list is the first thing
  // fetched.
  EXPECT_TRUE(text.starts_with("Could not download " + r.url("checksums.sha256") + ": SSL certificate problem"))
      << text;
  EXPECT_TRUE(text.ends_with(
      ". This computer doesn't trust the certificate the connection came with. On a company network, a proxy that "
      "inspects connections (such as Zscaler) is the usual cause: ask IT to install its root certificate in this "
      "computer's certificate store, then try again."))
      << text;
  EXPECT_FALSE(fs::exists(r.tools / "ffmpeg"));
}

TEST(EnsureFfmpeg, ACancelWhileTheArchiveArrivesLeavesNothing) {
  Releases r;
  const std::string archive = ffmpeg_wrapper_release();
  r.publish(archive);
  // A third of the archive, then the server holds the connection open.
  r.server.on(r.path_of(kAsset), stalling(archive, archive.size() / 3));
  // These three are declared before `installing`. A future from std::async waits for its thread
  // when it is destroyed, and it is destroyed first, so the callbacks don't use them after their
  // end.
  std::atomic<bool> cancel{false};
  std::promise<void> arriving;
  std::once_flag once;
  auto installing = std::async(std::launch::async, [&] {
    // Progress may be reported many times, and a second set_value on a promise throws; call_once
    // lets just the first report through.
    return ensure_ffmpeg(
        r.tools, [&](float) { std::call_once(once, [&] { arriving.set_value(); }); }, [&] { return cancel.load(); });
  });
  ASSERT_EQ(arriving.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  // Set after the first progress report, so the cancel meets a download that has begun and then
  // stalled, not one that hasn't connected yet.
  cancel = true;
  auto program = installing.get();
  ASSERT_FALSE(program);
  EXPECT_EQ(program.error().text(), "cancelled");
  // The third of the archive that did arrive has been removed again along with its .part name.
  EXPECT_EQ(r.files(), std::set<std::string>{"ffmpeg.lock"});
}

TEST(EnsureFfmpeg, WaitingForAnotherInstallationCanBeCancelled) {
  Releases r;
  r.publish(ffmpeg_wrapper_release());
  fs::create_directories(r.tools);
  // Taken by this same process, so ensure_ffmpeg finds the lock in use and has to wait. Its cancel
  // check says yes at once.
  auto held = lock_tool(r.tools, "ffmpeg", kNever);
  ASSERT_TRUE(held) << error_text(held);
  auto program = ensure_ffmpeg(r.tools, kIgnore, [] { return true; });
  ASSERT_FALSE(program);
  EXPECT_EQ(program.error().text(), "cancelled");
  // The lock comes before the first request: a caller that gives up while waiting has not
  // contacted the server.
  EXPECT_TRUE(r.server.requests().empty());
}

// ensure_ffmpeg in a child process, forked while the test runs no thread
// of its own yet. The child waits for the release host on `go`, writes a
// byte to `started` just before it calls, and exits 0 when it got the
// program.
struct ChildInstaller {
  // Stays -1 when the pipes or the fork failed, and becomes -1 again once exit_code() has taken
  // the child's status.
  pid_t pid = -1;
  // The parent's ends of the two pipes: it writes to `go` and reads from `started`. -1 means there
  // is nothing to close.
  int go = -1;
  int started = -1;

  explicit ChildInstaller(const fs::path& tools) {
    // Made now, so that the child trusts the same test CA.
    const fs::path& ca = HttpsServer::ca_file();
    int to_child[2], from_child[2];
    if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) return;
    // fork copies just the calling thread. A mutex held by some other thread at this moment would
    // stay locked in the child for good, which is why the test creates this object before its
    // server.
    pid = ::fork();
    if (pid == 0) {
      // Blocks until start() sends the host, read byte by byte up to the newline. The server
      // doesn't exist yet at the fork, so its address can't simply be inherited.
      std::string origin;
      char c;
      while (::read(to_child[0], &c, 1) == 1 && c != '\n') origin += c;
      ::setenv(kReleaseHostVariable, origin.c_str(), 1);
      ::setenv(kReleaseCaFileVariable, ca.c_str(), 1);
      // The child leaves through _exit on each path, so it doesn't run the parent's destructors or
      // go on with the tests. Status 2 means the pipe failed, 1 that the installation did.
      if (::write(from_child[1], "s", 1) != 1) ::_exit(2);
      auto program = ensure_ffmpeg(tools, kIgnore, kNever);
      ::_exit(program && *program == tools / "ffmpeg" ? 0 : 1);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    go = to_child[1];
    started = from_child[0];
  }
  ~ChildInstaller() {
    if (go >= 0) ::close(go);
    if (started >= 0) ::close(started);
    // A pid still above 0 means that nobody has collected the child's status yet; doing it here
    // keeps a zombie from being left behind.
    if (pid > 0) exit_code();
  }
  // Hands the child the host and waits until it is about to call.
  bool start(const std::string& origin) {
    const std::string line = origin + "\n";
    char byte;
    // The read is tried only after the whole line was written. The constructor closed the parent's
    // copy of the pipe's write end, so a child that dies early makes the read return 0 and not
    // wait for good.
    return ::write(go, line.data(), line.size()) == ssize_t(line.size()) && ::read(started, &byte, 1) == 1;
  }
  int exit_code() {
    int status = 0;
    // Clearing pid first makes this a one-time call: a second one returns -1, and the destructor
    // doesn't wait again for a process already collected. -1 also stands for a child ended by a
    // signal.
    pid_t waited = std::exchange(pid, -1);
    if (waited <= 0 || ::waitpid(waited, &status, 0) != waited || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }
};

TEST(EnsureFfmpeg, InstallersRunningAtOnceDownloadOnce) {
  TempDir dir;
  const fs::path tools = dir / "Verbolan" / "tools";
  ChildInstaller child(tools);
  ASSERT_GT(child.pid, 0);

  Releases r;
  // Points the fixture at the folder the child was given before the fork, so that r.files() lists
  // the place all three installers share.
  r.tools = tools;
  const std::string archive = ffmpeg_wrapper_release();
  r.publish(archive);
  // The archive is held back until all three installers are under way.
  std::mutex mutex;
  std::condition_variable changed;
  // Two threads here and the child process make three; each is counted just before, or in the
  // child's case just after, it announces its call.
  int callers = 0;
  auto count_caller = [&] {
    std::lock_guard lock(mutex);
    ++callers;
    changed.notify_all();
  };
  r.server.on(r.path_of(kAsset), [&](const testing::Request&) {
    std::unique_lock lock(mutex);
    // Whoever holds the lock is kept in its download until the others have started, so they meet
    // an unfinished installation. After 30 seconds the archive is served anyway, and a missing
    // caller can't hang the server.
    changed.wait_for(lock, std::chrono::seconds(30), [&] { return callers == 3; });
    return Answer(200, archive);
  });
  auto install = [&] {
    count_caller();
    return ensure_ffmpeg(tools, kIgnore, kNever);
  };
  auto first = std::async(std::launch::async, install);
  auto second = std::async(std::launch::async, install);
  // True once the child has said that it is about to call. The child can't reach `callers` in this
  // process, so the test counts it on the next line.
  ASSERT_TRUE(child.start(r.server.origin()));
  count_caller();

  for (auto* installing : {&first, &second}) {
    auto program = installing->get();
    ASSERT_TRUE(program) << error_text(program);
    EXPECT_EQ(*program, tools / "ffmpeg");
  }
  EXPECT_EQ(child.exit_code(), 0);
  // One request each for three callers: one downloads, and the two that waited find the program in
  // place when their turn comes.
  EXPECT_EQ(r.requests_for("checksums.sha256"), 1u);
  EXPECT_EQ(r.requests_for(kAsset), 1u);
  EXPECT_EQ(r.files(), (std::set<std::string>{"ffmpeg", "ffmpeg.lock"}));
  // Running the program shows that the installers didn't leave a mixed or cut-off file under the
  // shared name.
  EXPECT_TRUE(testing::run_command({(tools / "ffmpeg").string(), "-version"}).has_value());
}

TEST(ChecksumList, FindsTheDigestOfTheFirstLineNamingTheFile) {
  // One digest is in capitals to show that it comes back just as listed; ignoring case is left to
  // the comparison, as in the installation test with upper().
  const std::string a(64, 'a'), b(64, 'B');
  struct Case {
    std::string list;
    std::optional<std::string> want;
  };
  // A line is split at two spaces, and the whole name must match: "sub/" before it or ".sig" after
  // it makes it another file. A blank before the digest stays part of it, which is why "digest
  // after a blank" fails as a checksum mismatch above.
  const Case cases[] = {
      {a + "  other.zip\n" + b + "  " + kAsset + "\n", b},
      {a + "  " + kAsset + "\r\n" + b + "  " + kAsset + "\n", a},  // the first wins, "\r" dropped
      {a + "  " + kAsset + "   \r", a},                            // the name is trimmed, the end needs no "\n"
      {" " + a + "  " + kAsset, " " + a},                          // the digest is not
      {a + " *" + kAsset + "\n" + a + " " + kAsset, std::nullopt},   // sha256sum's other forms
      {a + "  sub/" + kAsset + "\n" + a + "  " + kAsset + ".sig", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(find_listed_digest(c.list, kAsset), c.want) << c.list;
}

TEST(ChecksumFile, TheDigestIsItsFirstWordOfSixtyFourHexDigits) {
  // 22 characters covering the hex digits in both cases, then 42 more, make the 64 that a SHA-256
  // digest has.
  const std::string a(64, 'a'), mixed = "0123456789ABCDEFabcdef" + std::string(42, 'F');
  struct Case {
    std::string text;
    std::optional<std::string> want;
  };
  // In the third case the words have 63, 65 and 64 characters. The 64-character one contains g,
  // which isn't a hex digit, so the answer is the fourth word.
  const Case cases[] = {
      {a + "  deno-x86_64-unknown-linux-gnu.zip\n", a},
      {"SHA256 (deno.zip) =\u00a0" + mixed + "\r\n", ascii_lower(mixed)},  // lowered; Unicode white space
      {std::string(63, 'a') + " " + std::string(65, 'b') + " " + std::string(63, 'g') + "a " + a, a},
      {std::string(64, 'g'), std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(find_digest_word(c.text), c.want) << c.text;
}

TEST(DownloadVerified, ProgressFollowsTheFinalResponsesLength) {
  const std::string body = noise(200 * 1024);
  struct Case {
    const char* name;
    Answer answer;
    bool redirected;
    bool progress;
  };
  // A redirect has a length of its own, here 0. Progress measured against it would be meaningless,
  // so the length has to come from the response that carries the body.
  const Case cases[] = {
      {"with a length", Answer(200, body), false, true},
      {"after a redirect whose own length is 0", Answer(200, body), true, true},
      {"without a length", unsized(body), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Releases r;
    r.server.on("/files/release.bin", c.answer);
    r.server.on("/latest/release.bin", testing::redirect(r.server.url("/files/release.bin")));
    const std::string url = r.server.url(c.redirected ? "/latest/release.bin" : "/files/release.bin");
    std::vector<float> progress;
    // download_verified is called directly here, so the folder it writes to is made first.
    fs::create_directories(r.tools);
    auto part = download_verified(url, upper(sha256_of(body)), r.tools, [&](float f) { progress.push_back(f); }, kNever);
    ASSERT_TRUE(part) << error_text(part);
    // The name comes from the last part of the address, which is release.bin both before and after
    // the redirect.
    EXPECT_EQ(*part, r.tools / "release.bin.part");
    EXPECT_EQ(testing::read_text(*part), body);
    if (c.progress) {
      ASSERT_FALSE(progress.empty());
      EXPECT_EQ(progress.back(), 1.0f);
    } else {
      // With no length there is no fraction to report, so the callback isn't called, not even with
      // 1 at the end.
      EXPECT_TRUE(progress.empty());
    }
  }
}

TEST(HttpGetText, TakesAtMostTenMebibytesOfUtf8) {
  constexpr size_t kLimit = 10 * 1024 * 1024;
  struct Case {
    const char* name;
    Answer answer;
    const char* error;  // none: the body comes back
  };
  // The oversized body without a length shows that the limit is also kept while reading, not just
  // from the header. In the last case \xe9 would open a three-byte UTF-8 sequence, but two spaces
  // follow it instead of continuation bytes.
  const Case cases[] = {
      {"exactly the limit", Answer(200, std::string(kLimit, 'x')), nullptr},
      {"one byte more", Answer(200, std::string(kLimit + 1, 'x')), "the response is longer than 10 MiB"},
      {"one byte more, without a length", unsized(std::string(kLimit + 1, 'x')),
       "the response is longer than 10 MiB"},
      {"not UTF-8", Answer(200, "caf\xe9  list"), "the response is not UTF-8 text"},
  };
  Releases r;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One server serves all cases; registering the path again replaces the previous case's answer.
    r.server.on("/list", c.answer);
    auto text = http_get_text(r.server.url("/list"));
    if (!c.error) {
      ASSERT_TRUE(text) << error_text(text);
      EXPECT_EQ(*text, c.answer.body);
    } else {
      ASSERT_FALSE(text);
      EXPECT_EQ(text.error().text(), "Could not download " + r.server.url("/list") + ": " + c.error);
    }
  }
}

TEST(UnzipTool, WritesTheFirstFileOfThatNameInAnyFolder) {
  struct Case {
    const char* name;
    std::vector<ArchiveEntry> entries;
    std::string want;
  };
  // "First" means the order inside the archive, not the depth: a/deno wins over a later deno at
  // the top. Links and folders are passed over and the search goes on.
  const Case cases[] = {
      {"at the top", {{.name = "deno", .bytes = "top"}}, "top"},
      {"in a subfolder, after a longer name",
       {{.name = "bin/xdeno", .bytes = "longer"}, {.name = "pkg/bin/deno", .bytes = "nested"}}, "nested"},
      {"the first of two", {{.name = "a/deno", .bytes = "first"}, {.name = "deno", .bytes = "second"}}, "first"},
      {"past a link and a folder of that name",
       {{.name = "deno", .kind = ArchiveEntry::Kind::symlink, .target = "/etc/passwd"},
        {.name = "x/deno/", .kind = ArchiveEntry::Kind::folder},
        {.name = "y/deno", .bytes = "file"}},
       "file"},
  };
  for (auto format : {ArchiveFormat::zip, ArchiveFormat::tar_xz}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (format == ArchiveFormat::zip ? " (zip)" : " (tar.xz)"));
      TempDir dir;
      // The file's name has no extension, so the format has to be recognised from its content.
      testing::write_archive(dir / "release", format, c.entries);
      // Longer than each wanted content: if the old file were overwritten without being emptied
      // first, its tail would remain and the comparison would fail.
      testing::write_text(dir / "deno.unzipped", "an older, longer attempt");
      auto unpacked = unzip_tool(dir / "release", "deno", dir / "deno.unzipped");
      ASSERT_TRUE(unpacked) << error_text(unpacked);
      EXPECT_EQ(testing::read_text(dir / "deno.unzipped"), c.want);
    }
  }
}

TEST(InstallDownload, ReplacesTheProgramOrSaysWhy) {
  TempDir dir;
  testing::write_text(dir / "new", "new");
  testing::write_text(dir / "program", "old");
  ASSERT_TRUE(install_download(dir / "new", dir / "program"));
  EXPECT_EQ(testing::read_text(dir / "program"), "new");
  EXPECT_FALSE(fs::exists(dir / "new"));

  // Written again because the first installation moved the file away.
  testing::write_text(dir / "new", "new");
  // The target's folder doesn't exist and isn't created; the system's own message and error number
  // end up in the text.
  auto refused = install_download(dir / "new", dir / "missing" / "program");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(),
            "Could not install " + path_text(dir / "missing" / "program") + ": No such file or directory (os error 2)");
}

TEST(NetworkErrorText, ExplainsCertificateTroubleOnly) {
  const std::string help =
      ". This computer doesn't trust the certificate the connection came with. On a company network, a proxy that "
      "inspects connections (such as Zscaler) is the usual cause: ask IT to install its root certificate in this "
      "computer's certificate store, then try again.";
  // The advice hangs on the word "certificate" in any case, not on "SSL", and is added after the
  // original message, which stays unchanged. Other network errors pass through as they are.
  EXPECT_EQ(network_error_text("SSL certificate problem: self-signed"), "SSL certificate problem: self-signed" + help);
  EXPECT_EQ(network_error_text("bad CERTIFICATE"), "bad CERTIFICATE" + help);
  EXPECT_EQ(network_error_text("Could not resolve host: example"), "Could not resolve host: example");
}

}  // namespace
}  // namespace sonivera
