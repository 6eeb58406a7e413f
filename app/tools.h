// The outside programs the application installs on first use, in a tools
// folder of its own, each release file verified against the SHA-256 its
// publisher lists. ensure_ffmpeg is what the export, Apply cuts and video
// downloads call; the steps below it are shared by every tool's
// installation:
//
//   auto program = ensure_tool(tools, kFfmpegRelease, published_digest, progress, cancelled);
//
// ensure_tool answers at once when the program exists; else it takes the
// tool's lock (tool_lock.h), looks again, asks `digest` for the expected
// SHA-256 and runs install_tool: download_verified, unzip_tool when the
// release is an archive, install_download.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "audio/audio_source.h"
#include "core/error.h"

namespace sonivera {

// Verbolan/tools in the local data folder, else in the current folder. Not
// created here.
std::filesystem::path tools_dir();

// Appended to a program's name to make its file name.
inline constexpr std::string_view kExecutableSuffix = "";

// Where a tool's releases are published and what is taken from them.
struct ToolRelease {
  std::string_view program;       // the installed file is this plus kExecutableSuffix
  std::string_view release_path;  // the latest release's download folder on the release host
  std::string_view asset;         // the file downloaded from that folder
  std::string_view member;        // the program inside the asset when it is an archive, else empty
  std::string_view checksums;     // the checksum list beside the asset
};

// This platform's ffmpeg build; its tar.xz holds ".../bin/ffmpeg".
inline constexpr ToolRelease kFfmpegRelease{
    .program = "ffmpeg",
    .release_path = "/yt-dlp/FFmpeg-Builds/releases/latest/download",
    .asset = "ffmpeg-master-latest-linux64-gpl.tar.xz",
    .member = "ffmpeg",
    .checksums = "checksums.sha256",
};

// yt-dlp as one executable file; its list names every asset of the release.
inline constexpr ToolRelease kYtdlpRelease{
    .program = "yt-dlp",
    .release_path = "/yt-dlp/yt-dlp/releases/latest/download",
    .asset = "yt-dlp_linux",
    .member = "",
    .checksums = "SHA2-256SUMS",
};

// deno, yt-dlp's JavaScript runtime, in a ZIP with a checksum file of its own.
inline constexpr ToolRelease kDenoRelease{
    .program = "deno",
    .release_path = "/denoland/deno/releases/latest/download",
    .asset = "deno-x86_64-unknown-linux-gnu.zip",
    .member = "deno",
    .checksums = "deno-x86_64-unknown-linux-gnu.zip.sha256sum",
};

// The release host: SONIVERA_RELEASE_HOST when set (scheme and host, e.g.
// "https://127.0.0.1:8443", for tests), else https://github.com.
inline constexpr const char* kReleaseHostVariable = "SONIVERA_RELEASE_HOST";
std::string release_host();
// The release host followed by the release's download folder.
std::string release_base(const ToolRelease& release);
// tools / (program + kExecutableSuffix).
std::filesystem::path program_path(const std::filesystem::path& tools, const ToolRelease& release);

// The path of ffmpeg in the tools folder, installing it first when missing.
// Progress and the cancel test serve the archive's download and the wait
// for another installation of it.
Result<std::filesystem::path> ensure_ffmpeg(const std::filesystem::path& tools, const ProgressFn& progress,
                                            const CancelCheck& cancelled);

// The expected SHA-256 of a release's asset, or an error message.
using DigestSource = std::function<Result<std::string>(const ToolRelease&)>;

// The program of `release` in `tools`, installed first when it is not a
// file there. Errors: "Could not create {tools}: …", the lock's, `digest`'s
// and install_tool's.
Result<std::filesystem::path> ensure_tool(const std::filesystem::path& tools, const ToolRelease& release,
                                          const DigestSource& digest, const ProgressFn& progress,
                                          const CancelCheck& cancelled);

// Downloads the release's asset verified against `sha256`, unpacks its
// member into "{program}.unzipped" when it is an archive (the archive is
// deleted either way), makes the program executable and moves it into
// place. The caller holds the tool's lock.
Status install_tool(const std::filesystem::path& tools, const ToolRelease& release, std::string_view sha256,
                    const ProgressFn& progress, const CancelCheck& cancelled);

// The digest of the release's asset in its checksum list, fetched with
// http_get_text. Errors: its message, "No checksum published for {asset}".
Result<std::string> published_digest(const ToolRelease& release);

// The digest `list` gives for `name`, in the output format of sha256sum:
// the first line whose text after its first two spaces, trimmed, is
// exactly `name`; the digest is the text before them, untrimmed.
std::optional<std::string> find_listed_digest(std::string_view list, std::string_view name);

// The digest in the asset's own checksum file, fetched with http_get_text
// and read with find_digest_word. Errors: its message, "No checksum
// published for {asset}".
Result<std::string> published_asset_digest(const ToolRelease& release);

// The first word of `text` (between runs of white space) that is 64
// hexadecimal digits, lower-cased.
std::optional<std::string> find_digest_word(std::string_view text);

// Downloads `url` into "{name}.part" in `folder` (the name is the address
// after its last "/"), hashing it on the way, and answers that path when
// its SHA-256 equals `sha256` (hexadecimal, either letter case). The cancel
// test is asked before every piece and while the network is waited for.
// Errors: "Could not download {url}: …", "cancelled", "{name} didn't match
// its published checksum; try again"; on any error after the partial file
// was made it is deleted.
Result<std::filesystem::path> download_verified(const std::string& url, std::string_view sha256,
                                                const std::filesystem::path& folder, const ProgressFn& progress,
                                                const CancelCheck& cancelled);

// The whole body at `url` as text: at most 10 MiB, valid UTF-8. Errors:
// "Could not download {url}: …".
Result<std::string> http_get_text(const std::string& url);

// Writes the first regular-file entry of the ZIP or tar.xz `archive` named
// `member`, or ending in "/" + `member`, to `destination`. Errors: "Could not
// unpack {archive}: …", with "no {member} inside" when there is no such
// entry. A destination left half written is overwritten by the next try.
Status unzip_tool(const std::filesystem::path& archive, std::string_view member,
                  const std::filesystem::path& destination);

// Moves `source` to `destination`, replacing a file there. Errors: "Could
// not install {destination}: …".
Status install_download(const std::filesystem::path& source, const std::filesystem::path& destination);

}  // namespace sonivera
