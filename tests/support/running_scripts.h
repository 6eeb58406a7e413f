// For component tests whose scripts talk back through a channel: in the
// page such a script keeps running, so the TestHost gives the scripts that
// hold `marker` no answer; every other script answers null.
#pragma once

#include <string>
#include <string_view>

#include "ui/test_host.h"

namespace sonivera::testing {

inline void keep_running_scripts(ui::TestHost& host, std::string marker) {
  host.answer_scripts([marker = std::move(marker)](std::string_view js) -> ui::TestHost::ScriptAnswer {
    if (js.find(marker) != std::string_view::npos) return std::nullopt;
    return sonivera::json::Value();
  });
}

}  // namespace sonivera::testing
