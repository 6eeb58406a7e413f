#include "hearthframe/update_check/self_update.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "core/atomic_file.h"
#include "core/file_descriptor.h"
#include "core/sha256.h"
#include "core/text.h"
#include "hearthframe/http/http.h"
#include "hearthframe/update_check/update_check.h"
#include "platform/folders/folders.h"
#include "platform/process/process.h"
#include "ui/runtime.h"

#ifndef HEARTHFRAME_UPDATE_KEY
#define HEARTHFRAME_UPDATE_KEY ""
#endif

namespace hearthframe {
namespace {

using sonivera::Error;
using sonivera::Result;
using sonivera::Status;
using sonivera::UniqueFd;
using namespace std::chrono_literals;

constexpr auto kPollInterval = 200ms;
constexpr size_t kReadBytes = 1 << 16;
// An Ed25519 signature is 64 bytes; a longer file is no signature.
constexpr size_t kMaxSignatureBytes = 64;

constexpr const char* kCannotUpdate = "this copy can't update itself";
constexpr const char* kNotNamed = "the app isn't named";
constexpr const char* kDigestMismatch = "the download doesn't match the published digest";
constexpr const char* kNotSigned = "the new version isn't signed";
constexpr const char* kUnfinished = "the update didn't finish after the app quit";

std::string os_text(int error) { return Error::os(error).text(); }

// Folders "{prefix}XXXXXX" of ours that an install of the same version left
// when its process ended before it was done.
void remove_leftovers(const std::filesystem::path& folder, const std::string& prefix) {
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(prefix) || name.size() != prefix.size() + 6) continue;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
    std::error_code ignored;
    std::filesystem::remove_all(it->path(), ignored);
  }
}

// The private folder a download is made in, beside the program so that the
// final rename stays on one file system; mode 0700, so no other user can
// plant or swap a file in it. Removed with everything in it when dropped.
class DownloadFolder {
 public:
  static Result<DownloadFolder> make(const std::filesystem::path& program, std::string_view id,
                                     std::string_view version) {
    std::string name = "." + std::string(id) + "-update-";
    // The version comes from the manifest: it must not reach beyond the name.
    for (char c : version) {
      const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                         c == '-' || c == '+';
      name += plain ? c : '_';
    }
    name += '-';
    remove_leftovers(program.parent_path(), name);
    const std::string shown = (program.parent_path() / (name + "XXXXXX")).string();
    std::string pattern = shown;
    if (!::mkdtemp(pattern.data())) return Error("couldn't make " + shown + ": " + os_text(errno));
    DownloadFolder folder(pattern);
    folder.fd_ = UniqueFd(::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.fd_.get() < 0) return Error("couldn't make " + shown + ": " + os_text(errno));
    return folder;
  }

  DownloadFolder(DownloadFolder&& other) noexcept
      : path_(std::exchange(other.path_, {})), fd_(std::move(other.fd_)) {}
  DownloadFolder& operator=(DownloadFolder&&) = delete;
  ~DownloadFolder() {
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }

  const std::filesystem::path& path() const { return path_; }
  int fd() const { return fd_.get(); }

