// The page's half of the runtime: the script that applies patches to the
// DOM, forwards events with their stop/prevent rules already applied, runs
// evaluated scripts and answers focus and rectangle requests. A host loads
// it after defining window.__svPost(text), its way of sending a message to
// C++. The headless test host implements the same behaviour in C++.
#pragma once

#include <string_view>

namespace ui {

std::string_view page_bridge_script();

}  // namespace ui
