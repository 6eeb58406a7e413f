/*
 * Hands links, files and sibling applications to the desktop by starting other programs. Links
 * pass is_safe_link, then open_link runs open_with_shell on a detached thread because that call
 * waits for its child. Paths are checked for existence first and then go, as file URIs, to the
 * file manager or to xdg-open without waiting. The folder searched for sibling applications is
 * shared state behind a mutex, reached through system_apps_folder and its setter.
 */
#include "hearthframe/open/open.h"

#include <sys/stat.h>

#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/text.h"
#include "hearthframe/handoff/handoff.h"
#include "hearthframe/http/http.h"
#include "hearthframe/http/maker_site.h"
#include "hearthframe/library/item_path.h"
#include "platform/file_manager/file_manager.h"
#include "platform/folders/folders.h"
#include "platform/process/process.h"

namespace hearthframe {

namespace fs = std::filesystem;
using sonivera::Error;
using sonivera::path_text;

namespace {

// Characters that a shell or a URL handler would read as more than a link.
constexpr std::u32string_view kUnsafeChars = U"\"'`|^<>";
constexpr const char* kOpener = "xdg-open";

// The maker's applications and the folders they install into.
constexpr std::pair<std::string_view, std::string_view> kInstallFolders[] = {
    {"sonivera", "Sonivera"},
    {"brightrove", "Brightrove"},
    {"hollowmere", "Hollowmere"},
};

// The lock guards `folder`, which one thread may replace while another is looking for an
// application.
struct SystemApps {
  std::mutex lock;
  fs::path folder = "/opt";
};

SystemApps& system_apps() {
  static SystemApps apps;
  return apps;
}

// A path holding NUL would reach the system cut short, as another path.
bool is_reachable(const fs::path& path) {
  // stat follows symbolic links, so a link whose target is gone counts as unreachable too.
  struct stat info;
  return !library::holds_nul(path) && ::stat(path.c_str(), &info) == 0;
}

Error gone(const fs::path& path) { return Error(path_text(path) + " isn't there any more."); }

// The path travels as a file URI, and a path that cannot be turned into one fails here before any
// program starts.
sonivera::Status open_with_opener(const fs::path& path) {
  auto uri = platform::file_uri(path);
  if (!uri) return std::move(uri).error();
  return platform::start_detached(platform::Command{kOpener, {std::move(*uri)}});
}

// The folder that holds the entry: "/a/" for "/a/b" and for "/a/b/".
fs::path containing_folder(const fs::path& path) {
  std::error_code ignored;
  const fs::path absolute = fs::absolute(path, ignored);
  const auto parent = library::path_parent(absolute);
  return parent ? fs::path(*parent) : absolute;
}

// An id missing from the table is its own folder name: "brightrove" gives "Brightrove", while
// "other" stays "other".
std::string install_folder(std::string_view id) {
  for (const auto& [app, folder] : kInstallFolders)
    if (app == id) return std::string(folder);
  return std::string(id);
}

}  // namespace

bool is_safe_link(std::string_view text) {
  // Checked first, because the steps below decode the text as UTF-8.
  if (!sonivera::is_valid_utf8(text)) return false;
  const std::string_view link = sonivera::trim_white_space(text);
  const std::string scheme = sonivera::ascii_lower(link.substr(0, 8));
  if (!scheme.starts_with("https://") && !scheme.starts_with("http://")) return false;
  for (char32_t c : sonivera::to_utf32(link))
    if (c == 0 || sonivera::is_white_space(c) || kUnsafeChars.find(c) != std::u32string_view::npos) return false;
  return true;
}

bool open_link(std::string_view text) {
  if (!is_safe_link(text)) return false;
  try {
    // The thread gets its own string, since the caller's view may be gone by the time it runs.
    std::thread(open_with_shell, std::string(sonivera::trim_white_space(text))).detach();
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

// No shell is involved: the link is a single argument of xdg-open. Waiting for the child reaps it,
// so this blocks until xdg-open ends.
void open_with_shell(const std::string& link) {
  auto opener = platform::Process::start(platform::Command{kOpener, {link}});
  if (opener) (void)opener->wait();
}

sonivera::Status show_in_explorer(const fs::path& path) {
  if (!is_reachable(path)) return gone(path);
  // Both a path without a URI and a file manager that does not answer lead on to opening the
  // containing folder.
  if (auto uri = platform::file_uri(path); uri && platform::show_item_in_file_manager(*uri)) return {};
  auto opened = open_with_opener(containing_folder(path));
  if (!opened) return std::move(opened).error().context("Couldn't show " + path_text(path));
  return {};
}

sonivera::Status open_in_explorer(const fs::path& path) {
  if (!is_reachable(path)) return gone(path);
  auto opened = open_with_opener(path);
  if (!opened) return std::move(opened).error().context("Couldn't open " + path_text(path));
  return {};
}

sonivera::Status open_sibling_app(std::string_view id) {
  const std::string folder = install_folder(id);
  // The id becomes part of a path below, so one that is no plain name skips the search and gets
  // the "isn't installed" answer.
  if (is_plain_name(id)) {
    std::vector<fs::path> places;
    if (auto local = platform::local_data_folder()) places.push_back(*local / "Programs");
    if (fs::path system = system_apps_folder(); !system.empty()) places.push_back(std::move(system));
    for (const fs::path& place : places) {
      const fs::path program = place / folder / std::string(id);
      struct stat info;
      // The first regular file found decides: for "brightrove" the user's
      // Programs/Brightrove/brightrove comes before /opt/Brightrove/brightrove. If it fails to
      // start, that error is returned and the second place is not tried.
      if (::stat(program.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
      auto started = platform::start_detached(platform::Command{program, {}});
      if (!started) return std::move(started).error().context("Couldn't open " + folder);
      return {};
    }
  }
  return Error(folder + " isn't installed: get it at " + maker_site() + "/en/apps/" + std::string(id) + ".");
}

std::string contact_url() {
  std::string url = maker_site() + "/en/contact?service=tools";
  const AppIdentity* identity = app_identity();
  if (!identity) return url;
  url += "&app=";
  // Only the blank is escaped: the page reads the rest as it stands.
  for (char c : identity->name) {
    if (c == ' ')
      url += "%20";
    else
      url += c;
  }
  return url + "&v=" + identity->version;
}

// Returns a copy made under the lock, so the caller can use it after the lock is released.
fs::path system_apps_folder() {
  std::lock_guard hold(system_apps().lock);
  return system_apps().folder;
}

void set_system_apps_folder(fs::path folder) {
  std::lock_guard hold(system_apps().lock);
  system_apps().folder = std::move(folder);
}

}  // namespace hearthframe
