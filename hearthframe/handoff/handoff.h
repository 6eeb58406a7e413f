// Hand-off requests: how one of the maker's applications asks another to
// open something. The folder-watch loop takes this application's pending
// "open" request on every pass.
#pragma once

#include <optional>
#include <string_view>

#include "core/json_value.h"

namespace hearthframe {

// The pending request of `app` and `kind`, taken (read and deleted), when
// it is fresh; none otherwise. Never fails; may block on the file system.
// For now there is never a request.
std::optional<sonivera::json::Value> take_handoff(std::string_view app, std::string_view kind);

}  // namespace hearthframe
