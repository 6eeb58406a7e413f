/*
 * Draws the application's banners: an update offer and a notice in a strip at the top, and the
 * consent question at the bottom. Banners owns the signals and starts three tasks that get them:
 * update_check_loop, notice_loop and telemetry_sender. A render only reads the signals and builds
 * nodes from them. Clicks go the other way: UpdateActions reports the click and starts the install
 * or opens the link, while the notice and consent buttons pass on the user's choice and then clear
 * their own signal.
 */
#include "hearthframe/ui/banners/banners.h"

#include <charconv>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include "hearthframe/http/http.h"
#include "hearthframe/notice/notice.h"
#include "hearthframe/open/open.h"
#include "hearthframe/telemetry/telemetry_sender.h"
#include "hearthframe/telemetry/usage_events.h"
#include "hearthframe/update_check/update_check.h"
#include "ui/runtime.h"

namespace hearthframe {
namespace {

// The strip floats over the top of the page instead of pushing it down: it
// lets the pointer through, and only the banners in it take clicks.
constexpr std::string_view kStylesheet = R"css(
.hearth-banners {
  position: fixed; top: var(--hearth-header-h, 44px); left: 0; right: 0; z-index: 999;
  display: flex; flex-direction: column; pointer-events: none;
}
.hearth-banners > * { pointer-events: auto; }
.hearth-banner {
  display: flex; align-items: center; gap: 14px; box-sizing: border-box; padding: 8px 16px;
  background: var(--hearth-accent, #6ea8fe); color: #fff; font: 13px/1.4 system-ui, sans-serif;
  box-shadow: 0 2px 6px rgba(0, 0, 0, 0.25);
}
.hearth-banner + .hearth-banner { border-top: 1px solid rgba(255, 255, 255, 0.25); }
.hearth-banner-text { flex: 1 1 auto; min-width: 0; }
.hearth-banner-text strong { font-weight: 700; }
.hearth-banner-link {
  flex-shrink: 0; padding: 4px 10px; border: 1px solid rgba(255, 255, 255, 0.45); border-radius: 5px;
  background: transparent; color: #fff; font: 600 13px/1.4 system-ui, sans-serif; white-space: nowrap; cursor: pointer;
}
.hearth-banner-link:hover { background: rgba(255, 255, 255, 0.15); }
.hearth-banner-close {
  flex-shrink: 0; padding: 0 4px; border: 0; background: transparent; color: #fff;
  font-size: 20px; line-height: 1; opacity: 0.7; cursor: pointer;
}
.hearth-banner-close:hover { opacity: 1; }
.hearth-consent {
  position: fixed; left: 0; right: 0; bottom: 0; z-index: 999; box-shadow: 0 -2px 6px rgba(0, 0, 0, 0.25);
}
)css";

using OfferSignal = ui::Signal<std::optional<UpdateOffer>>;
using StateSignal = ui::Signal<std::optional<InstallState>>;
using ErrorSignal = ui::Signal<std::optional<std::string>>;
using NoticeSignal = ui::Signal<std::optional<Notice>>;

// What the application gave the strip last: the tasks and buttons made on
// earlier renders still reach its newest closures.
struct Given {
  // Either callback may be empty; report tests for that before it calls one.
  ui::Callback<std::string> on_update_offered;
  ui::Callback<std::string> on_update_clicked;
  bool usage_statistics = true;
};

// The application's handler hears of the version; without one, the strip
// records the usage event itself when its statistics may run.
void report(const ui::Callback<std::string>& handler, bool usage_statistics, const std::string& version,
            const telemetry::UsageEvent& event) {
  // Never both: an application with a handler gets the version and has to record an event itself
  // if it wants one. With no handler and the statistics off, nothing happens.
  if (handler) handler(version);
  else if (usage_statistics) telemetry::record_event(event);
}

std::string display_name() {
  const AppIdentity* identity = app_identity();
  return identity ? identity->name : std::string();
}

std::string running_version() {
  const AppIdentity* identity = app_identity();
  return identity ? identity->version : std::string();
}

// Only the version is set in bold. The callers put the spaces and punctuation into the texts
// around it, as nothing is added here.
ui::Node banner_text(std::string before, const std::string& version, std::string after) {
  return ui::span().cls("hearth-banner-text").children(std::move(before), ui::el("strong").children(version),
                                                       std::move(after));
}

// A running install goes before an error, and an error before the plain offer. With the name
// "Demo", version 1.4.0 and Downloading{0}, the text is "Downloading Demo 1.4.0… 0.0 MB".
ui::Node update_text(const UpdateBannerProps& p, const std::string& name) {
  const std::string& v = p.offer.version;
  if (p.install_state) {
    if (const auto* downloading = std::get_if<Downloading>(&*p.install_state))
      return banner_text("Downloading " + name + " ", v, "… " + megabytes_text(downloading->bytes));
    if (std::holds_alternative<Checking>(*p.install_state))
      return banner_text("Checking the download of " + name + " ", v, "…");
    // Whatever is neither Downloading nor Checking ends up here, so a state added to InstallState
    // would read as installing until it gets a branch of its own.
    return banner_text("Installing " + name + " ", v, ": it restarts in a moment.");
  }
  // Reached only without an install state, so UpdateBanner still draws its buttons beside the
  // error and the user can try again.
  if (p.install_error) return banner_text("Couldn't install " + name + " ", v, ": " + *p.install_error + ".");
  return banner_text(name + " ", v, " is available (you have " + running_version() + ").");
}

// The update banner's handlers, on the strip's state.
struct UpdateActions {
  // Shared with Banners, which overwrites the object at each render; the handlers look into it at
  // the click, not when they are made.
  std::shared_ptr<const Given> given;
  OfferSignal update_offer;
  StateSignal install_state;
  ErrorSignal install_error;

