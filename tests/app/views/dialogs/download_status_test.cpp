/*
 * Mounts the download status and the download log panel together on a test App and checks what
 * they render. A test writes the App's download or download_log inside the host's runtime, lets
 * the page settle and reads it back through selectors; clicks go the other way, from a button into
 * that state. The download drives the status row and its bar, the log drives the panel below, and
 * a cancel clears the first and leaves its failure in the second. No event is sent through a
 * channel here: phases are set directly.
 */
#include "app/views/dialogs/download_status.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/download.h"
#include "app/state.h"
#include "core/channel.h"
#include "support/test_app.h"
#include "ui/test_host.h"

namespace sonivera {
namespace {

// The two panels as the sidebar shows them, on the test's App.
struct Given {
  App app;
  // Any two values compare equal, so a comparison of these props never reports a change. What the
  // panels show has to follow from the App's own state.
  bool operator==(const Given&) const { return true; }
};

// The App is provided as context before the children are built, since neither component is handed
// it as an argument.
ui::Node Panels(const Given& given) {
  ui::provide_context(given.app);
  return ui::div().children(ui::component(DownloadStatus), ui::component(DownloadLogPanel));
}

struct DownloadPanelsTest : ::testing::Test {
  ui::TestHost host;
  App app = App::create(testing::null_output_workers(testing::no_scans()));

  void SetUp() override { host.mount(ui::component(Panels, Given{app})); }