 private:
  explicit DownloadFolder(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
  UniqueFd fd_;
};

uint64_t file_size(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// Runs curl until it ends, reporting the output's size every 0.2 s. Its
// error output is read on a thread of its own, so a full pipe never stalls
// it; the thread's end (curl closed the pipe) also ends the wait early.
Status run_curl(const AppIdentity& identity, const std::filesystem::path& output, const std::string& url, int fd,
                const InstallProgressFn* progress) {
  platform::Command command{"curl",
                            {"--fail", "--silent", "--show-error", "--location", "--proto", "=https", "--proto-redir",
                             "=https", "--retry", "2", "--connect-timeout", "15", "--user-agent",
                             identity.id + "/" + identity.version + " (update)", "--output", output.string(), "--url",
                             url}};
  command.err = platform::Output::pipe;
  auto child = platform::Process::start(command);
  if (!child) return Error("couldn't start curl: " + child.error().text());

  struct ErrorOutput {
    platform::Pipe pipe;
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::string text;
  };
  auto errors = std::make_shared<ErrorOutput>();
  errors->pipe = child->take_stderr();
  std::thread reader;
  try {
    reader = std::thread([errors] {
      std::string text = errors->pipe.read_to_end();
      std::lock_guard hold(errors->mutex);
      errors->text = std::move(text);
      errors->done = true;
      errors->ended.notify_all();
    });
  } catch (const std::system_error&) {
    // No thread to spare: read it here, without progress meanwhile.
    errors->text = errors->pipe.read_to_end();
    errors->done = true;
  }
  {
    std::unique_lock lock(errors->mutex);
    while (!errors->done) {
      lock.unlock();
      if (progress) (*progress)(Downloading{file_size(fd)});
      lock.lock();
      errors->ended.wait_for(lock, kPollInterval, [&] { return errors->done; });
    }
  }
  if (reader.joinable()) reader.join();

  auto status = child->wait();
  if (!status) return Error(status.error().text());
  if (status->success()) return {};
  const std::string_view said = sonivera::trim_white_space(errors->text);
  const size_t at = said.find("curl: ");
  if (at == std::string_view::npos) return Error("the download failed");
  return Error("the download failed (" + std::string(said.substr(at)) + ")");
}

// Whether `name` in the folder is still the file held open: curl wrote into
// it, and it is what the rename will move.
Status still_named(const DownloadFolder& folder, const std::string& name, int fd) {
  struct stat held {}, named {};
  if (::fstat(fd, &held) != 0 || ::fstatat(folder.fd(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0)
    return Error("couldn't read the download: " + os_text(errno));
  if (held.st_dev != named.st_dev || held.st_ino != named.st_ino)
    return Error("couldn't read the download: it was replaced");
  return {};
}

// Makes `name` in the folder, keeps it open and lets curl fill it. The file
// that is checked and installed is the one held open here: the name is only
// curl's way in.
Result<UniqueFd> download_into(const DownloadFolder& folder, const std::string& name, const std::string& url,
                               const AppIdentity& identity, const InstallProgressFn* progress) {
  const std::filesystem::path path = folder.path() / name;
  UniqueFd fd(::openat(folder.fd(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (fd.get() < 0) return Error("couldn't make " + sonivera::path_text(path) + ": " + os_text(errno));
  if (auto fetched = run_curl(identity, path, url, fd.get(), progress); !fetched) return std::move(fetched).error();
  if (auto same = still_named(folder, name, fd.get()); !same) return std::move(same).error();
  return fd;
}

// The address of a download's signature: ".sig" after its path, before a
// query or fragment.
std::string signature_url(std::string_view url) {
  const size_t end = std::min(url.find_first_of("?#"), url.size());
  return std::string(url.substr(0, end)) + ".sig" + std::string(url.substr(end));
}

Result<std::string> file_digest(int fd) {
  sonivera::Sha256 hash;
  std::vector<char> piece(kReadBytes);
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, piece.data(), piece.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error("couldn't read the download: " + os_text(errno));
    if (n == 0) break;
    hash.update(piece.data(), static_cast<size_t>(n));
    at += n;
  }
  auto hex = hash.hex();
  if (!hex) return Error("couldn't read the download: SHA-256 could not be computed");
  return std::move(*hex);
}

bool digest_matches(std::string_view published, std::string_view computed) {
  published = sonivera::trim_white_space(published);
  return published.size() == computed.size() && sonivera::ascii_lower(published) == computed;
}

// Up to `max` + 1 bytes from the start of the file (so that a longer file
// shows as longer); none when it does not read.
std::optional<std::string> read_start(int fd, size_t max) {
  std::string bytes(max + 1, '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

// Whether the held download carries a valid signature of the update key.
bool signed_by_key(int file_fd, const Result<UniqueFd>& signature, const std::string& key) {
  if (!signature) return false;
  const auto signature_bytes = read_start(signature->get(), kMaxSignatureBytes);
  if (!signature_bytes) return false;
  const uint64_t size = file_size(file_fd);
  if (size == 0) return signer_subject({}, *signature_bytes) == key;
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file_fd, 0);
  if (mapped == MAP_FAILED) return false;
  const bool valid =
      signer_subject(std::string_view(static_cast<const char*>(mapped), size), *signature_bytes) == key;
  ::munmap(mapped, size);
  return valid;
}

// The record of the install under way: the version, a line of its own.
void write_update_record(const std::string& version) {
  const auto path = update_record_path();
  if (!path) return;
  std::error_code ec;
  std::filesystem::create_directories(path->parent_path(), ec);
  (void)sonivera::replace_file(*path, path->parent_path() / sonivera::unique_temp_name(path->filename().string()),
                               version + "\n");
}

void delete_update_record() {
  if (const auto path = update_record_path()) {
    std::error_code ec;
    std::filesystem::remove(*path, ec);
  }
}

// Gives the held file the program's mode, flushes it and renames it over
// the program; the running process keeps its old file.
Status put_in_place(const DownloadFolder& folder, const std::string& name, int fd,
                    const std::filesystem::path& program) {
  auto failed = [](int error) { return Error("couldn't start the install (" + os_text(error) + ")"); };
  struct stat current {};
  if (::stat(program.c_str(), &current) != 0) return failed(errno);
  if (::fchmod(fd, current.st_mode & 07777) != 0) return failed(errno);
  if (::fsync(fd) != 0) return failed(errno);
  if (::renameat(folder.fd(), name.c_str(), AT_FDCWD, program.c_str()) != 0) return failed(errno);
  return {};
}

// This process's own arguments, its program name first.
std::vector<std::string> own_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  std::vector<std::string> args;
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find('\0', at), text.size());
    args.emplace_back(text.substr(at, end - at));
    at = end + 1;
  }
  return args;
}

// The new program in place of this process, with the same arguments.
[[noreturn]] void restart_with(const std::filesystem::path& program) {
  std::vector<std::string> args = own_arguments();
  if (args.empty()) args.push_back(program.string());
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::fflush(nullptr);
  ::execv(program.c_str(), argv.data());
  std::_Exit(0);
}

struct KeyCell {
  std::mutex mutex;
  std::string key = HEARTHFRAME_UPDATE_KEY;
};
KeyCell& key_cell() {
  static KeyCell cell;
  return cell;
}

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct MdContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// The Ed25519 public key of the base64 text of its PEM form.
std::unique_ptr<EVP_PKEY, PkeyFree> read_update_key(std::string_view base64) {
  const std::string pem =
      "-----BEGIN PUBLIC KEY-----\n" + std::string(base64) + "\n-----END PUBLIC KEY-----\n";
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return nullptr;
  std::unique_ptr<EVP_PKEY, PkeyFree> key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
  if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) return nullptr;
  return key;
}

}  // namespace

void InstallProgress::set(InstallState state) {
  std::lock_guard hold(mutex_);
  latest_ = state;
}

InstallState InstallProgress::latest() const {
  std::lock_guard hold(mutex_);
  return latest_;
}

ui::Task<void> install_watcher(UpdateOffer offer, ui::Signal<std::optional<InstallState>> install_state,
                               ui::Signal<std::optional<std::string>> install_error) {
  auto progress = std::make_shared<InstallProgress>();
  // Named before it is awaited: GCC 12 destroys a moved-in capture twice
  // when the lambda is a temporary inside co_await.
  auto job = [offer = std::move(offer), progress]() mutable { return install_update_task(std::move(offer), progress); };
  auto outcome = ui::blocking(std::move(job));
  while (!outcome.ready()) {
    install_state.set_if_changed(progress->latest());
    co_await ui::sleep_for(kPollInterval);
  }
  Result<std::filesystem::path> installed = co_await outcome;
  if (installed) restart_with(*installed);
  install_error.set(installed.error().text());
  install_state.set(std::nullopt);
}

Result<std::filesystem::path> install_update_task(UpdateOffer offer, std::shared_ptr<InstallProgress> progress) {
  try {
    return install_update(offer, [&](const InstallState& state) { progress->set(state); });
  } catch (const std::exception& e) {
    return Error("the install stopped: " + std::string(e.what()));
  } catch (...) {
    return Error("the install stopped");
  }
}

Result<std::filesystem::path> install_update(const UpdateOffer& offer, const InstallProgressFn& progress) {
  const auto program = installed_by_setup(offer.url);
  if (!program) return Error(kCannotUpdate);
  const AppIdentity* identity = app_identity();
  if (!identity) return Error(kNotNamed);
  auto folder = DownloadFolder::make(*program, identity->id, offer.version);
  if (!folder) return std::move(folder).error();

  const std::string name = url_file_name(offer.url);
  progress(Downloading{0});
  auto file = download_into(*folder, name, offer.url, *identity, &progress);
  if (!file) return std::move(file).error();
  const std::string key = update_key();
  // Without a key this build is unsigned, and so is what it installs.
  std::optional<Result<UniqueFd>> signature;
  if (!key.empty()) signature = download_into(*folder, name + ".sig", signature_url(offer.url), *identity, nullptr);

  progress(Checking{});
  auto digest = file_digest(file->get());
  if (!digest) return std::move(digest).error();
  if (!digest_matches(offer.sha256, *digest)) return Error(kDigestMismatch);
  if (signature && !signed_by_key(file->get(), *signature, key)) return Error(kNotSigned);
  if (auto same = still_named(*folder, name, file->get()); !same) return std::move(same).error();

  progress(Installing{});
  write_update_record(offer.version);
  if (auto placed = put_in_place(*folder, name, file->get(), *program); !placed) {
    delete_update_record();
    return std::move(placed).error();
  }
  return *program;
}

std::string update_key() {
  std::lock_guard hold(key_cell().mutex);
  return std::string(sonivera::trim_white_space(key_cell().key));
}

void set_update_key(std::string key) {
  std::lock_guard hold(key_cell().mutex);
  key_cell().key = std::move(key);
}

std::optional<std::string> signer_subject(std::string_view file_bytes, std::string_view signature) {
  const std::string key = update_key();
  if (key.empty()) return std::nullopt;
  const auto public_key = read_update_key(key);
  std::unique_ptr<EVP_MD_CTX, MdContextFree> context(EVP_MD_CTX_new());
  if (!public_key || !context) return std::nullopt;
  if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, public_key.get()) != 1) return std::nullopt;
  const int verified = EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                                        signature.size(), reinterpret_cast<const unsigned char*>(file_bytes.data()),
                                        file_bytes.size());
  if (verified != 1) return std::nullopt;
  return key;
}

std::optional<std::filesystem::path> update_record_path() {
  const AppIdentity* identity = app_identity();
  if (!identity) return std::nullopt;
  const auto local = platform::local_data_folder();
  if (!local) return std::nullopt;
  return *local / "quillfen" / "updates" / (identity->id + ".txt");
}

std::optional<std::string> failed_update_message() {
  const auto path = update_record_path();
  if (!path) return std::nullopt;
  const auto text = sonivera::read_file(*path);
  if (!text || !sonivera::is_valid_utf8(*text)) return std::nullopt;
  std::error_code ec;
  std::filesystem::remove(*path, ec);

  std::vector<std::string_view> lines;
  for (std::string_view rest = *text; !rest.empty();) {
    const size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  if (lines.empty()) return std::nullopt;
  const auto recorded = parse_version(lines[0]);
  const auto running = parse_version(app_identity()->version);
  if (!recorded || !running || *recorded <= *running) return std::nullopt;
  if (lines.size() > 1) return std::string(lines[1]);
  return kUnfinished;
}

}  // namespace hearthframe