  void clicked(const UpdateOffer& offer) const {
    report(given->on_update_clicked, given->usage_statistics, offer.version, telemetry::UpdateClicked{offer.version});
  }
  // The state is set before the watcher is spawned, so the banner can change to the download text
  // and lose its buttons without waiting for the watcher's first report. The old error is cleared
  // as well, or it would show again as soon as the state is emptied.
  void install_click(const UpdateOffer& offer) const {
    clicked(offer);
    install_error.set(std::nullopt);
    install_state.set(Downloading{0});
    ui::spawn(install_watcher(offer, install_state, install_error));
  }
  // Leaves the signals alone, so the offer stays on screen after the link was opened.
  void download_click(const UpdateOffer& offer) const {
    clicked(offer);
    open_link(offer.url);
  }
  // Empties the offer only; install_state and install_error keep their values, which are not drawn
  // without an offer.
  void hide_update_click() const { update_offer.set(std::nullopt); }
};

// The handlers copy the id and the address out of the notice. They run after this render, when the
// notice it refers to may have been replaced.
ui::Node notice_banner(const Notice& notice, NoticeSignal current_notice) {
  auto banner = ui::div()
                    .cls("hearth-banner hearth-notice")
                    .attr("role", "status")
                    .children(ui::span().cls("hearth-banner-text").children(notice.text));
  // A notice without an address gets no link button, but the close button below is there either
  // way.
  if (notice.url)
    banner = std::move(banner).children(
        ui::button()
            .cls("hearth-banner-link")
            .on_click([url = *notice.url](const ui::MouseEvent&) { open_link(url); })
            .children(notice.link_text.value_or("Open")));
  return std::move(banner).children(ui::button()
                                        .cls("hearth-banner-close")
                                        .title("Don't show this message again")
                                        .attr("aria-label", "Dismiss the message")
                                        .on_click([id = notice.id, current_notice](const ui::MouseEvent&) {
                                          // dismiss_notice_click
                                          dismiss_notice(id);
                                          // Takes the banner off the screen now; dismiss_notice
                                          // was given the id alone and can't reach this signal.
                                          current_notice.set(std::nullopt);
                                        })
                                        .children("×"));
}

ui::Node consent_banner(ui::Signal<bool> show_consent) {
  const std::string name = display_name();
  // Makes one handler per button. The inner closure copies the signal and the answer, because it
  // is called long after this function has returned.
  auto answer = [show_consent](bool yes) {  // consent_keep_click, consent_off_click
    return [show_consent, yes](const ui::MouseEvent&) {
      // A no also deletes the queued events. Once an answer is stored, telemetry_sender no longer
      // asks for this banner at a later start.
      telemetry::set_consent(yes);
      show_consent.set(false);
    };
  };
  return ui::div()
      .cls("hearth-banner hearth-consent")
      .attr("role", "status")
      .children(ui::span().cls("hearth-banner-text").children(
                    ui::el("strong").children(name + " shares anonymous usage statistics. "),
                    "Whether it is installed and opened, and its version and operating system — never your files, "
                    "data, accounts or anything you type."),
                ui::button().cls("hearth-banner-link").on_click(answer(true)).children("OK"),
                ui::button().cls("hearth-banner-link").on_click(answer(false)).children("Turn off"));
}

}  // namespace

// Works from its props alone and changes no signal itself: what a button does is up to the
// callbacks it was given.
ui::Node UpdateBanner(const UpdateBannerProps& props) {
  const std::string name = display_name();
  auto banner = ui::div().cls("hearth-banner").attr("role", "status").children(update_text(props, name));
  // Without the buttons a second click can't start another install beside the running one.
  if (props.install_state) return banner;  // no buttons while the install runs
  const UpdateOffer& offer = props.offer;
  // One action button, chosen by can_install. Either handler holds a copy of the offer, so the
  // callback gets the version that was on screen, even if a newer offer has arrived since.
  ui::Node action =
      props.can_install
          ? ui::button()
                .cls("hearth-banner-link")
                .title("Download " + offer.version + ", check it, install it in place of this version and restart " +
                       name)
                .on_click([on_install = props.on_install, offer](const ui::MouseEvent&) { on_install(offer); })
                .children("Install & restart")
          : ui::button()
                .cls("hearth-banner-link")
                .on_click([on_download = props.on_download, offer](const ui::MouseEvent&) { on_download(offer); })
                .children("Download");
  auto close = ui::button()
                   .cls("hearth-banner-close")
                   .title("Hide until the next launch")
                   .attr("aria-label", "Hide the update notice")
                   .on_click([on_hide = props.on_hide](const ui::MouseEvent&) { on_hide(); })
                   .children("×");
  return std::move(banner).children(std::move(action), std::move(close));
}

// 1,250,000 bytes are 12 tenths with 50,000 left over, which rounds up to 13 and gives "1.3 MB";
// 12,345,678 bytes give "12.3 MB". Rounding by the remainder avoids adding to bytes, which could
// overflow near the top of the range.
std::string megabytes_text(uint64_t bytes) {
  // Tenths of a megabyte, rounded half up, in integers: no float, no locale.
  const uint64_t tenths = bytes / 100'000 + (bytes % 100'000 >= 50'000 ? 1 : 0);
  // Room enough: the largest uint64_t gives 14 digits before the point, then the point and one
  // digit.
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, tenths / 10).ptr;
  *end++ = '.';
  // One digit from 0 to 9, written for 0 too, so 3,000,000 bytes read "3.0 MB" and the text keeps
  // its form while a download counts up.
  end = std::to_chars(end, digits + sizeof digits, tenths % 10).ptr;
  return std::string(digits, end) + " MB";
}

