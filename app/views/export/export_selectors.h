// The export bar's setting selectors: one select per folder setting (format,
// loudness, noise reduction, clip quality), whose options are the positions
// of the offered tables in core/export_settings.h. The export bar places
// them; their change handlers are in app/views/handlers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/state.h"
#include "core/export_settings.h"
#include "ui/node.h"

namespace sonivera {

// The option shown as chosen for a setting: its position in the offered
// table; a setting not in the table (a hand-edited V5, -23 LUFS) shows the
// first option, while the setting itself stays as it is.
size_t selected_profile(const Profile& profile);
size_t selected_normalization(const Normalize& normalize);
size_t selected_denoise_level(DenoiseLevel level);
size_t selected_video_crf(uint8_t crf);

// One option of a selector: keyed by its position, which is also its value,
// selected when the position is `selected`.
ui::Node profile_option(size_t position, const Profile& profile, size_t selected);
ui::Node loudness_option(size_t position, const Normalize& normalize, size_t selected);
ui::Node noise_option(size_t position, DenoiseLevel level, size_t selected);
ui::Node video_quality_option(size_t position, uint8_t crf, size_t selected);

// What the selectors need to know of the recording besides the settings.
struct SelectorFacts {
  bool byte_copy = false;     // Original on a source whose bytes can be copied
  bool quiet_moment = false;  // the levels hold blocks to learn the noise from
};

// The selects, class "profile", with their titles, disabled flags and
// change handlers.
ui::Node format_select(App app, const ExportSettings& settings);
ui::Node video_quality_select(App app, const ExportSettings& settings);
ui::Node loudness_select(App app, const ExportSettings& settings, bool video, const SelectorFacts& facts);
ui::Node noise_select(App app, const ExportSettings& settings, bool video, const SelectorFacts& facts);

}  // namespace sonivera
