// The export bar under the review bar: the paste button, the folder's export
// settings, the A/B button, a summary of what an export would write, the
// measured loudness, the recording's export state and the Export button;
// then the notes on the chosen format for this source. Mounted by the
// Editor while the current recording's analysis is ready.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "app/views/scan_props.h"
#include "audio/scan.h"
#include "core/export_labels.h"
#include "ui/node.h"

namespace sonivera {

// Renders nothing without a current recording or its entry in the cut list.
ui::Node ExportBar(const ScanProps& p);

// What the size estimate and the notes know of the recording at `path`.
SourceFormat source_format(const std::filesystem::path& path, const Scan& scan);

// Bytes in decimal units: "{} kB" and "{} MB" rounded to whole numbers, "{} GB"
// with one decimal above 999,999,999 bytes.
std::string size_text(uint64_t bytes);

// The export progress bar's width: (track + fraction) / max(of, 1) × 100,
// in its shortest exact form ("6.25").
std::string progress_width(uint64_t track, uint64_t of, float fraction);

}  // namespace sonivera