// The hooks come first and without conditions, so that each render makes the same calls in the
// same order. A hook placed in one of the branches further down would break that.
ui::Node Banners(const BannersProps& props) {
  // The first render's hooks, in this order.
  OfferSignal update_offer = ui::use_signal<std::optional<UpdateOffer>>();
  ui::Signal<bool> can_install = ui::use_signal(false);
  StateSignal install_state = ui::use_signal<std::optional<InstallState>>();
  // Starts with the message failed_update_message returns, if there is one. It shows only once an
  // offer is there, since the update banner is what draws it.
  ErrorSignal install_error = ui::use_hook([] { return ErrorSignal(failed_update_message()); });
  NoticeSignal current_notice = ui::use_signal<std::optional<Notice>>();
  ui::Signal<bool> show_consent = ui::use_signal(false);
  // Made once and then refilled by the next line at each render, so the pointers held by older
  // closures stay good.
  auto given = ui::use_hook([] { return std::make_shared<Given>(); });
  *given = {props.on_update_offered, props.on_update_clicked, props.usage_statistics};
  ui::use_task([&] {
    return update_check_loop(
        can_install, update_offer,
        [given = std::shared_ptr<const Given>(given)](const std::string& version) {
          // Reads the handler and the statistics flag from given at the time of the offer. The
          // flag passed to the loop itself is the one from when the task was made.
          report(given->on_update_offered, given->usage_statistics, version, telemetry::UpdateOffered{version});
        },
        props.usage_statistics);
  });
  ui::use_task([&] { return notice_loop(current_notice); });
  ui::use_task([&] { return telemetry::telemetry_sender(show_consent, props.usage_statistics); });
  // Does nothing while the signal is false. Once the banner is asked for, the state is marked as
  // informed, and from then on events count as allowed until the user answers, unless an opt-out
  // is in force.
  ui::use_effect([show_consent] {  // mark_consent_seen
    if (show_consent.read()) telemetry::mark_informed();
  });

  ui::Node update;
  if (const auto& offer = update_offer.read()) {
    // Built anew for each render that has an offer. The three callbacks below copy it, and with it
    // the signals and the pointer to given, so they do not depend on this local.
    const UpdateActions actions{given, update_offer, install_state, install_error};
    update = ui::component(UpdateBanner,
                           UpdateBannerProps{
                               .offer = *offer,
                               .can_install = can_install.read(),
                               .install_state = install_state.read(),
                               .install_error = install_error.read(),
                               .on_install = [actions](UpdateOffer shown) { actions.install_click(shown); },
                               .on_download = [actions](UpdateOffer shown) { actions.download_click(shown); },
                               .on_hide = [actions] { actions.hide_update_click(); },
                           });
  }
  // Stays an empty node without a notice, as update does without an offer; both are handed to the
  // strip in either case.
  ui::Node notice;
  if (const auto& shown = current_notice.read()) notice = notice_banner(*shown, current_notice);
  // The order in the strip is the order on screen: update, notice, then the application's own
  // children. The consent banner stands outside it because it is fixed to the bottom of the
  // window, not to the top.
  return ui::fragment({
      ui::style_element(std::string(kStylesheet)),
      ui::div().cls("hearth-banners").children(std::move(update), std::move(notice), props.children),
      show_consent.read() ? consent_banner(show_consent) : ui::Node(),
  });
}

}  // namespace hearthframe
