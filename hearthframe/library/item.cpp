/*
 * Turns item enums into text through arrays indexed by the enum's value, and answers text searches
 * over an item. The arrays must stay in step with the enums: an entry out of place gives a wrong
 * name, a missing one a read past the end. A search lower-cases the query and one text joined from
 * the item's fields, then looks for the query's words in that text.
 */
#include "hearthframe/library/item.h"

#include <array>

#include "core/text.h"
#include "hearthframe/library/item_path.h"

namespace hearthframe::library {
namespace {

constexpr std::array<std::string_view, 5> kKindJsonNames = {"video", "audio", "image", "blog", "social"};
constexpr std::array<std::string_view, 5> kKindNames = {"Video", "Audio", "Image", "Blog", "Social"};
// Search uses these labels and not kKindNames, so the word "post" finds blog and social items by
// their kind.
constexpr std::array<std::string_view, 5> kKindLabels = {"Video", "Audio", "Image", "Blog post", "Social post"};
constexpr std::array<std::string_view, 7> kStatusJsonNames = {"planned", "recording", "polishing", "ready",
                                                              "queued",  "posted",    "published"};
constexpr std::array<std::string_view, 7> kStatusLabels = {"Planned", "Recording", "Polishing", "Ready",
                                                           "Queued",  "Posted",    "Published"};
constexpr std::array<std::string_view, 9> kRoleJsonNames = {"source", "video",    "clip", "audio", "thumbnail",
                                                            "image",  "captions", "text", "other"};

// The words of a query: the runs between runs of white space. The query is
// lower-cased first, which leaves it valid UTF-8, so the round trip through
// characters is exact.
std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> words;
  std::u32string word;
  for (char32_t c : sonivera::to_utf32(text)) {
    if (!sonivera::is_white_space(c)) {
      word += c;
    } else if (!word.empty()) {
      words.push_back(sonivera::to_utf8(word));
      word.clear();
    }
  }
  // The last word has no white space after it that would have pushed it.
  if (!word.empty()) words.push_back(sonivera::to_utf8(word));
  return words;
}

}  // namespace

std::string_view json_name(ItemKind kind) { return kKindJsonNames[static_cast<size_t>(kind)]; }
std::string_view json_name(ItemStatus status) { return kStatusJsonNames[static_cast<size_t>(status)]; }
std::string_view json_name(FileRole role) { return kRoleJsonNames[static_cast<size_t>(role)]; }

std::optional<ItemStatus> status_from_name(std::string_view name) {
  // The reverse of json_name: the index of the match is the enum's value. The comparison is exact,
  // so "ready" is found and "Ready" gives none.
  for (size_t i = 0; i < kStatusJsonNames.size(); ++i) {
    if (kStatusJsonNames[i] == name) return static_cast<ItemStatus>(i);
  }
  return std::nullopt;
}

std::string_view kind_name(ItemKind kind) { return kKindNames[static_cast<size_t>(kind)]; }
std::string_view item_kind_label(ItemKind kind) { return kKindLabels[static_cast<size_t>(kind)]; }
std::string_view status_label(ItemStatus status) { return kStatusLabels[static_cast<size_t>(status)]; }

bool is_post(ItemKind kind) { return kind == ItemKind::Blog || kind == ItemKind::Social; }

bool Item::matches(std::string_view query) const {
  const auto words = words_of(sonivera::to_lower(query));
  if (words.empty()) return true;

  // Six parts joined by single spaces; an empty part still leaves its space.
  std::string text = title;
  text += ' ';
  for (size_t i = 0; i < tags.size(); ++i) {
    // Query words hold no white space, so a space between parts keeps a word from matching across
    // them: the tags "ab" and "cd" are not found by "bc".
    if (i > 0) text += ' ';
    text += tags[i];
  }
  text += ' ';
  text += item_kind_label(kind);
  text += ' ';
  text += status_label(status);
  text += ' ';
  if (network) text += *network;
  text += ' ';
  bool first_file = true;
  for (const File& file : files) {
    const auto name = path_file_name(file.path);
    if (!name) continue;
    if (!first_file) text += ' ';
    first_file = false;
    text += sonivera::utf8_lossy(*name);
  }
  const std::string haystack = sonivera::to_lower(text);
  // Each word may match in a different part and inside a longer word: "read vid" finds a video
  // that is ready.
  for (const std::string& word : words) {
    if (haystack.find(word) == std::string::npos) return false;
  }
  return true;
}

}  // namespace hearthframe::library
