// Anonymous usage statistics: the events the maker's applications record,
// and the user's consent that decides whether they are kept. Everything
// runs on the calling thread on small local files (telemetry_files.h) and
// never fails towards the caller; the sender (telemetry_sender.h) delivers
// the queue.
//
//   record_event(UpdateOffered{offer.version});   // kept only while enabled
//   if (show_consent) mark_informed();            // the banner was shown
//   set_consent(false);                           // the user said no
//
// Events are kept when no opt-out variable is in force (opt_out.h) and the
// user said yes, or was shown the consent banner and has not answered.
// Before the banner was ever shown, after a no, before the sender's start,
// and while no identity is set, events are dropped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "hearthframe/telemetry/telemetry_files.h"

namespace hearthframe::telemetry {

// A prop's value; a flag is written "yes" or "no", a number in decimal.
struct PropValue {
  std::variant<std::string, bool, uint32_t> value;
  static PropValue text(std::string text) { return {std::move(text)}; }
  static PropValue flag(bool flag) { return {flag}; }
  static PropValue number(uint32_t number) { return {number}; }
  bool operator==(const PropValue&) const = default;
};

struct AppStarted {};
struct AppInstalled {};  // recorded by record_event itself, before a run's first event
struct UpdateOffered {
  std::string to;  // the offered version
};
struct UpdateClicked {
  std::string to;
};
// An event of the application's own; a later prop replaces an earlier one
// of the same key.
struct Custom {
  std::string name;
  std::vector<std::pair<std::string, PropValue>> props;
};
// Recorded once per installation, with the days since the first event.
struct Milestone {
  std::string name;
};

using UsageEvent = std::variant<AppStarted, AppInstalled, UpdateOffered, UpdateClicked, Custom, Milestone>;

// Records the event when the statistics are enabled: the first one of an
// installation makes the install id and is preceded by "app_installed"; a
// queue of 262,144 bytes or more takes nothing until the sender cut it.
void record_event(const UsageEvent& event);

// Stores the consent banner's answer; a no also deletes the queue (the
// install id stays, for a later yes).
void set_consent(bool yes);
// Notes that the consent banner has been shown.
void mark_informed();
// The stored answer: none while not answered (and without an identity).
std::optional<bool> telemetry_consent();
// Whether events are recorded and sent now.
bool telemetry_enabled();

// The event's queue line at `t` (unix seconds); a milestone's "days" is
// record_event's to add.
Line event_line(const UsageEvent& event, uint64_t t);
// The text itself when it is 1 to 20 bytes of ASCII letters, digits, "-"
// and "."; otherwise "unknown". Versions go through it before they are kept.
std::string clean_prop_text(std::string_view text);
// This run's id, 32 lower-case hex digits of 16 random bytes, the same for
// every line of the run; none when the system's random source fails.
const std::optional<std::string>& launch_id();

}  // namespace hearthframe::telemetry
