// The self-update against the loopback HTTPS server with the real curl tool:
// a temporary copy stands for the installed program (APPIMAGE names it), and
// signatures come from a key pair the openssl tool makes.
#include "hearthframe/update_check/self_update.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <thread>

#include "core/atomic_file.h"
#include "core/sha256.h"
#include "hearthframe/http/http.h"
#include "platform/process/process.h"
#include "support/command.h"
#include "support/env_var.h"
#include "support/https_server.h"
#include "support/own_process.h"
#include "support/run_task.h"
#include "support/temp_dir.h"
#include "ui/test_host.h"

namespace hearthframe {
namespace {

namespace fs = std::filesystem;
using namespace sonivera::testing;
using namespace std::chrono_literals;

const AppIdentity kSonivera{"sonivera", "Sonivera", "0.1.67", "verbolan", nullptr};
// Mode 0751, an uncommon one, so an install that set a default mode instead of keeping the
// program's would show.
constexpr auto kProgramMode = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_exec;
constexpr const char* kNotFound = "the download failed (curl: (22) The requested URL returned error: 404)";

// A whole file quickly (the test program is megabytes); empty when unreadable.
std::string file_bytes(const fs::path& path) {
  auto bytes = sonivera::read_file(path);
  return bytes ? std::move(*bytes) : std::string();
}

std::string sha256_of(const std::string& bytes) {
  sonivera::Sha256 hash;
  hash.update(bytes.data(), bytes.size());
  return *hash.hex();
}

// An Ed25519 key pair of the openssl tool, and its signatures.
class SigningKey {
 public:
  SigningKey() {
    run_command({"openssl", "genpkey", "-algorithm", "ed25519", "-out", private_key_.string()});
    const std::string pem = run_command({"openssl", "pkey", "-in", private_key_.string(), "-pubout"}).value_or("");
    // The base64 line between the PEM lines.
    const size_t begin = pem.find('\n') + 1;
    // The text starts just past the first line break and stops before the END line. If openssl
    // fails, pem is empty: find gives npos, adding 1 wraps to 0, and the key comes out empty.
    public_key_ = pem.substr(begin, pem.find("\n-----END") - begin);
  }
  const std::string& public_key() const { return public_key_; }
  // Ed25519 signs the message itself, not a digest of it, hence -rawin. The tool reads the bytes
  // from a file in the key's folder, which each call overwrites, and its standard output is the
  // raw 64-byte signature.
  std::string sign(const std::string& bytes) const {
    write_text(dir_ / "message", bytes);
    return run_command({"openssl", "pkeyutl", "-sign", "-inkey", private_key_.string(), "-rawin", "-in",
                        (dir_ / "message").string()})
        .value_or("");
  }

 private:
  // Must stay above private_key_, whose initializer builds a path in this folder.
  TempDir dir_;
  fs::path private_key_ = dir_ / "key.pem";
  std::string public_key_;
};

// The identity, a local data folder, the installed copy, the download site
// and the CA that curl trusts it by.
struct InstallSite {
  InstallSite() {
    write_text(program, kOldBytes);
    fs::permissions(program, kProgramMode);
  }

  // Publishes the new version under /dl/Sonivera.AppImage, signed by `key`
  // when given.
  void publish(const std::string& bytes, const SigningKey* key = nullptr) {
    server.on("/dl/Sonivera.AppImage", Answer(200, bytes));
    // Without a key the .sig path has no answer set, as for a new version that nobody signed.
    if (key) server.on("/dl/Sonivera.AppImage.sig", Answer(200, key->sign(bytes)));
  }
  // The digest comes from the caller rather than from what was published, so a test can offer one
  // that doesn't match.
  UpdateOffer offer(std::string sha256) const {
    return {"0.1.68", "v0.1.68", server.url("/dl/Sonivera.AppImage") + "?src=updater", std::move(sha256)};
  }
  fs::path record() const { return data / "quillfen" / "updates" / "sonivera.txt"; }

