// One folder's edits: the export settings and one RecordingEdit per
// recording, kept in the folder's cut-list file. The file is the only store
// of the user's work and the meeting point of the window and the agent.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/export_settings.h"
#include "core/recording_edit.h"

namespace sonivera {

inline constexpr std::string_view kCutlistFileName = "sonivera.cutlist.json";
// Read when the current file is missing, deleted after every save.
inline constexpr std::string_view kLegacyCutlistFileName = "verbolan.cutlist.json";

struct Cutlist {
  uint32_t version = 1;  // kept as read, never interpreted
  ExportSettings export_settings;
  // Keyed by file name; std::string compares as unsigned bytes, so this is
  // the byte order of the UTF-8 keys.
  std::map<std::string, RecordingEdit> recordings;

  // The folder's cut list; the default one when the folder has no file.
  static Result<Cutlist> load(const std::filesystem::path& folder);
  // Replaces the folder's file whole; the previous file survives any failure.
  Status save(const std::filesystem::path& folder) const;

  // The recording's edit, created with the defaults when missing.
  RecordingEdit& entry(const std::string& file_name) { return recordings[file_name]; }

  bool operator==(const Cutlist&) const = default;
};

// The file's text and its reading, for callers that hold the bytes.
std::string cutlist_to_json(const Cutlist& cutlist);
Result<Cutlist> cutlist_from_json(std::string_view text);

}  // namespace sonivera
