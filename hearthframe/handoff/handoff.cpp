#include "hearthframe/handoff/handoff.h"

namespace hearthframe {

std::optional<sonivera::json::Value> take_handoff(std::string_view, std::string_view) { return std::nullopt; }

}  // namespace hearthframe