  // What the program's folder holds besides the program.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(installed.path()))
      if (entry.path() != program) names.push_back(entry.path().filename().string());
    return names;
  }
  // What a refused install must leave: old bytes, old mode, an otherwise empty folder and no
  // record. A record left behind would make failed_update_message report an unfinished update at
  // the next start.
  void expect_untouched(const std::string& name) const {
    EXPECT_EQ(read_text(program), kOldBytes) << name;
    EXPECT_EQ(fs::status(program).permissions(), kProgramMode) << name;
    EXPECT_EQ(leftovers(), std::vector<std::string>{}) << name << ": the download folder is gone";
    EXPECT_FALSE(fs::exists(record())) << name;
  }

  static constexpr const char* kOldBytes = "#!/bin/sh\necho old\n";
  // Order matters from here on: data_home takes its path from data, program from installed and
  // appimage from program, so each must follow the member it uses.
  TempDir data;
  EnvVar data_home{"XDG_DATA_HOME", data.path().c_str()};
  TempDir installed;
  fs::path program = installed / "Sonivera.AppImage";
  EnvVar appimage{"APPIMAGE", program.c_str()};
  HttpsServer server;
  EnvVar ca{"CURL_CA_BUNDLE", HttpsServer::ca_file().c_str()};
};

// A test body in a process of its own with the identity set and no key.
void with_identity(const std::function<void()>& body) {
  // Identity, key and environment variables belong to the process, so one of its own keeps them
  // from leaking into other tests.
  in_own_process([&] {
    set_app_identity(kSonivera);
    set_update_key("");
    body();
  });
}

// Gives bytes that differ from kOldBytes and reach exactly the size asked for, since letters are
// added one at a time after the 19-byte script head. A size below 19 gives just the head.
std::string new_program(size_t size = 100'000) {
  std::string bytes = "#!/bin/sh\necho new\n";
  for (size_t i = 0; bytes.size() < size; ++i) bytes += static_cast<char>('a' + i % 26);
  return bytes;
}

TEST(InstallUpdate, ASignedAppImageReplacesTheProgramAndTheRecordHoldsItsVersion) {
  with_identity([] {
    InstallSite site;
    SigningKey key;
    set_update_key(key.public_key());
    const std::string bytes = new_program();
    site.publish(bytes, &key);
    // What an earlier install of this version left when its process died,
    // and a folder of another version's.
    fs::create_directories(site.installed / ".sonivera-update-0.1.68-a1b2c3" / "part");
    // The install clears the leftover folder of the version it installs, contents included, but
    // leaves this one for 0.1.67.
    fs::create_directories(site.installed / ".sonivera-update-0.1.67-a1b2c3");
    std::vector<InstallState> states;
    auto installed = install_update(site.offer(sha256_of(bytes)), [&](const InstallState& s) { states.push_back(s); });

    ASSERT_TRUE(installed) << installed.error().text();
    EXPECT_EQ(*installed, site.program);
    EXPECT_EQ(read_text(site.program), bytes);
    EXPECT_EQ(fs::status(site.program).permissions(), kProgramMode);
    // The record stays after a successful install, with just the version in it; the next start
    // compares that with its own version and deletes the file.
    EXPECT_EQ(read_text(site.record()), "0.1.68\n");
    EXPECT_EQ(site.leftovers(), std::vector<std::string>{".sonivera-update-0.1.67-a1b2c3"});

    const auto requests = site.server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/dl/Sonivera.AppImage?src=updater");
    EXPECT_EQ(requests[1].target, "/dl/Sonivera.AppImage.sig?src=updater");
    EXPECT_EQ(requests[0].header("User-Agent"), "sonivera/0.1.67 (update)");

    ASSERT_GE(states.size(), 3u);
    EXPECT_EQ(states.front(), InstallState(Downloading{0}));
    EXPECT_EQ(states[states.size() - 2], InstallState(Checking{}));
    EXPECT_EQ(states.back(), InstallState(Installing{}));
    // The number of progress reports varies, so just the first and the last two states are fixed.
    // With five states this loop checks 1 and 2.
    for (size_t i = 1; i + 2 < states.size(); ++i) EXPECT_TRUE(std::holds_alternative<Downloading>(states[i]));
  });
}

TEST(InstallUpdate, AnUnsignedBuildTakesADigestInUpperCaseWithALineBreakAndAsksNoSignature) {
  with_identity([] {
    InstallSite site;
    const std::string bytes = new_program();
    site.publish(bytes);
    std::string digest = sha256_of(bytes);
    for (char& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto installed = install_update(site.offer(digest + "\n"), [](const InstallState&) {});
    ASSERT_TRUE(installed) << installed.error().text();
    EXPECT_EQ(read_text(site.program), bytes);
    EXPECT_EQ(site.server.requests().size(), 1u);
  });
}

TEST(InstallUpdate, EveryRefusedDownloadLeavesTheProgramAsItWasAndNothingBehind) {
  with_identity([] {
    const SigningKey key;
    const SigningKey stranger;
    const std::string bytes = new_program();
    struct Case {
      const char* name;
      bool signed_build;
      std::function<void(InstallSite&)> serve;
      std::string sha256;
      // The start of the expected error. For the redirect it is curl's refusal of the protocol,
      // not a failed connection, so curl stops before contacting the http address.
      std::string message;
    };
    // The signature cases offer a digest that matches the served bytes, so the digest check passes
    // and the signature is what refuses them.
    const Case cases[] = {
        {"a wrong digest", false, [&](InstallSite& s) { s.publish(bytes); }, sha256_of(bytes + "x"),
         "the download doesn't match the published digest"},
        {"a digest one digit short", false, [&](InstallSite& s) { s.publish(bytes); }, sha256_of(bytes).substr(1),
         "the download doesn't match the published digest"},
        {"not found", false, [](InstallSite&) {}, sha256_of(bytes), kNotFound},
        {"a redirect to plain http", false,
         [&](InstallSite& s) { s.server.on("/dl/Sonivera.AppImage", redirect("http://127.0.0.1:9/x")); },
         sha256_of(bytes), "the download failed (curl: (1) Protocol \"http\" not supported"},
        {"signed build, no signature", true, [&](InstallSite& s) { s.publish(bytes); }, sha256_of(bytes),
         "the new version isn't signed"},
        {"signed build, an altered download", true,
         [&](InstallSite& s) {
           s.publish(bytes + "!", nullptr);
           s.server.on("/dl/Sonivera.AppImage.sig", Answer(200, key.sign(bytes)));
         },
         sha256_of(bytes + "!"), "the new version isn't signed"},
        {"signed build, another key", true, [&](InstallSite& s) { s.publish(bytes, &stranger); }, sha256_of(bytes),
         "the new version isn't signed"},
        {"signed build, a signature with a byte more", true,
         [&](InstallSite& s) {
           s.publish(bytes);
           s.server.on("/dl/Sonivera.AppImage.sig", Answer(200, key.sign(bytes) + "x"));
         },
         sha256_of(bytes), "the new version isn't signed"},
    };
    for (const Case& c : cases) {
      InstallSite site;
      // Set on each round, because the key from the round before would still hold.
      set_update_key(c.signed_build ? key.public_key() : "");
      c.serve(site);
      auto installed = install_update(site.offer(c.sha256), [](const InstallState&) {});
      ASSERT_FALSE(installed) << c.name;
      EXPECT_TRUE(installed.error().text().starts_with(c.message)) << c.name << ": " << installed.error().text();
      site.expect_untouched(c.name);
    }
  });
}

// The refusals are reached in turn by clearing one obstacle at a time: first no identity, then a
// .deb offered to a copy that APPIMAGE names, then a fitting offer with no curl to fetch it.
TEST(InstallUpdate, ACopyThatCannotReplaceItselfOrHasNoNameOrNoCurlStopsFirst) {
  in_own_process([] {
    InstallSite site;
    const std::string bytes = new_program();
    site.publish(bytes);
    UpdateOffer offer = site.offer(sha256_of(bytes));
    auto refused = install_update(offer, [](const InstallState&) {});
    EXPECT_EQ(refused.error().text(), "the app isn't named");

    set_app_identity(kSonivera);
    UpdateOffer deb = offer;
    deb.url = site.server.url("/dl/sonivera_0.1.68_amd64.deb?src=updater");
    EXPECT_EQ(install_update(deb, [](const InstallState&) {}).error().text(), "this copy can't update itself");
    {
      // An empty folder as PATH hides curl, and the block limits that to this one install.
      TempDir empty;
      EnvVar path("PATH", empty.path().c_str());
      EXPECT_EQ(install_update(offer, [](const InstallState&) {}).error().text(),
                "couldn't start curl: No such file or directory (os error 2)");
    }
    // The download was published, so having no connection shows that each refusal came before the
    // network was used.
    EXPECT_EQ(site.server.connections(), 0u);
    site.expect_untouched("refused");
  });
}

TEST(InstallUpdate, TheDownloadIsMadeInAPrivateFolderBesideTheProgramAndAFileSwappedInIsRefused) {
  with_identity([] {
    InstallSite site;
    const std::string bytes = new_program();
    site.publish(bytes);
    std::vector<std::string> folders;
    auto installed = install_update(site.offer(sha256_of(bytes)), [&](const InstallState& s) {
      // Checking is reported once the download is complete and before it is installed, so the
      // folder can be looked at and changed here.
      if (!std::holds_alternative<Checking>(s)) return;
      for (const std::string& name : site.leftovers()) {
        const fs::path folder = site.installed / name;
        // Drops the six varying characters at the end, as in a1b2c3, to leave the fixed part.
        folders.push_back(name.substr(0, name.size() - 6));
        EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all) << name;
        EXPECT_EQ(file_bytes(folder / "Sonivera.AppImage"), bytes);
        // Another file takes the download's name once it is complete.
        write_text(folder / "swapped", "#!/bin/sh\necho swapped\n");
        // A rename puts a different file under the name, where writing into the download would
        // keep the same file. The install has to notice that before it uses the path.
        fs::rename(folder / "swapped", folder / "Sonivera.AppImage");
      }
    });
    EXPECT_EQ(folders, std::vector<std::string>{".sonivera-update-0.1.68-"});
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().text(), "couldn't read the download: it was replaced");
    site.expect_untouched("swapped");
  });
}

