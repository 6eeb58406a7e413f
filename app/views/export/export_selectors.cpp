/*
 * Turns each export setting into a select whose option values are positions in the setting's
 * offered table. The selected_ functions find the position of the current setting, the select
 * template builds the options from the table, and the _select functions add the title, the lock
 * and the change handler. Since the values are bare positions, reordering a table changes what
 * each value stands for.
 */
#include "app/views/export/export_selectors.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app/views/handlers/handlers.h"
#include "core/export_labels.h"

namespace sonivera {
namespace {

constexpr const char* kFormatTitle = "Export format";
constexpr const char* kClipTitle = "Clips are cut exactly on the splits and re-encoded (H.264 and AAC)";
constexpr const char* kLoudnessTitle = "Loudness adjustment (never pushes true peak above -1 dBTP)";
constexpr const char* kLoudnessByteCopyTitle = "A byte copy can't change level; tracks get ReplayGain tags instead";
constexpr const char* kNoiseVideoTitle = "Steady background noise (hiss, hum) taken out of the clips' sound";
constexpr const char* kNoiseByteCopyTitle =
    "A byte copy keeps the sound exactly as it is; pick another format to reduce noise";
constexpr const char* kNoQuietMomentTitle =
    "This recording has no quiet moment to learn its background noise from, so the sound would not change";
constexpr const char* kNoiseTitle =
    "Steady background noise (hiss, hum, room tone), learned from the recording's quietest moments, taken out of "
    "the tracks. A/B lets you hear it first";

// A value missing from the table gives 0, just like a match on the first entry. Callers cannot
// tell the two apart, so the result is fit for display but not for writing back as the setting.
template <class Table, class Value>
size_t position_in(const Table& table, const Value& value) {
  const auto found = std::find(table.begin(), table.end(), value);
  return found == table.end() ? 0 : static_cast<size_t>(found - table.begin());
}

ui::Node option(size_t position, std::string label, size_t selected) {
  const std::string value = std::to_string(position);
  return ui::el("option").key(value).attr("value", value).prop("selected", position == selected).children(std::move(label));
}

// A select of class "profile" over one table, the chosen option also as the
// select's value, so the page shows it whatever the user picked before.
template <class Table, class Render>
ui::Node select(const Table& table, size_t selected, Render render) {
  // render receives the position, the table entry and the chosen position, so one template serves
  // tables of different entry types; another setting needs only a table and an option function of
  // this shape.
  std::vector<ui::Node> options;
  for (size_t i = 0; i < table.size(); ++i) options.push_back(render(i, table[i], selected));
  return ui::el("select")
      .cls("profile")
      .prop("value", std::to_string(selected))
      .children(std::move(options));
}

}  // namespace

size_t selected_profile(const Profile& profile) { return position_in(offered_profiles, profile); }
size_t selected_normalization(const Normalize& normalize) { return position_in(offered_normalizations, normalize); }
size_t selected_denoise_level(DenoiseLevel level) { return position_in(offered_denoise_levels, level); }
size_t selected_video_crf(uint8_t crf) { return position_in(offered_video_crfs, crf); }

ui::Node profile_option(size_t position, const Profile& profile, size_t selected) {
  return option(position, profile_label(profile), selected);
}
ui::Node loudness_option(size_t position, const Normalize& normalize, size_t selected) {
  return option(position, normalize_label(normalize), selected);
}
ui::Node noise_option(size_t position, DenoiseLevel level, size_t selected) {
  return option(position, denoise_label(level), selected);
}
ui::Node video_quality_option(size_t position, uint8_t crf, size_t selected) {
  return option(position, video_profile_label(crf), selected);
}

// This select has no lock: it is the way out of a byte copy, which locks loudness and noise.
ui::Node format_select(App app, const ExportSettings& settings) {
  return attach(select(offered_profiles, selected_profile(settings.profile), profile_option).title(kFormatTitle),
                profile_change(app));
}

// Takes no SelectorFacts, as nothing about the recording locks the clip quality.
ui::Node video_quality_select(App app, const ExportSettings& settings) {
  return attach(
      select(offered_video_crfs, selected_video_crf(settings.video.crf), video_quality_option).title(kClipTitle),
      video_quality_change(app));
}

ui::Node loudness_select(App app, const ExportSettings& settings, bool video, const SelectorFacts& facts) {
  // The fact is ignored for a video, because it can be true there as well: the folder's audio
  // profile may be Original while the clips are still re-encoded.
  const bool locked = !video && facts.byte_copy;
  return attach(select(offered_normalizations, selected_normalization(settings.normalize), loudness_option)
                    .title(locked ? kLoudnessByteCopyTitle : kLoudnessTitle)
                    .flag_attr("disabled", locked),
                loudness_change(app));
}

ui::Node noise_select(App app, const ExportSettings& settings, bool video, const SelectorFacts& facts) {
  // These starting values are the ones for a video, which skips the checks below and keeps the
  // select open even with quiet_moment false.
  const char* title = kNoiseVideoTitle;
  bool disabled = false;
  if (!video) {
    disabled = facts.byte_copy || !facts.quiet_moment;
    // byte_copy has to be tested first. The export bar leaves quiet_moment false for a byte copy,
    // so the other order would blame a missing quiet moment instead of the chosen format.
    title = facts.byte_copy ? kNoiseByteCopyTitle : !facts.quiet_moment ? kNoQuietMomentTitle : kNoiseTitle;
  }
  return attach(select(offered_denoise_levels, selected_denoise_level(settings.denoise), noise_option)
                    .title(title)
                    .flag_attr("disabled", disabled),
                noise_change(app));
}

}  // namespace sonivera
