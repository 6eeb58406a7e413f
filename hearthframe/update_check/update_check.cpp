#include "hearthframe/update_check/update_check.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "core/build_target.h"
#include "core/text.h"
#include "hearthframe/clock/wall_clock.h"
#include "hearthframe/http/http.h"
#include "hearthframe/http/maker_site.h"
#include "hearthframe/open/open.h"
#include "hearthframe/telemetry/usage_events.h"
#include "ui/runtime.h"

namespace hearthframe {
namespace {

using namespace std::chrono_literals;

constexpr int64_t kCheckIntervalSecs = 86'399;  // "more than" this: a day

// The manifest's address: QUILLFEN_UPDATE_URL as it is when set and UTF-8,
// else the application's feed on the maker's site.
std::string manifest_url(const AppIdentity& identity) {
  if (const char* custom = std::getenv("QUILLFEN_UPDATE_URL"); custom && sonivera::is_valid_utf8(custom))
    return custom;
  return maker_site() + "/downloads/" + identity.id + "/latest/latest.json";
}

// One look at the manifest: the offer it makes this copy, if any.
ui::Task<std::optional<UpdateOffer>> fetch_update_offer() {
  const AppIdentity* identity = app_identity();
  if (std::getenv("DISABLE_UPDATE_CHECK") || !identity) co_return std::nullopt;
  const std::string url = manifest_url(*identity);
  const std::optional<HttpResponse> answer = co_await http_request(url, "updater", 5s, false, {}, std::nullopt);
  // An error status may still carry the manifest: the body counts whatever it is.
  if (!answer) co_return std::nullopt;
  co_return choose_artifact(answer->body, identity->version, sonivera::kBuildOs, sonivera::kBuildArch,
                            apps_page_url());
}

// Whether a check is due: more than a day since `checked_at`, or the clock
// was set back before it.
bool check_due(int64_t checked_at, int64_t now) {
  if (now < checked_at) return true;
  // The difference of two int64 values fits in 64 unsigned bits.
  return static_cast<uint64_t>(now) - static_cast<uint64_t>(checked_at) > static_cast<uint64_t>(kCheckIntervalSecs);
}

}  // namespace

ui::Task<void> update_check_loop(ui::Signal<bool> can_install, ui::Signal<std::optional<UpdateOffer>> update_offer,
                                 UpdateOfferedHandler on_update_offered, bool usage_statistics) {
  co_await ui::sleep_for(3s);
  std::optional<std::string> last_offered;
  for (;;) {
    if (std::optional<UpdateOffer> offer = co_await fetch_update_offer(); offer && offer->version != last_offered) {
      last_offered = offer->version;
      if (on_update_offered) on_update_offered(offer->version);
      else if (usage_statistics) telemetry::record_event(telemetry::UpdateOffered{offer->version});
      can_install.set(can_install_in_app(*offer));
      update_offer.set(std::move(*offer));
    }
    const int64_t checked_at = wall_clock_secs();
    do co_await ui::sleep_for(3600s);
    while (!check_due(checked_at, wall_clock_secs()));
  }
}

bool can_install_in_app(const UpdateOffer& offer) {
  return !offer.sha256.empty() && is_safe_link(offer.url) && sonivera::ascii_lower(offer.url).starts_with("https://") &&
         installed_by_setup(offer.url).has_value();
}

std::optional<std::filesystem::path> installed_by_setup(std::string_view url) {
  if (!sonivera::ascii_lower(url_file_name(url)).ends_with(".appimage")) return std::nullopt;
  std::error_code ec;
  std::filesystem::path program;
  if (const char* appimage = std::getenv("APPIMAGE")) program = appimage;
  else program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || program.empty()) return std::nullopt;
  program = std::filesystem::absolute(program, ec);
  // A link is not the program: the rename would replace the link alone.
  if (ec || !std::filesystem::is_regular_file(std::filesystem::symlink_status(program, ec))) return std::nullopt;
  // The new file is renamed over the program, which needs the folder's
  // write permission, as this process holds it (capabilities included).
  if (::faccessat(AT_FDCWD, program.parent_path().c_str(), W_OK, AT_EACCESS) != 0) return std::nullopt;
  return program;
}

std::string url_file_name(std::string_view url) {
  url = url.substr(0, url.find_first_of("?#"));
  const size_t slash = url.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? url : url.substr(slash + 1);
  if (name.empty() || name.starts_with('.') || name.find_first_of(":\\") != std::string_view::npos) return "update";
  return std::string(name);
}

std::string apps_page_url() {
  const AppIdentity* identity = app_identity();
  if (!identity) return maker_site() + "/en/apps";
  return maker_site() + "/en/apps/" + identity->id;
}

}  // namespace hearthframe
