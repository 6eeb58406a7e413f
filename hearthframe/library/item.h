// The record of one item of the shared media library (a recording, a take, a
// post, a file added by hand, a planned idea), its enumerations with their
// stored names and labels, and the search test the views and agent tools use.
// The file format is item_file.h; changes in place are item_store.h; the
// publishing merge, adding files and planning are publishing.h.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hearthframe::library {

// Value order is fixed. Blog and Social are posts; the others media items.
enum class ItemKind : uint8_t { Video, Audio, Image, Blog, Social };

// Ordered by value, earlier stages first; statuses compare by this order.
enum class ItemStatus : uint8_t { Planned, Recording, Polishing, Ready, Queued, Posted, Published };

enum class FileRole : uint8_t { Source, Video, Clip, Audio, Thumbnail, Image, Captions, Text, Other };

// One file of an item. The path is stored as text and must be valid UTF-8 to
// be written.
struct File {
  std::filesystem::path path;
  FileRole role = FileRole::Other;

  bool operator==(const File&) const = default;
};

// Where an item went: a draft in a sibling application. Two links are the
// same link when their targets are equal.
struct Link {
  std::string app;     // the application that holds the target
  std::string label;   // shown to the user
  std::string target;  // what that application understands

  bool operator==(const Link&) const = default;
};

// Texts are UTF-8. Fields are in the order the item file writes them.
struct Item {
  std::string id;     // the key across applications; names the item's file
  std::string app;    // the owning application: "library", "sonivera", ...
  ItemKind kind = ItemKind::Video;
  std::string title;
  ItemStatus status = ItemStatus::Planned;
  bool manual = false;                     // the status was last set by hand
  std::optional<ItemStatus> auto_status;   // "auto": the owner's last published status
  std::optional<std::string> network;      // a post's social network
  std::vector<File> files;
  std::vector<std::string> tags;           // compared exactly, order kept
  std::vector<Link> links;
  std::string date;                        // "2026-11-05" or "2026-11-05T09:00"
  std::string open;                        // what the owner opens; empty when nothing
  std::string notes;
  std::optional<std::string> url;
  uint64_t updated = 0;                    // unix seconds of the store's last write

  // Every word of the query (split at Unicode white space) occurs, lower-cased,
  // in the title, tags, kind and status labels, network and file names. A
  // query without words matches every item.
  bool matches(std::string_view query) const;

  bool operator==(const Item&) const = default;
};

// The names stored in item files: "video", "planned", "thumbnail"...
std::string_view json_name(ItemKind kind);
std::string_view json_name(ItemStatus status);
std::string_view json_name(FileRole role);

// The status whose stored name equals the text exactly (letter case and
// spaces included), or none.
std::optional<ItemStatus> status_from_name(std::string_view name);

// The enumerator's name: "Video", "Audio", "Image", "Blog", "Social".
std::string_view kind_name(ItemKind kind);
// What the search text holds: "Video", ..., "Blog post", "Social post".
std::string_view item_kind_label(ItemKind kind);
// "Planned", "Recording", ..., "Published".
std::string_view status_label(ItemStatus status);

// Blog posts and social posts; video, audio and image are media items.
bool is_post(ItemKind kind);

}  // namespace hearthframe::library
