// The daily look for a newer version of the application on the maker's
// site, and whether an offer can be installed from inside the application.
// The banners start update_check_loop when they are mounted; it fetches the
// manifest (latest_json.h), and a newer version becomes their offer.
//
//   ui::spawn(update_check_loop(can_install, update_offer, {}, true));
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "hearthframe/update_check/latest_json.h"
#include "ui/reactive.h"
#include "ui/task.h"

namespace hearthframe {

// Called with the version text when a version is offered.
using UpdateOfferedHandler = std::function<void(const std::string& version)>;

// Runs on the UI executor for as long as the banners live: the first check
// 3 s after the start, then at the first hourly wake that finds the wall
// clock more than a day past the previous check (or behind it). A version
// is offered once per run: `on_update_offered` is called with it (when
// given; else, with `usage_statistics`, the usage event is recorded), then
// `can_install` and `update_offer` are set. Every failure is silent.
// Nothing is asked under DISABLE_UPDATE_CHECK (any value) or without an
// identity; QUILLFEN_UPDATE_URL replaces the manifest's address.
ui::Task<void> update_check_loop(ui::Signal<bool> can_install, ui::Signal<std::optional<UpdateOffer>> update_offer,
                                 UpdateOfferedHandler on_update_offered, bool usage_statistics);

// Whether the offer can be downloaded and installed in place: it carries a
// digest, its address is a safe https link, and this copy replaces itself
// from such a download (installed_by_setup).
bool can_install_in_app(const UpdateOffer& offer);

// The running program that a download at `url` can replace: only for an
// AppImage (the download's name ends ".AppImage", in any ASCII case), the
// file $APPIMAGE names (set by the AppImage runtime), else the running
// executable; it must be a regular file in a folder this user may write,
// since the new file is renamed over it. Else none.
std::optional<std::filesystem::path> installed_by_setup(std::string_view url);

// The file name at the end of a download address, without query or
// fragment; "update" when it is empty, starts with "." or holds ":" or "\".
std::string url_file_name(std::string_view url);

// The application's page on the maker's site, {site}/en/apps/{id}; while
// no identity is set, {site}/en/apps.
std::string apps_page_url();

}  // namespace hearthframe
