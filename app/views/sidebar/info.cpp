/*
 * Turns the facts of a scanned recording into short texts and renders each as a chip. Info passes
 * the scan's SourceInfo to info_chips, which fixes the order and wording with the help of
 * bitrate_text and channels_text, then wraps the strings in spans.
 */
#include "app/views/sidebar/info.h"

#include <variant>

#include "core/decimal_text.h"
#include "core/recording_files.h"

namespace sonivera {
namespace {

std::string bitrate_text(const Bitrate& bitrate) {
  using std::to_string;
  // One overload per kind of bit rate: std::visit does not compile if an alternative of Bitrate
  // has no overload that accepts it, so a new kind has to be given its text here.
  struct {
    std::string operator()(const bitrate::Cbr& b) const { return "CBR " + to_string(b.kbps) + " kbps"; }
    std::string operator()(const bitrate::Vbr& b) const {
      return "VBR " + to_string(b.min) + "–" + to_string(b.max) + " kbps (avg " + to_string(b.avg) + ")";
    }
    std::string operator()(const bitrate::Pcm& b) const { return to_string(b.kbps) + " kbps"; }
    std::string operator()(const bitrate::Unknown&) const { return "bitrate unknown"; }
    std::string operator()(const bitrate::Approx& b) const { return "~" + to_string(b.kbps) + " kbps"; }
    // Empty text; info_chips leaves the bit rate chip out altogether when no_sound is set.
    std::string operator()(const bitrate::NoAudio&) const { return ""; }
  } text;
  return std::visit(text, bitrate);
}

// Counts above two are written as numbers, so 6 gives "6 ch"; 0 would give "0 ch".
std::string channels_text(uint16_t channels) {
  if (channels == 1) return "mono";
  if (channels == 2) return "stereo";
  return std::to_string(channels) + " ch";
}

}  // namespace

std::vector<std::string> info_chips(const SourceInfo& info) {
  // Both sides become doubles before the division, so part seconds survive: 66150 frames at 44100
  // Hz are 1.5 s, where whole numbers would give 1.
  const std::string duration =
      format_time(static_cast<double>(info.frames) / static_cast<double>(info.sample_rate));
  // One MB is 1024 × 1024 bytes here: 1572864 bytes read "1.5 MB".
  const std::string size = fixed_decimal(static_cast<double>(info.bytes) / 1048576.0, 1) + " MB";
  if (info.no_sound) return {info.codec, duration, size};
  // The sample rate is shown in thousands with one decimal, so 44100 reads "44.1 kHz".
  return {info.codec,
          bitrate_text(info.bitrate),
          fixed_decimal(static_cast<double>(info.sample_rate) / 1000.0, 1) + " kHz",
          channels_text(info.channels),
          duration,
          size};
}

ui::Node Info(const ScanProps& p) {
  std::vector<ui::Node> chips;
  // Without a scan the div is rendered with no chips. The strings can be moved out because the
  // vector is a temporary that lives until the loop ends.
  if (p.scan)
    for (auto& chip : info_chips(p.scan->info)) chips.push_back(ui::span().cls("chip").children(std::move(chip)));
  return ui::div().cls("info").children(std::move(chips));
}

}  // namespace sonivera
