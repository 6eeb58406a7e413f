// Installing an offered update from inside the application. The banners'
// "Install & restart" starts install_watcher: on a blocking thread
// install_update downloads the new AppImage with curl into a private folder
// beside the program, checks it against the published digest (and, in a
// signed build, its detached Ed25519 signature "{name}.sig"), notes the
// version in the update record and renames the file over the program; the
// watcher then starts the new program in place of this process. At the next
// start, failed_update_message turns a record of an unfinished install into
// the banner's message.
//
//   ui::spawn(install_watcher(offer, install_state, install_error));
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/error.h"
#include "hearthframe/update_check/latest_json.h"
#include "ui/reactive.h"
#include "ui/task.h"

namespace hearthframe {

// Progress of an install.
struct Downloading {
  uint64_t bytes = 0;  // received so far
  bool operator==(const Downloading&) const = default;
};
struct Checking {  // against the digest and the signature
  bool operator==(const Checking&) const = default;
};
struct Installing {  // the new file goes in place; a restart follows
  bool operator==(const Installing&) const = default;
};
using InstallState = std::variant<Downloading, Checking, Installing>;

using InstallProgressFn = std::function<void(const InstallState&)>;

// The latest progress of an install: written by the install's thread, read
// by the watcher, which may skip values in between.
class InstallProgress {
 public:
  void set(InstallState state);
  InstallState latest() const;

 private:
  mutable std::mutex mutex_;
  InstallState latest_ = Downloading{0};
};

// Runs on the UI executor once "Install & restart" was clicked (which set
// `install_error` to none and `install_state` to Downloading 0): every
// 0.2 s `install_state` takes the install's latest progress. A failure sets
// `install_error` to its message and `install_state` to none. Success
// starts the new program in this process (execv, with this process's own
// arguments); when that fails the process ends with code 0.
ui::Task<void> install_watcher(UpdateOffer offer, ui::Signal<std::optional<InstallState>> install_state,
                               ui::Signal<std::optional<std::string>> install_error);

// The blocking job of the watcher; it never throws.
sonivera::Result<std::filesystem::path> install_update_task(UpdateOffer offer,
                                                            std::shared_ptr<InstallProgress> progress);

// Downloads, checks and installs the offer in place of the running
// program, whose path it returns. Errors carry the message for the banner,
// lower-case ("the download doesn't match the published digest").
sonivera::Result<std::filesystem::path> install_update(const UpdateOffer& offer, const InstallProgressFn& progress);

// The public key (the base64 text between the PEM lines of an Ed25519
// public key) that updates of this build must be signed with: the build
// setting HEARTHFRAME_UPDATE_KEY, empty in development builds, which then
// install unsigned updates. A test puts a key of its own in its place.
std::string update_key();
void set_update_key(std::string key);

// Who signed `file_bytes`: the update key, when `signature` is its valid
// Ed25519 signature of them; none without a key, for a key that does not
// read and for a signature that does not verify.
std::optional<std::string> signer_subject(std::string_view file_bytes, std::string_view signature);

// The update record: quillfen/updates/{id}.txt in the local data folder;
// none without an identity or a local data folder.
std::optional<std::filesystem::path> update_record_path();

// At the start: the message of an install that an earlier run left
// unfinished, or none. The record is read once and deleted.
std::optional<std::string> failed_update_message();

}  // namespace hearthframe
