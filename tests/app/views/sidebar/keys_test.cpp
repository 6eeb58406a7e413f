#include "app/views/sidebar/keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/test_host.h"

namespace sonivera {
namespace {

TEST(Keys, TwoRowsOfKeyAndDescriptionWithTheMinusSignInTheZoomHint) {
  ui::TestHost host;
  host.mount(ui::component(Keys));
  const auto rows = host.find_all("div.keys");
  ASSERT_EQ(rows.size(), 2u);
  auto hints = [&](uint32_t row) {
    std::vector<std::string> out;
    for (uint32_t span : host.find_all_in(row, "span")) {
      const uint32_t kbd = host.find_in(span, "kbd");
      const std::string all = host.text(span), key = host.text(kbd);
      EXPECT_EQ(all.rfind(key, 0), 0u) << "the key comes first: " << all;
      out.push_back(key + "|" + all.substr(key.size()));
    }
    return out;
  };
  EXPECT_EQ(hints(rows[0]), (std::vector<std::string>{
                                "Tab ⇧Tab|next / prev split", "Enter|keep + next", "⌫|delete + next",
                                ", .|nudge 10 ms (⇧ 100 ms)", "S|snap to silence", "M|add split", "C|listen again",
                                "⌘Z|undo", "⌘Enter|file done"}));
  EXPECT_EQ(hints(rows[1]),
            (std::vector<std::string>{"T|title", "R|rename file", "P|preview cuts", "X|cut / keep this part",
                                      "G|cut / keep silence", "A|A/B compare", "F|flag file", "⌘E|export",
                                      "⇧⌘E|export done files", "Space|play / pause", "← →|±5 s (⇧ 0.5 s, ⌥ 10 ms)",
                                      "↑ ↓|prev / next file", "+ \xE2\x88\x92|zoom", "drag marker|move split"}));
}

}  // namespace
}  // namespace sonivera
