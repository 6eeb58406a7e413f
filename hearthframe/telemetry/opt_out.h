// The environment variables that switch the usage statistics off, for the
// store (nothing is recorded) and the sender (nothing is sent, the consent
// banner is not shown).
#pragma once

#include <map>
#include <string>
#include <vector>

namespace hearthframe::telemetry {

// Values of the opt-out variables found outside the process environment.
using ExtraEnvironment = std::map<std::string, std::string, std::less<>>;

// "DISABLE_UPDATE_CHECK", "DO_NOT_TRACK", "QUILLFEN_NO_TELEMETRY" and, with
// an identity, the application's own: its id upper-cased with "-" and "."
// as "_", then "_NO_TELEMETRY" (SONIVERA_NO_TELEMETRY).
std::vector<std::string> opt_out_variables();

// Whether one of the variables is in force. DISABLE_UPDATE_CHECK is with any
// value, the empty one included; the others with a value that, trimmed, is
// not empty and is none of "0", "no", "false" in any letter case. A value
// that is not UTF-8 counts as absent; an absent one is looked up in the
// extra environment, and while that is unset every variable reads "1", so
// the answer is "opted out" until the sender's start has set it.
bool telemetry_opted_out();

// The extra environment, null until it is set.
const ExtraEnvironment* extra_environment();
// Sets it for the rest of the process. The first call wins (true); a later
// one changes nothing (false). Safe from any thread.
bool set_extra_environment(ExtraEnvironment table);

}  // namespace hearthframe::telemetry
