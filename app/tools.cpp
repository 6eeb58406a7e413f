/*
 * Puts an external program into a tools folder by downloading a release, checking its SHA-256 and
 * renaming it into place. ensure_tool drives the path: it looks for the program, takes a lock,
 * looks again, gets the expected digest from its DigestSource and calls install_tool. That step
 * downloads to a ".part" file, unpacks one archive member when the release names one, sets the
 * execute permission and renames. Since the mere presence of the program counts as installed, the
 * rename has to stay last.
 */
#include "app/tools.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

#include "app/tools/tool_http.h"
#include "app/tools/tool_lock.h"
#include "core/file_descriptor.h"
#include "core/sha256.h"
#include "core/text.h"
#include "platform/folders/folders.h"

namespace sonivera {
namespace {

constexpr const char* kCancelled = "cancelled";
constexpr std::string_view kDefaultReleaseHost = "https://github.com";
// A checksum list is read whole; anything this long is not one.
constexpr size_t kMaxTextBytes = 10 * 1024 * 1024;

// ASCII only, whatever the locale.
bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// An empty CancelCheck means the work cannot be cancelled; calling an empty std::function would
// throw.
bool asks_cancel(const CancelCheck& cancelled) { return cancelled && cancelled(); }

// The first Content-Length of the response, when it is visible text that
// reads as an unsigned decimal integer (an optional "+" first, no overflow).
std::optional<uint64_t> content_length(const ToolResponse& response) {
  auto value = response.header("content-length");
  if (!value) return std::nullopt;
  for (unsigned char c : *value)
    if (c < 0x20 || c > 0x7e) return std::nullopt;
  return parse_decimal_u64(*value);
}

// A file made for writing, closed when dropped and removed then too unless
// it was kept.
class OutputFile {
 public:
  static Result<OutputFile> create(const std::filesystem::path& path) {
    // O_TRUNC discards what an earlier attempt left under the same name, and O_CLOEXEC keeps the
    // descriptor out of programs started meanwhile. The mode has no execute bit; install_tool adds
    // it later.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return Error::last_os();
    return OutputFile(path, fd);
  }
  // The source gives up its descriptor and holds -1, so its destructor cannot close the one this
  // object now owns.
  OutputFile(OutputFile&& other) noexcept
      : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)), keep_(other.keep_) {}
  OutputFile& operator=(OutputFile&&) = delete;
  // Every early return of a writer passes here, which is how a cancelled, failed or mismatched
  // download removes its partial file.
  ~OutputFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!keep_ && !path_.empty()) {
      std::error_code ignored;
      std::filesystem::remove(path_, ignored);
    }
  }

  Status write(const char* bytes, size_t size) { return write_all(fd_, std::string_view(bytes, size)); }
  // Closes the file, which stays; a failing close is a failed write.
  Status close_and_keep() {
    // The descriptor is given up before the close, so the destructor does not close it a second
    // time when this close fails. In that case keep_ is still false and the file is removed.
    int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) return Error::last_os();
    keep_ = true;
    return {};
  }
  // For a destination that may stay half written.
  void keep() { keep_ = true; }

 private:
  OutputFile(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  std::filesystem::path path_;
  int fd_ = -1;
  bool keep_ = false;
};

// Lets a unique_ptr release the libarchive reader on every return path.
struct ArchiveFree {
  void operator()(archive* a) const { archive_read_free(a); }
};

// libarchive gives a null pointer when it has no message, and a std::string must not be built from
// null.
std::string archive_error(archive* a) {
  const char* text = archive_error_string(a);
  return text ? text : "the archive cannot be read";
}

}  // namespace

// Without a local data folder the path becomes relative to the working directory.
std::filesystem::path tools_dir() { return platform::local_data_folder().value_or(".") / "Verbolan" / "tools"; }

std::string release_host() {
  const char* host = std::getenv(kReleaseHostVariable);
  // A variable set to empty text counts as unset. Trailing slashes go because release_base appends
  // the release path directly: "host//" and "/x" give "host/x".
  std::string_view text = host && *host ? std::string_view(host) : kDefaultReleaseHost;
  while (text.ends_with('/')) text.remove_suffix(1);
  return std::string(text);
}

std::string release_base(const ToolRelease& release) { return release_host() + std::string(release.release_path); }

// The suffix is joined as text, so a dot inside the program's name is left alone.
std::filesystem::path program_path(const std::filesystem::path& tools, const ToolRelease& release) {
  return tools / (std::string(release.program) + std::string(kExecutableSuffix));
}

// Fixes the release and takes its digest from a checksum list that names the asset.
Result<std::filesystem::path> ensure_ffmpeg(const std::filesystem::path& tools, const ProgressFn& progress,
                                            const CancelCheck& cancelled) {
  return ensure_tool(tools, kFfmpegRelease, published_digest, progress, cancelled);
}

