// The strip of update, notice and usage-statistics banners under the header,
// and the owner of the shared library's background work for the window:
// mounting it starts the daily update check, the one-time notice fetch and
// the usage-statistics sender, which stop when it goes. The application
// mounts exactly one, after the rest of its page, and keeps it mounted.
//
//   ui::component(hearthframe::Banners, hearthframe::BannersProps{.usage_statistics = true});
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "hearthframe/update_check/latest_json.h"  // UpdateOffer
#include "hearthframe/update_check/self_update.h"  // InstallState
#include "ui/node.h"

namespace hearthframe {

struct BannersProps {
  ui::Node children{};                            // the application's own banners, after the notice
  ui::Callback<std::string> on_update_offered{};  // empty: the library records the usage event itself
  ui::Callback<std::string> on_update_clicked{};  // likewise, for "Download" and "Install & restart"
  bool usage_statistics = true;  // false: no sender, no consent banner, no usage event of the strip's
  bool operator==(const BannersProps&) const = default;
};

// Renders the strip (a style element, div.hearth-banners with the update
// banner, the notice banner and `children`) and after it the consent
// banner, pinned to the bottom of the window.
ui::Node Banners(const BannersProps& props);

struct UpdateBannerProps {
  UpdateOffer offer;
  bool can_install = false;
  std::optional<InstallState> install_state{};
  std::optional<std::string> install_error{};
  ui::Callback<UpdateOffer> on_install{};   // "Install & restart", with the offer shown
  ui::Callback<UpdateOffer> on_download{};  // "Download"
  ui::Callback<> on_hide{};                 // "×"
  bool operator==(const UpdateBannerProps&) const = default;
};

// The update banner of the strip: the offer with the state of its install,
// and its buttons while no install runs. Banners mounts it while it has an
// offer.
ui::Node UpdateBanner(const UpdateBannerProps& props);

// "12.3 MB": bytes ÷ 1,000,000, rounded to one decimal, locale-free.
std::string megabytes_text(uint64_t bytes);

}  // namespace hearthframe
