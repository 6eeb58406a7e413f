#include "app/views/dialogs/download_status.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/state.h"
#include "app/views/handlers/handlers.h"
#include "core/decimal_text.h"
#include "core/saturate.h"
#include "ui/runtime.h"

namespace sonivera {
namespace {

constexpr const char* kSettingUp = "Setting up the downloader (first time)…";
constexpr const char* kFetchingInfo = "Fetching video info…";
constexpr const char* kDownloading = "Downloading…";
constexpr const char* kConverting = "Converting to WAV…";
constexpr const char* kDownloaded = "✓ Downloaded";
constexpr const char* kFailed = "✗ Download failed";
constexpr const char* kRunning = "Downloader output";

struct DownloadStatusView {
  std::string text;
  bool known = false;  // the bar shows the fraction rather than moving
  std::string bar_style;
};

// The whole percent, decimals dropped; a negative or NaN fraction gives 0.
std::string whole_percent(float fraction) {
  const double percent = std::fmax(static_cast<double>(fraction) * 100.0, 0.0);
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, saturate_cast<uint64_t>(std::trunc(percent)));
  return std::string(digits, end) + "%";
}

DownloadStatusView with_fraction(std::string text, std::optional<float> fraction) {
  if (!fraction) return {std::move(text), false, "width: 100%"};
  return {std::move(text) + " " + whole_percent(*fraction), true, "width: " + shortest_decimal_f32(*fraction * 100.0f) + "%"};
}

// What the status shows of a phase.
DownloadStatusView download_status_view(const DownloadPhase& phase) {
  if (auto* p = std::get_if<download_phase::SettingUp>(&phase)) return with_fraction(kSettingUp, p->fraction);
  if (auto* p = std::get_if<download_phase::Downloading>(&phase)) return with_fraction(kDownloading, p->fraction);
  if (auto* p = std::get_if<download_phase::Converting>(&phase)) return with_fraction(kConverting, p->fraction);
  return {kFetchingInfo, false, "width: 100%"};
}

}  // namespace

ui::Node DownloadStatus() {
  auto app = ui::use_context<App>();
  const auto& handle = app.download.read();
  if (!handle) return {};
  auto view = download_status_view(handle->phase);
  return ui::div().cls("download").children(
      ui::div().cls("download-row").children(ui::span().cls("dim").children(std::move(view.text)),
                                             attach(ui::button().children("Cancel"), download_cancel_click(app))),
      ui::div()
          .cls(view.known ? "progress" : "progress indeterminate")
          .children(ui::div().style(std::move(view.bar_style))));
}

ui::Node log_line_item(const LogLineProps& props) { return ui::div().children(props.line); }

ui::Node DownloadLogPanel() {
  auto app = ui::use_context<App>();
  const auto& log = app.download_log.read();
  if (!log) return {};

  ui::Node outcome;
  if (auto* done = std::get_if<download_outcome::Done>(&log->outcome)) {
    outcome = ui::span().cls("ok").title(done->file_name).children(kDownloaded);
  } else if (std::holds_alternative<download_outcome::Failed>(log->outcome)) {
    outcome = ui::span().cls("bad").children(kFailed);
  } else {
    outcome = ui::span().cls("dim").children(kRunning);
  }
  const bool running = std::holds_alternative<download_outcome::Running>(log->outcome);
  std::optional<ui::Node> close;
  if (!running) close = attach(ui::button().title("Close").children("×"), download_log_close(app));
  auto row = ui::div().cls("download-row").children(
      std::move(outcome), ui::span().cls("spacer"),
      attach(ui::button().children(log->expanded ? "Hide log" : "Show log"), download_log_toggle(app)),
      std::move(close));

  std::optional<ui::Node> error;
  if (auto* failed = std::get_if<download_outcome::Failed>(&log->outcome)) {
    error = ui::div().cls("download-error").children(failed->message);
  }
  std::optional<ui::Node> lines;
  if (log->expanded) {
    // Keyed by position: a new line mounts one row, and the old rows keep
    // their keys, so nothing else is sent.
    std::vector<ui::Node> rows;
    rows.reserve(log->lines.size());
    for (size_t i = log->lines.size(); i-- > 0;) {
      rows.push_back(ui::component(log_line_item, LogLineProps{log->lines[i]}).key(std::to_string(i)));
    }
    lines = ui::div().cls("log").children(std::move(rows));
  }
  return ui::div().cls("download-log").children(std::move(row), std::move(error), std::move(lines));
}

}  // namespace sonivera