Result<std::filesystem::path> ensure_tool(const std::filesystem::path& tools, const ToolRelease& release,
                                          const DigestSource& digest, const ProgressFn& progress,
                                          const CancelCheck& cancelled) {
  // An existing program is neither verified nor updated.
  const auto program = program_path(tools, release);
  std::error_code ec;
  // The usual case ends here, with no lock and no network request. A path that cannot be examined
  // counts as not installed.
  if (std::filesystem::is_regular_file(program, ec)) return program;
  std::filesystem::create_directories(tools, ec);
  if (ec) return Error::os(ec.value()).context("Could not create " + path_text(tools));

  auto lock = lock_tool(tools, release.program, cancelled);
  if (!lock) return std::move(lock).error();
  // Another installer may have finished while this one waited.
  if (std::filesystem::is_regular_file(program, ec)) return program;

  // Asked for only now, so a program that another installer has just finished costs no request.
  auto expected = digest(release);
  if (!expected) return std::move(expected).error();
  if (auto installed = install_tool(tools, release, *expected, progress, cancelled); !installed)
    return std::move(installed).error();
  return program;
}

// Replaces whatever is at the program's path, without looking whether it exists; ensure_tool makes
// that check. The steps run in the tools folder, so the last rename stays within one folder.
Status install_tool(const std::filesystem::path& tools, const ToolRelease& release, std::string_view sha256,
                    const ProgressFn& progress, const CancelCheck& cancelled) {
  const std::string url = release_base(release) + "/" + std::string(release.asset);
  auto download = download_verified(url, sha256, tools, progress, cancelled);
  if (!download) return std::move(download).error();

  std::filesystem::path ready = *download;
  // An empty member means that the download is itself the program. Otherwise the archive is
  // deleted whether or not unpacking worked, and only the ".unzipped" file goes on.
  if (!release.member.empty()) {
    ready = tools / (std::string(release.program) + ".unzipped");
    auto unpacked = unzip_tool(*download, release.member, ready);
    std::error_code ignored;
    std::filesystem::remove(*download, ignored);
    if (!unpacked) return unpacked;
  }
  const auto program = program_path(tools, release);
  // Permission comes before the rename, so the program never appears under its final name without
  // being executable.
  if (::chmod(ready.c_str(), 0755) != 0) return Error::last_os().context("Could not install " + path_text(program));
  return install_download(ready, program);
}

// For a release whose checksum file lists several assets, one line each; the asset's name picks
// the line.
Result<std::string> published_digest(const ToolRelease& release) {
  auto list = http_get_text(release_base(release) + "/" + std::string(release.checksums));
  if (!list) return std::move(list).error();
  auto digest = find_listed_digest(*list, release.asset);
  if (!digest) return Error("No checksum published for " + std::string(release.asset));
  return *std::move(digest);
}

// For a release whose checksum file is about this asset alone: the name is not looked for, and the
// first word shaped like a digest is taken.
Result<std::string> published_asset_digest(const ToolRelease& release) {
  auto text = http_get_text(release_base(release) + "/" + std::string(release.checksums));
  if (!text) return std::move(text).error();
  auto digest = find_digest_word(*text);
  if (!digest) return Error("No checksum published for " + std::string(release.asset));
  return *std::move(digest);
}

std::optional<std::string> find_digest_word(std::string_view text) {
  // A SHA-256 has 256 bits at 4 bits per hexadecimal digit, hence 64 characters; a word of 63 or
  // 65 is passed over.
  for (std::string_view word : split_white_space(text))
    if (word.size() == 64 && std::all_of(word.begin(), word.end(), is_hex_digit))
      return ascii_lower(word);
  return std::nullopt;
}

std::optional<std::string> find_listed_digest(std::string_view list, std::string_view name) {
  while (!list.empty()) {
    // On a last line without a newline, end is npos: substr then takes all the rest, and the
    // emptied list ends the loop.
    size_t end = list.find('\n');
    std::string_view line = list.substr(0, end);
    list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // The split is at the first double space, so "ab12  tool.zip" gives the digest "ab12" and the
    // name "tool.zip". Lines without one are skipped. The digest's form is not checked here; a
    // malformed one fails the comparison in download_verified.
    size_t gap = line.find("  ");
    if (gap == std::string_view::npos) continue;
    if (trim_white_space(line.substr(gap + 2)) == name) return std::string(line.substr(0, gap));
  }
  return std::nullopt;
}