  // State is changed inside the host's runtime, and the settle afterwards lets the page follow
  // before the caller reads it.
  void run(const std::function<void()>& change) {
    host.runtime().with(change);
    host.settle();
  }
  void show(DownloadPhase phase) {
    run([&] {
      // The sending end dies with this lambda and sends nothing, so the phase set below is not
      // replaced by a later event.
      auto [events, receiver] = make_channel<DownloadEvent>();
      app.download.set(DownloadHandle{.events = std::move(receiver), .phase = phase});
    });
  }
  void show_log(DownloadLog log) {
    run([&] { app.download_log.set(std::move(log)); });
  }
  std::string status_text() const { return host.text(host.find(".download .download-row span.dim")); }
  std::string bar_class() const { return host.attr(host.find(".download .progress"), "class").value_or("<none>"); }
  std::string bar_style() const {
    return host.attr(host.find(".download .progress div"), "style").value_or("<none>");
  }
  // Rows come in page order, so the first entry is the top row.
  std::vector<std::string> log_lines() const {
    std::vector<std::string> lines;
    for (uint32_t line : host.find_all(".download-log .log div")) lines.push_back(host.text(line));
    return lines;
  }
  uint32_t close_button() const { return host.find(".download-log .download-row button[title=Close]"); }
  // The toggle is the first button of the row, found by position because its label changes. at()
  // throws if the row has no button.
  uint32_t toggle_button() const { return host.find_all(".download-log .download-row button").at(0); }
};

TEST_F(DownloadPanelsTest, TheStatusShowsEachPhaseWithItsBar) {
  using namespace download_phase;
  EXPECT_FALSE(host.find(".download")) << "nothing while no download runs";
  struct Case {
    DownloadPhase phase;
    const char* text;
    const char* bar;
    const char* style;
  };
  // The text drops the fraction of a percent while the bar keeps it: 0.425 reads 42% beside a
  // width of 42.5%, and 0.999 stays at 99%, so 100% appears for a full 1.0. Without a fraction the
  // text has no number and the bar is full width and indeterminate.
  const Case cases[] = {
      {SettingUp{0.25f}, "Setting up the downloader (first time)… 25%", "progress", "width: 25%"},
      {FetchingInfo{}, "Fetching video info…", "progress indeterminate", "width: 100%"},
      {Downloading{0.425f}, "Downloading… 42%", "progress", "width: 42.5%"},
      {Downloading{0.999f}, "Downloading… 99%", "progress", "width: 99.9%"},
      {Downloading{1.0f}, "Downloading… 100%", "progress", "width: 100%"},
      {Downloading{0.0f}, "Downloading… 0%", "progress", "width: 0%"},
      {Downloading{std::nullopt}, "Downloading…", "progress indeterminate", "width: 100%"},
      {Converting{0.5f}, "Converting to WAV… 50%", "progress", "width: 50%"},
      {Converting{std::nullopt}, "Converting to WAV…", "progress indeterminate", "width: 100%"},
  };
  // The phases replace each other on one mounted page, so the bar also has to switch between its
  // plain and indeterminate class.
  for (const Case& c : cases) {
    show(c.phase);
    EXPECT_EQ(status_text(), c.text);
    EXPECT_EQ(bar_class(), c.bar) << c.text;
    EXPECT_EQ(bar_style(), c.style) << c.text;
  }
  show(Downloading{-0.5f});
  EXPECT_EQ(status_text(), "Downloading… 0%") << "a negative fraction counts as none";
}

TEST_F(DownloadPanelsTest, ANewHandleShowsFetchingInfoAndCancelEndsTheDownload) {
  run([&] {
    auto [events, receiver] = make_channel<DownloadEvent>();
    // No phase is given, so this checks the one a handle starts with.
    app.download.set(DownloadHandle{std::move(receiver)});
    app.download_log.set(DownloadLog{});
  });
  EXPECT_EQ(status_text(), "Fetching video info…");
  EXPECT_EQ(bar_class(), "progress indeterminate");

  const uint32_t cancel = host.find(".download .download-row button");
  ASSERT_EQ(host.text(cancel), "Cancel");
  host.click(cancel);
  EXPECT_FALSE(host.find(".download")) << "the status goes with the download";
  EXPECT_FALSE(app.download.peek());
  EXPECT_EQ(host.text(host.find(".download-log span.bad")), "✗ Download failed");
  EXPECT_EQ(host.text(host.find(".download-log .download-error")), "Download cancelled");
  EXPECT_TRUE(host.find(".download-log .log")) << "a failure unfolds the log";
  ASSERT_TRUE(close_button());
  EXPECT_EQ(host.text(close_button()), "×");
  // Closing drops the log from the state as well as from the page.
  host.click(close_button());
  EXPECT_FALSE(host.find(".download-log"));
  EXPECT_EQ(app.download_log.peek(), std::nullopt);
}

TEST_F(DownloadPanelsTest, WhileRunningTheLogUnfoldsNewestFirstWithoutAClose) {
  EXPECT_FALSE(host.find(".download-log")) << "nothing without a log";
  // Lines are stored oldest first; the panel turns them round when it shows them.
  show_log(DownloadLog{.lines = {"first", "second"}});
  EXPECT_EQ(host.text(host.find(".download-log .download-row span.dim")), "Downloader output");
  EXPECT_TRUE(host.find(".download-log .download-row span.spacer"));
  EXPECT_EQ(host.text(toggle_button()), "Show log");
  EXPECT_FALSE(close_button()) << "no close while it runs";
  EXPECT_FALSE(host.find(".download-log .log"));

  host.click(toggle_button());
  EXPECT_EQ(host.text(toggle_button()), "Hide log");
  EXPECT_EQ(log_lines(), (std::vector<std::string>{"second", "first"}));
  // The optional is dereferenced unchecked, which holds because show_log filled it above. The
  // added line must appear on top while the log stays unfolded.
  run([&] { app.download_log.update([](std::optional<DownloadLog>& log) { log->lines.push_back("third"); }); });
  EXPECT_EQ(log_lines(), (std::vector<std::string>{"third", "second", "first"}));
  EXPECT_FALSE(close_button());

  host.click(toggle_button());
  EXPECT_EQ(host.text(toggle_button()), "Show log");
  EXPECT_FALSE(host.find(".download-log .log"));
}

TEST_F(DownloadPanelsTest, ADoneLogNamesTheFileAndKeepsItsFolding) {
  // A finished download leaves the folding as it was, unlike a failure, which unfolds the log.
  for (bool expanded : {false, true}) {
    show_log(DownloadLog{.outcome = download_outcome::Done{"Song [id].wav"}, .lines = {"a"}, .expanded = expanded});
    const uint32_t ok = host.find(".download-log .download-row span.ok");
    ASSERT_TRUE(ok);
    EXPECT_EQ(host.text(ok), "✓ Downloaded");
    EXPECT_EQ(host.attr(ok, "title"), "Song [id].wav");
    EXPECT_FALSE(host.find(".download-error"));
    EXPECT_EQ(host.find(".download-log .log") != 0, expanded);
    EXPECT_TRUE(close_button());
  }
}

TEST_F(DownloadPanelsTest, ATickThatChangesNothingInAFullLogSendsNoPatch) {
  DownloadLog log{.expanded = true};
  for (size_t i = 0; i < DownloadLog::kMaxLines; ++i) log.lines.push_back("line " + std::to_string(i));
  // Passes a copy, so the local log stays intact and can be written again with equal contents.
  show_log(log);
  ASSERT_EQ(log_lines().size(), DownloadLog::kMaxLines);
  const size_t sent = host.messages().size();
  show_log(log);  // as the tick writes it back
  EXPECT_EQ(host.messages().size(), sent);

  // One more line (below the limit) sends that row alone.
  log.lines.pop_back();
  show_log(log);
  // Counted after the shortened log has been shown, so the difference covers the added line alone.
  const size_t before = host.messages().size();
  log.lines.push_back("line 299");
  show_log(log);
  ASSERT_EQ(host.messages().size(), before + 1);
  // The size limit tells one new row from a resend of the whole list, which would carry about
  // kMaxLines rows in the same single message.
  EXPECT_LT(host.messages().back().size(), 400u) << host.messages().back();
  EXPECT_EQ(log_lines().front(), "line 299");
}

}  // namespace
}  // namespace sonivera
