/*
 * Mounts the key hints alone, splits each span into its key and the text after it, and compares
 * both rows with the shared table of expected hints.
 */
#include "app/views/sidebar/keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/key_hints.h"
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
      // The bar marks where the key ends, so text that slips from one side to the other fails the
      // comparison.
      out.push_back(key + "|" + all.substr(key.size()));
    }
    return out;
  };
  const auto& expected = testing::key_hint_rows();
  EXPECT_EQ(hints(rows[0]), expected[0]);
  EXPECT_EQ(hints(rows[1]), expected[1]);
}

}  // namespace
}  // namespace sonivera
