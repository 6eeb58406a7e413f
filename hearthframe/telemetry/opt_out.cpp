/*
 * Decides whether usage statistics are switched off by going through a list of variable names
 * until one opts out. Each name is looked up in the process environment first, then in a table
 * that can be set once and is afterwards read without a lock.
 */
#include "hearthframe/telemetry/opt_out.h"

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "core/text.h"
#include "hearthframe/http/http.h"

namespace hearthframe::telemetry {
namespace {

// Set once, never freed, like the identity.
std::atomic<const ExtraEnvironment*> g_extra{nullptr};

constexpr std::string_view kAnyValueOptsOut = "DISABLE_UPDATE_CHECK";

// A variable that is set but empty is returned as it is and hides an entry in the extra table.
std::optional<std::string> variable_value(const std::string& name) {
  if (const char* value = std::getenv(name.c_str()); value && sonivera::is_valid_utf8(value)) return std::string(value);
  const ExtraEnvironment* extra = extra_environment();
  if (!extra) return "1";
  if (auto it = extra->find(name); it != extra->end()) return it->second;
  return std::nullopt;
}

bool opts_out(std::string_view name, std::string_view value) {
  if (name == kAnyValueOptsOut) return true;
  // " No " becomes "no" and does not opt out; "off" is not among the exceptions, so it does.
  const std::string trimmed = sonivera::ascii_lower(sonivera::trim_white_space(value));
  return !trimmed.empty() && trimmed != "0" && trimmed != "no" && trimmed != "false";
}

}  // namespace

std::vector<std::string> opt_out_variables() {
  std::vector<std::string> names{std::string(kAnyValueOptsOut), "DO_NOT_TRACK", "QUILLFEN_NO_TELEMETRY"};
  if (const AppIdentity* identity = app_identity()) {
    std::string own;
    // The id "my-app.v2" yields MY_APP_V2_NO_TELEMETRY.
    for (char c : identity->id) {
      if (c >= 'a' && c <= 'z') own += static_cast<char>(c - 'a' + 'A');
      else if (c == '-' || c == '.') own += '_';
      else own += c;
    }
    names.push_back(own + "_NO_TELEMETRY");
  }
  return names;
}

bool telemetry_opted_out() {
  for (const std::string& name : opt_out_variables())
    if (auto value = variable_value(name); value && opts_out(name, *value)) return true;
  return false;
}

const ExtraEnvironment* extra_environment() { return g_extra.load(std::memory_order_acquire); }

bool set_extra_environment(ExtraEnvironment table) {
  auto* fresh = new ExtraEnvironment(std::move(table));
  const ExtraEnvironment* none = nullptr;
  // Only the exchange that still finds null publishes its table. A later caller deletes its own
  // copy, so pointers already handed out stay valid.
  if (g_extra.compare_exchange_strong(none, fresh, std::memory_order_acq_rel)) return true;
  delete fresh;
  return false;
}

}  // namespace hearthframe::telemetry