// Returns the path of a closed ".part" file whose digest matched; on an error after its creation
// the file is removed. The caller has to rename or delete it.
Result<std::filesystem::path> download_verified(const std::string& url, std::string_view sha256,
                                                const std::filesystem::path& folder, const ProgressFn& progress,
                                                const CancelCheck& cancelled) {
  auto response = tool_http_agent().get(url, cancelled);
  if (!response) return std::move(response).error();
  // Serves the progress report alone. Whether the body is complete is decided by the digest, so a
  // missing length is no error.
  const std::optional<uint64_t> expected_length = content_length(*response);

  // The text after the last slash: "host/v1/tool.zip" gives "tool.zip". Without a slash, npos + 1
  // wraps to 0 and the whole text is the name.
  const std::string name = url.substr(url.rfind('/') + 1);
  const auto part = folder / (name + ".part");
  auto file = OutputFile::create(part);
  if (!file) return download_error(url, std::move(file).error());

  Sha256 hash;
  std::vector<char> piece(kToolReadBytes);
  uint64_t received = 0;
  for (;;) {
    if (asks_cancel(cancelled)) return Error(kCancelled);
    auto n = response->read(piece);
    if (!n) return std::move(n).error();
    if (*n == 0) break;
    // Hashing the pieces as they arrive avoids reading the file again and holding it in memory.
    hash.update(piece.data(), *n);
    if (auto written = file->write(piece.data(), *n); !written) return download_error(url, std::move(written).error());
    received += *n;
    // A zero length would divide by zero. With 4 MiB announced, 3 MiB received reports 0.75; a
    // body longer than announced stays at 1.0.
    if (progress && expected_length && *expected_length > 0)
      progress(float(std::min(double(received) / double(*expected_length), 1.0)));
  }

  auto digest = hash.hex();
  if (!digest) return download_error(url, Error("SHA-256 could not be computed"));
  // The lowered expectation must match exactly: no trimming.
  if (*digest != ascii_lower(sha256)) return Error(name + " didn't match its published checksum; try again");
  if (auto closed = file->close_and_keep(); !closed) return download_error(url, std::move(closed).error());
  return part;
}

Result<std::string> http_get_text(const std::string& url) {
  auto response = tool_http_agent().get(url);
  if (!response) return std::move(response).error();
  std::string text;
  std::vector<char> piece(kToolReadBytes);
  for (;;) {
    auto n = response->read(piece);
    if (!n) return std::move(n).error();
    if (*n == 0) break;
    // Comparing with the room left cannot underflow, as the text never grows past the limit.
    // Exactly 10 MiB is still accepted.
    if (*n > kMaxTextBytes - text.size()) return download_error(url, Error("the response is longer than 10 MiB"));
    text.append(piece.data(), *n);
  }
  // Checked on the whole text, because a piece may end in the middle of a multi-byte character.
  if (!is_valid_utf8(text)) return download_error(url, Error("the response is not UTF-8 text"));
  return text;
}

Status unzip_tool(const std::filesystem::path& archive_path, std::string_view member,
                  const std::filesystem::path& destination) {
  auto failed = [&](Error why) { return std::move(why).context("Could not unpack " + path_text(archive_path)); };
  std::unique_ptr<archive, ArchiveFree> reader(archive_read_new());
  if (!reader) return failed(Error("the archive reader could not be set up"));
  archive* a = reader.get();
  // libarchive recognises only what is enabled here: zip, and tar either plain or compressed with
  // xz.
  archive_read_support_format_zip(a);
  archive_read_support_format_tar(a);
  archive_read_support_filter_xz(a);
  if (archive_read_open_filename(a, archive_path.c_str(), kToolReadBytes) != ARCHIVE_OK)
    return failed(Error(archive_error(a)));

  // The leading slash demands a whole last component: for the member "tool", "build/bin/tool"
  // matches and "build/mytool" does not. The first match in archive order wins.
  const std::string in_folder = "/" + std::string(member);
  for (;;) {
    archive_entry* entry = nullptr;
    int read = archive_read_next_header(a, &entry);
    if (read == ARCHIVE_EOF) return failed(Error("no " + std::string(member) + " inside"));
    // Warnings rank above this limit, so an entry read with a warning is still considered.
    if (read < ARCHIVE_WARN) return failed(Error(archive_error(a)));
    // Links and folders are never what gets installed: only a file's own bytes.
    if (archive_entry_filetype(entry) != AE_IFREG || archive_entry_hardlink(entry)) continue;
    const char* name = archive_entry_pathname(entry);
    if (!name) continue;
    std::string_view entry_name(name);
    if (entry_name == member || entry_name.ends_with(in_folder)) break;
  }

  // Created after the member is found, so an archive without it leaves the destination untouched.
  auto file = OutputFile::create(destination);
  if (!file) return failed(std::move(file).error());
  // A failure from here on leaves a partial destination. install_tool passes a temporary name,
  // which ensure_tool does not take for the program and the next attempt truncates.
  file->keep();
  std::vector<char> piece(kToolReadBytes);
  for (;;) {
    // Reads the data of the entry found above; 0 marks the end of that entry, not of the archive.
    la_ssize_t n = archive_read_data(a, piece.data(), piece.size());
    if (n < 0) return failed(Error(archive_error(a)));
    if (n == 0) break;
    if (auto written = file->write(piece.data(), size_t(n)); !written) return failed(std::move(written).error());
  }
  if (auto closed = file->close_and_keep(); !closed) return failed(std::move(closed).error());
  return {};
}

// A rename replaces an existing destination in one step, so nobody sees a half-written program.
// Both paths must be on the same filesystem, otherwise it fails.
Status install_download(const std::filesystem::path& source, const std::filesystem::path& destination) {
  std::error_code ec;
  std::filesystem::rename(source, destination, ec);
  if (ec) return Error::os(ec.value()).context("Could not install " + path_text(destination));
  return {};
}

}  // namespace sonivera