TEST(InstallUpdate, ARenameThatFailsDeletesTheRecordAgain) {
  with_identity([] {
    InstallSite site;
    const std::string bytes = new_program();
    site.publish(bytes);
    // Something else takes the program's place just before the install.
    auto installed = install_update(site.offer(sha256_of(bytes)), [&](const InstallState& s) {
      if (!std::holds_alternative<Installing>(s)) return;
      // Renaming a file onto a directory fails on Linux with error 21, so swapping the program for
      // a folder at the last reported state makes the final step fail.
      fs::remove(site.program);
      fs::create_directories(site.program / "inside");
    });
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().text(), "couldn't start the install (Is a directory (os error 21))");
    EXPECT_FALSE(fs::exists(site.record()));
    // leftovers skips the folder now at the program's path, so an empty list means the download
    // folder is gone. expect_untouched can't serve here, as the program itself was removed.
    EXPECT_EQ(site.leftovers(), std::vector<std::string>{});
  });
}

TEST(InstallUpdate, TheSizeIsReportedAsTheDownloadComesAndACutDownloadFailsClean) {
  with_identity([] {
    InstallSite site;
    const std::string bytes = new_program();
    // A server of its own rather than the site's, so it can be destroyed while the download is
    // stalled.
    auto server = std::make_unique<HttpsServer>();
    Answer cut(200, bytes);
    // Beyond curl's output buffer, so that part of it reaches the file.
    cut.stall_after_body_bytes = 50'000;
    server->on("/dl/Sonivera.AppImage", cut);
    UpdateOffer offer = site.offer(sha256_of(bytes));
    offer.url = server->url("/dl/Sonivera.AppImage?src=updater");

    std::mutex mutex;
    std::condition_variable seen_cv;
    bool seen = false;
    std::optional<sonivera::Result<fs::path>> outcome;
    std::thread install([&] {
      auto result = install_update(offer, [&](const InstallState& s) {
        const auto* downloading = std::get_if<Downloading>(&s);
        // The first report has 0 bytes and doesn't show that data has arrived.
        if (!downloading || downloading->bytes == 0) return;
        // The server sends 50,000 of the 100,000 bytes and then stalls, so no report can be
        // higher.
        EXPECT_LE(downloading->bytes, 50'000u);
        std::lock_guard hold(mutex);
        seen = true;
        seen_cv.notify_all();
      });
      std::lock_guard hold(mutex);
      outcome.emplace(std::move(result));
    });
    {
      std::unique_lock lock(mutex);
      // An EXPECT, because returning from here with the thread still joinable would end the
      // process. The 30 seconds keep a download that never reports from hanging the test.
      EXPECT_TRUE(seen_cv.wait_for(lock, 30s, [&] { return seen; })) << "no bytes were ever reported";
    }
    // Must come before the join, since the stalled download would keep the install thread waiting.
    // The broken transfer ends curl with 18, its code for a partial file.
    server.reset();  // gone mid-download
    install.join();
    ASSERT_TRUE(outcome && !*outcome);
    EXPECT_TRUE(outcome->error().text().starts_with("the download failed (curl: (18) ")) << outcome->error().text();
    site.expect_untouched("cut");
  });
}

TEST(InstallWatcher, AFailureBecomesTheErrorAndTheStateEnds) {
  with_identity([] {
    InstallSite site;
    ui::TestHost host;
    // Starts in a running state, so the check for nullopt below shows that the watcher ended it.
    ui::Signal<std::optional<InstallState>> state(InstallState(Downloading{0}));
    ui::Signal<std::optional<std::string>> error;
    // Nothing is published, so the request gets a 404 and the digest is never compared.
    ui::spawn(install_watcher(site.offer(sha256_of("x")), state, error));
    host.settle();
    host.advance(200ms);
    EXPECT_EQ(error.peek(), kNotFound);
    EXPECT_EQ(state.peek(), std::nullopt);
    site.expect_untouched("watcher");
  });
}

// signer_subject gives back the key that was set when the signature fits the bytes, and nothing
// otherwise. A signature missing its first byte or a key that can't be read counts as no signer
// rather than as an error.
TEST(SignerSubject, TheKeyForItsOwnValidSignatureOnly) {
  in_own_process([] {
    const SigningKey key;
    const SigningKey stranger;
    const std::string bytes = "the new version";
    struct Case {
      const char* name;
      std::string key;
      std::string bytes;
      std::string signature;
      bool signed_by_key;
    };
    const Case cases[] = {
        {"valid", key.public_key(), bytes, key.sign(bytes), true},
        {"other bytes", key.public_key(), bytes + ".", key.sign(bytes), false},
        {"another key's", key.public_key(), bytes, stranger.sign(bytes), false},
        {"cut short", key.public_key(), bytes, key.sign(bytes).substr(1), false},
        {"no key", "", bytes, key.sign(bytes), false},
        {"a key that does not read", "not base64 at all", bytes, key.sign(bytes), false},
    };
    for (const Case& c : cases) {
      set_update_key(c.key);
      EXPECT_EQ(signer_subject(c.bytes, c.signature), c.signed_by_key ? std::optional(c.key) : std::nullopt)
          << c.name;
    }
  });
}

// The record's first line is a version and the second, if there is one, a message. It speaks when
// that version is newer than the running 0.1.67: 0.1.68 with no second line gives the standard
// text, while 0.1.67, 0.1.66 and an unreadable version give none. The file goes in each case, and
// CRLF line ends read like LF ones.
TEST(FailedUpdateMessage, AnUnfinishedNewerInstallSpeaksOnceAndTheRecordGoes) {
  with_identity([] {
    TempDir data;
    EnvVar data_home("XDG_DATA_HOME", data.path().c_str());
    const fs::path record = data / "quillfen" / "updates" / "sonivera.txt";
    ASSERT_EQ(update_record_path(), record);
    struct Case {
      const char* record;
      std::optional<std::string> message;
    };
    const Case cases[] = {
        {"0.1.68\nthe setup stopped with code 5\n", "the setup stopped with code 5"},
        {"0.1.68\r\nthe setup stopped with code 5\r\n", "the setup stopped with code 5"},
        {"0.1.68\n", "the update didn't finish after the app quit"},
        {"0.1.68", "the update didn't finish after the app quit"},
        {"0.1.67\nthe setup stopped with code 5\n", std::nullopt},
        {"0.1.66\n", std::nullopt},
        {"not a version\nsomething\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
      fs::create_directories(record.parent_path());
      write_text(record, c.record);
      EXPECT_EQ(failed_update_message(), c.message) << c.record;
      EXPECT_FALSE(fs::exists(record)) << c.record;
      EXPECT_EQ(failed_update_message(), std::nullopt) << c.record << ": only once";
    }
  });
}

TEST(FailedUpdateMessage, AtTheNewVersionTheRecordIsDeletedWithoutAMessage) {
  in_own_process([] {
    // Running as 0.1.68, the version in the record, means that the install worked.
    set_app_identity(AppIdentity{"sonivera", "Sonivera", "0.1.68", "verbolan", nullptr});
    TempDir data;
    EnvVar data_home("XDG_DATA_HOME", data.path().c_str());
    fs::create_directories(update_record_path()->parent_path());
    write_text(*update_record_path(), "0.1.68\n");
    EXPECT_EQ(failed_update_message(), std::nullopt);
    EXPECT_FALSE(fs::exists(*update_record_path()));
  });
}

TEST(UpdateRecordPath, NoneWithoutAnIdentityOrALocalDataFolder) {
  in_own_process([] {
    TempDir data;
    EnvVar data_home("XDG_DATA_HOME", data.path().c_str());
    EXPECT_EQ(update_record_path(), std::nullopt);
    set_app_identity(kSonivera);
    // XDG_DATA_HOME falls back to a folder under HOME, so both have to be unset.
    EnvVar no_data("XDG_DATA_HOME", nullptr);
    EnvVar no_home("HOME", nullptr);
    EXPECT_EQ(update_record_path(), std::nullopt);
  });
}

// Runs the whole path in a real child process: the old program installs the new one over itself
// and starts again, with the site's environment. This process sets no identity, as the child
// brings its own.
TEST(SelfUpdate, AProgramUpdatesItselfAndTheRestartedProcessIsTheNewVersion) {
  InstallSite site;
  const SigningKey key;
  // The site's constructor has already written a short script at this path, so the copy must
  // overwrite it.
  fs::copy_file(SONIVERA_SELF_UPDATER_OLD, site.program, fs::copy_options::overwrite_existing);
  fs::permissions(site.program, kProgramMode);
  const std::string new_bytes = file_bytes(SONIVERA_SELF_UPDATER_NEW);
  site.publish(new_bytes, &key);
  const std::string sha256 = sha256_of(new_bytes);

  platform::Command command{site.program, {site.offer(sha256).url, sha256, key.public_key()}};
  command.out = platform::Output::pipe;
  auto child = platform::Process::start(command);
  ASSERT_TRUE(child) << child.error().text();
  // Read before waiting, as a child blocked on a full pipe would never exit. Reading to the end
  // also takes in what the restarted program prints.
  const std::string said = child->take_stdout().read_to_end();
  auto status = child->wait();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->success()) << platform::exit_status_text(*status) << "\n" << said;
  // The old version speaks first, then the new one after the restart. The second "message none"
  // shows that the record for 0.1.68 wasn't taken for a failed update.
  EXPECT_EQ(said, "version 0.1.67\nmessage none\nversion 0.1.68\nmessage none\n");
  // Compared inside EXPECT_TRUE so that a mismatch doesn't print megabytes of program bytes.
  EXPECT_TRUE(file_bytes(site.program) == new_bytes);
  EXPECT_EQ(fs::status(site.program).permissions(), kProgramMode);
  EXPECT_FALSE(fs::exists(site.record())) << "the new version's start read it and deleted it";
  EXPECT_EQ(site.leftovers(), std::vector<std::string>{});
}

}  // namespace
}  // namespace hearthframe
