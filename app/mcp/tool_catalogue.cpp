/*
 * Builds the JSON list of tools that tells an agent which calls exist and what arguments they
 * take. Small helpers make schema pieces, object_schema joins them into an input schema, and tool
 * wraps that with a name and a description. The list only describes: the checks on real arguments
 * are in the tools themselves, so a changed argument or rule has to be changed in both places.
 * Names and order match the table that call_tool searches.
 */
#include "app/mcp/tool_catalogue.h"

#include <string>
#include <utility>

#include "core/json_writer.h"

namespace sonivera {
namespace {

using json::Array;
using json::Object;
using json::Value;

// The smallest schema, a bare type. It is also the base that with() extends.
Value typed(const char* type) { return Object{{"type", type}}; }

Value described(const char* type, std::string description) {
  return Object{{"type", type}, {"description", std::move(description)}};
}

// Takes the schema by value and answers the extended copy, so a shared piece is not altered by its
// use in one tool. The schema must hold an object, as typed and described make it.
Value with(Value schema, std::string key, Value value) {
  schema.as_object().set(std::move(key), std::move(value));
  return schema;
}

// Turns string literals into a JSON array, for both "required" and "enum".
Array names(std::initializer_list<const char*> list) {
  Array out;
  for (const char* n : list) out.emplace_back(n);
  return out;
}

// An object schema; an empty `required` leaves the member out altogether.
Value object_schema(Object properties, std::initializer_list<const char*> required) {
  Object schema{{"type", "object"}, {"properties", std::move(properties)}};
  if (required.size()) schema.set("required", names(required));
  return schema;
}

Value tool(const char* name, const char* description, Value input_schema) {
  return Object{{"name", name}, {"description", description}, {"inputSchema", std::move(input_schema)}};
}

}  // namespace

Value tools_list() {
  // One schema shared by the tools that take a recording's path; each use copies it.
  const Value path = typed("string");
  // Shared by "confirm" and "remove". The minimum of 0 fits parse_split_ids, which takes ids as
  // indexes from 0 up to one less than the number of splits.
  const Value split_ids = with(described("array", "Split ids, as get_recording lists them."), "items",
                               Object{{"type", "integer"}, {"minimum", 0}});
  // The radius is printed from the same constant that split_position passes to snap_to_quietest,
  // so the text follows when the constant changes. The default of true is plain text and has to
  // agree with parse_work.
  const std::string snap = "Move added and moved splits to the quietest point within " +
                           json::format_f64(kSnapRadiusSecs) + " s. Default true.";

  Array tools;
  // The one tool here with nothing required: the empty list makes object_schema leave out
  // "required".
  tools.push_back(tool(
      "list_recordings",
      "The recordings in a folder (MP3, WAV, MP4, M4V, MOV), with each one's status and how many splits it has, and "
      "the folder's export settings.",
      object_schema({{"folder", described("string", "Absolute path. Defaults to the folder open in the Sonivera window.")}},
                    {})));
  tools.push_back(tool(
      "get_recording",
      "One recording: its length, its splits (suggested or confirmed) and its tracks with their times, titles and "
      "whether each is exported. Scans the file and suggests splits at silences the first time.",
      object_schema({{"path", path}}, {"path"})));
  // Only the path is required. The defaults for the three settings are written into the
  // descriptions as plain text, so a change of a default must be repeated here by hand.
  tools.push_back(tool(
      "detect",
      "Suggests splits again with new silence settings. Confirmed splits stay; the unreviewed suggestions are "
      "replaced.",
      object_schema(
          {
              {"path", path},
              {"threshold_db", described("number", "Quieter than this counts as silence (dBFS; default -45). Raise it "
                                                   "(e.g. -35) for a noisy room.")},
              {"min_silence_secs", described("number", "Shortest silence that splits (default 1.5).")},
              {"min_track_secs",
               described("number", "Shortest track: closer suggestions keep the longer silence (default 30).")},
          },
          {"path"})));
  // Everything but the path is optional, as parse_work skips arguments that are absent. Within a
  // move both id and to are required, matching the two errors in parse_moves. An id goes by the
  // list before the call, even when the same call removes or adds splits.
  tools.push_back(tool(
      "edit_splits",
      "Confirms, moves, removes and adds splits, in one go. Split ids are the ones get_recording returned before this "
      "call. Returns the recording as it is after.",
      object_schema(
          {
              {"path", path},
              {"confirm", split_ids},
              {"confirm_all", described("boolean", "Confirm every suggested split.")},
              {"remove", split_ids},
              {"move", with(typed("array"), "items",
                            object_schema({{"id", typed("integer")}, {"to", described("number", "Seconds.")}},
                                          {"id", "to"}))},
              {"add", with(described("array", "New confirmed splits, in seconds."), "items", typed("number"))},
              {"snap", described("boolean", snap)},
          },
          {"path"})));
  // The minimum of 1 matches set_one_track, which refuses track 0. Only the number is required in
  // an element, since a missing title or keep leaves that part of the track alone. Left-out tracks
  // keep their numbers: with track 2 of 3 left out, the last one is still track 3.
  tools.push_back(tool(
      "set_tracks",
      "Sets track titles, and leaves tracks out of the export or puts them back. Tracks are numbered as get_recording "
      "lists them, left-out ones included.",
      object_schema(
          {
              {"path", path},
              {"tracks",
               with(typed("array"), "items",
                    object_schema(
                        {
                            {"track", with(typed("integer"), "minimum", 1)},
                            {"title", described("string", "Empty clears it (the file is then called Track N).")},
                            {"keep", described("boolean", "false leaves it out of the export.")},
                        },
                        {"track"}))},
          },
          {"path", "tracks"})));
  // Both arguments are required, and paste_tracklist also refuses a text in which no titles are
  // found.
  tools.push_back(tool(
      "paste_tracklist",
      "Gives the exported tracks the titles in a pasted tracklist, one per line, in order. Numbering and times on "
      "each line (\"1. Intro (4:32)\") are removed. Left-out tracks get none.",
      object_schema({{"path", path}, {"text", typed("string")}}, {"path", "text"})));
  // The enum shows the agent the accepted words; in set_status it is parse_status that accepts or
  // refuses the text. A new status needs its word here too.
  tools.push_back(tool(
      "set_status",
      "Marks a recording to do, in progress, done or flagged, as the dot in the window's file list shows it.",
      object_schema({{"path", path},
                     {"status", with(typed("string"), "enum", names({"todo", "in_progress", "done", "flagged"}))}},
                    {"path", "status"})));
  // Only the path is required; the other arguments override settings for a single call. The values
  // for profile and normalize stand in the description alone, while denoise and video_quality list
  // theirs as an enum. A value that is added or renamed must be changed in whichever of the two
  // forms its argument uses.
  tools.push_back(tool(
      "export",
      "Writes one file per kept track into a folder named after the recording, next to it, with title, album and "
      "track tags; a video's tracks are MP4 clips. Uses the folder's export settings unless given here (just for this "
      "export).",
      object_schema(
          {
              {"path", path},
              {"profile", described("string", "original (a copy, no re-encoding), flac, wav16, mp3-v0, mp3-v2, "
                                              "mp3-v4, mp3-320, mp3-256, mp3-192 or mp3-128.")},
              {"normalize", described("string", "off, album:-14 or album:-16 (one gain for the whole recording), "
                                                "track:-14 or track:-16 (each track to that LUFS). Needs a "
                                                "re-encoding profile.")},
              {"denoise",
               with(described("string",
                              "Takes steady background noise (hiss, hum, room tone) out of the sound. For a recording "
                              "it is learned from its quietest moments and needs a re-encoding profile; a video's "
                              "clips follow the noise as they play. Stronger takes out more and colours the sound "
                              "more. Defaults to the choice in the window's export bar."),
                    "enum", names({"off", "light", "medium", "strong"}))},
              {"video_quality", with(described("string", "For a video's clips."), "enum",
                                     names({"high", "standard", "small"}))},
          },
          {"path"})));
  // Takes nothing but the path, so what is cut comes from the recording's stored edit. The agent
  // has to set splits and left-out tracks with the other tools beforehand.
  tools.push_back(tool(
      "apply_cuts",
      "Writes a copy of the recording without its cut silence and left-out tracks, next to it (\"name (cleaned).wav\", "
      "or .mp4 for a video), with the tracks' titles carried over. The original is not touched.",
      object_schema({{"path", path}}, {"path"})));
  // The one tool that takes neither a path nor a folder, as the recording doesn't exist on disk
  // yet. folder_to_publish names no folder after it.
  tools.push_back(tool(
      "download",
      "Downloads a recording from a URL (YouTube or another site yt-dlp supports) into ~/Music/Sonivera/Downloads: "
      "the sound as a WAV or MP3, or with video: true the video as an MP4. Installs yt-dlp on first use.",
      object_schema({{"url", typed("string")}, {"video", described("boolean", "The video too, not only its sound.")}},
                    {"url"})));
  return tools;
}

}  // namespace sonivera
