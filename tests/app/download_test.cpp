#include "app/download.h"

#include <gtest/gtest.h>

#include "app/state.h"
#include "support/test_app.h"
#include "ui/test_host.h"

namespace sonivera {
namespace {

TEST(UrlDialog, OpensEmptyUnlessADownloadRuns) {
  ui::TestHost host;
  App app = App::create(testing::null_output_workers(testing::no_scans()));
  open_url_dialog(app);
  EXPECT_EQ(app.url_text.peek(), std::string());

  app.url_text.set(std::nullopt);
  auto [events, receiver] = make_channel<DownloadEvent>();
  app.download.set(DownloadHandle{std::move(receiver)});
  open_url_dialog(app);
  EXPECT_EQ(app.url_text.peek(), std::nullopt);
}

}  // namespace
}  // namespace sonivera
