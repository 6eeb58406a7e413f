// The application's ten agent tools as the agent sees them: name, a
// description written for the agent, and the JSON Schema of the arguments.
// Nothing is checked against the schemas; each tool reads its own arguments.
#pragma once

#include "core/json_value.h"

namespace sonivera {

// How far edit_splits moves an added or moved split to the quietest moment;
// the catalogue quotes it in the description of "snap".
inline constexpr double kSnapRadiusSecs = 0.5;

// The ten tool definitions in the order the agent lists them, built afresh
// on every call.
json::Value tools_list();

}  // namespace sonivera
