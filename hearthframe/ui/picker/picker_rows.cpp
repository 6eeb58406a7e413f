/*
 * Turns library items into the scored rows of the picker and narrows them by a search. Each file
 * passes the role, extension, current-file, exclusion and existence tests before it gets a row;
 * its score is the sum of its item's reasons and a bonus for its own role. Keywords of the title
 * and tags link an item to the post being prepared. Nothing is kept between calls, so the caller
 * passes in the time and the properties each time.
 */
#include "hearthframe/ui/picker/picker_rows.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#include "core/text.h"
#include "hearthframe/library/item_path.h"
#include "hearthframe/library/item_store.h"
#include "hearthframe/library/publishing.h"
#include "hearthframe/ui/library/item_actions.h"
#include "hearthframe/ui/library/library_row.h"

namespace hearthframe {
namespace {

using library::File;
using library::Item;
using library::ItemStatus;

// Compared with lower-cased pieces of three characters or more, so entries must be lower case, and
// shorter words need no entry. The array's size has to grow with the list.
constexpr std::array<std::u32string_view, 24> kStopWords = {
    U"the", U"and", U"for", U"you", U"are",  U"was",  U"how",  U"les",  U"des",  U"une",  U"est",  U"qui",
    U"que", U"sur", U"par", U"pas", U"with", U"your", U"this", U"that", U"from", U"pour", U"avec", U"dans",
};

constexpr uint64_t kDaySecs = 86'400;
constexpr uint64_t kWeekSecs = 7 * kDaySecs;

// The text is a view, so it must come from a literal or other storage that outlives the list of
// reasons.
struct Reason {
  std::string_view text;
  int32_t score;
};

constexpr std::string_view kFromAnotherApp = "From another app";

// An empty list of roles or extensions lets everything through. With extensions given, a file
// without one is refused, as is one whose extension is not valid UTF-8; "MP3" is lowered to "mp3"
// before the comparison, while the wanted entries are taken as they stand.
bool fits(const File& file, const FilePickerProps& props) {
  if (!props.roles.empty() && std::find(props.roles.begin(), props.roles.end(), file.role) == props.roles.end())
    return false;
  if (props.extensions.empty()) return true;
  const auto extension = library::path_extension(file.path);
  if (!extension || !sonivera::is_valid_utf8(*extension)) return false;
  const std::string lower = sonivera::to_lower(*extension);
  return std::find(props.extensions.begin(), props.extensions.end(), lower) != props.extensions.end();
}

bool excluded(const File& file, const FilePickerProps& props) {
  return std::any_of(props.exclude.begin(), props.exclude.end(),
                     [&](const std::filesystem::path& p) { return library::same_file(p, file.path); });
}

std::string joined(const std::vector<std::string>& parts, std::string_view between) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += between;
    out += parts[i];
  }
  return out;
}

// How many post words are keywords of the item; each entry counts, as given.
size_t post_word_matches(const Item& item, const std::vector<std::string>& post_words) {
  if (post_words.empty()) return 0;
  const auto keywords = text_keywords(item.title + " " + joined(item.tags, " "));
  // The comparison is exact against lower-cased keywords, so a post word with capitals, under
  // three characters or among the stop words never counts.
  return static_cast<size_t>(std::count_if(post_words.begin(), post_words.end(), [&](const std::string& word) {
    return std::find(keywords.begin(), keywords.end(), word) != keywords.end();
  }));
}

// The reasons that apply, in the order they are considered.
std::vector<Reason> reasons_for(const Item& item, uint64_t now, const FilePickerProps& props) {
  // The scores add up, and the highest one also supplies the text shown. All the others together
  // reach at most 48 + 15 + 14 + 10 + 5 = 92, so "Same recording" with its 100 outweighs them
  // before any role bonus.
  std::vector<Reason> out;
  if (props.current && std::any_of(item.files.begin(), item.files.end(), [&](const File& f) {
        return library::same_file(f.path, *props.current);
      }))
    out.push_back({"Same recording", 100});
  // Matches count up to four: three give 36, seven give 48.
  if (const size_t n = post_word_matches(item, props.post_words); n > 0)
    out.push_back({"Matches this post", 12 * static_cast<int32_t>(std::min<size_t>(n, 4))});
  // The comparison relies on the order in which ItemStatus declares its values.
  if (item.links.empty() && item.status < ItemStatus::Posted) out.push_back({"Not used yet", 15});
  // An update time ahead of the clock counts as age 0; the unsigned subtraction would otherwise
  // wrap to a huge age. "Made today" thus means updated within the last 86,400 seconds, not on the
  // same calendar day.
  const uint64_t age = item.updated > now ? 0 : now - item.updated;
  if (age < kDaySecs)
    out.push_back({"Made today", 14});
  else if (age < kWeekSecs)
    out.push_back({"This week", 8});
  if (item.status == ItemStatus::Ready) out.push_back({"Ready", 10});
  if (!props.app.empty() && item.app != props.app && item.app != kAddedByHand) out.push_back({kFromAnotherApp, 5});
  return out;
}

// Of three roles the first earns 18, the second 12 and the third 6; a role not listed earns
// nothing.
int32_t role_bonus(library::FileRole role, const std::vector<library::FileRole>& roles) {
  const auto at = std::find(roles.begin(), roles.end(), role);
  if (at == roles.end()) return 0;
  return static_cast<int32_t>(roles.end() - at) * 6;
}

std::string stem_text(const std::filesystem::path& path) {
  const auto stem = library::path_stem(path);
  return stem ? sonivera::utf8_lossy(*stem) : std::string();
}

// The stem is added only when two or more files of the item share the role, since their rows would
// otherwise read alike. The count includes files that get no row themselves.
std::string row_label(const Item& item, const File& file) {
  if (sonivera::trim_white_space(item.title).empty()) return stem_text(file.path);
  const auto same_role =
      std::count_if(item.files.begin(), item.files.end(), [&](const File& f) { return f.role == file.role; });
  if (same_role < 2) return item.title;
  return item.title + " \u00b7 " + stem_text(file.path);
}

std::string row_meta(const Item& item, const File& file) {
  std::string meta(role_label(file.role));
  if (item.network) meta += " \u00b7 " + *item.network;
  if (!item.tags.empty()) meta += " \u00b7 " + joined(item.tags, ", ");
  return meta;
}

// "2026-11-04" of "2026-11-04T09:00"; a date whose tenth byte falls inside
// a character stays whole rather than being cut into invalid text.
std::string row_day(const std::string& date) {
  if (date.size() > 10 && (static_cast<unsigned char>(date[10]) & 0xC0) != 0x80) return date.substr(0, 10);
  return date;
}

}  // namespace

std::vector<PickRow> picker_rows(const std::vector<Item>& items, uint64_t now, const FilePickerProps& props) {
  std::vector<PickRow> rows;
  for (const Item& item : items) {
    std::optional<std::vector<Reason>> reasons;  // the same for every file of the item
    for (const File& file : item.files) {
      if (!fits(file, props)) continue;
      // Only the open file itself is dropped here; the other files of its item stay and gain "Same
      // recording".
      if (props.current && library::same_path(file.path, *props.current)) continue;
      if (excluded(file, props)) continue;
      if (!library::modified_time(file.path)) continue;
      // Worked out at the first file that passes, so an item without a fitting file costs no
      // keyword search.
      if (!reasons) reasons = reasons_for(item, now, props);

      PickRow row;
      row.path = file.path;
      row.item_id = item.id;
      row.app = item.app;
      row.label = row_label(item, file);
      row.meta = row_meta(item, file);
      row.day = row_day(item.date);
      for (const auto& link : item.links) row.links.push_back(link.label);
      row.kind = item.kind;
      row.status = item.status;
      row.role = file.role;
      row.score = role_bonus(file.role, props.roles);
      const Reason* shown = nullptr;
      for (const Reason& r : *reasons) {
        row.score += r.score;
        if (!shown || r.score >= shown->score) shown = &r;  // a later reason wins a tie
      }
      // At 5 points this reason is the lowest, so it comes out on top only when it stands alone;
      // the row then keeps its points but shows no reason.
      if (shown && shown->text != kFromAnotherApp) row.reason = std::string(shown->text);
      rows.push_back(std::move(row));
    }
  }
  // Days compare as text, which follows the calendar for year-first dates. The stable sort keeps
  // files of equal score and day in the order they were read.
  std::stable_sort(rows.begin(), rows.end(), [](const PickRow& a, const PickRow& b) {
    if (a.score != b.score) return a.score > b.score;
    return a.day > b.day;
  });
  return rows;
}

// "The Song, a song on FM4" gives "song" and "fm4". Working in UTF-32 makes the minimum length
// count code points, not bytes.
std::vector<std::string> text_keywords(std::string_view text) {
  const std::u32string lower = sonivera::to_utf32(sonivera::to_lower(text));
  std::vector<std::u32string> kept;
  size_t start = 0;
  // The loop runs one step past the end, so that the last word is closed like the others.
  for (size_t i = 0; i <= lower.size(); ++i) {
    if (i < lower.size() && sonivera::is_alphanumeric(lower[i])) continue;
    std::u32string piece = lower.substr(start, i - start);
    start = i + 1;
    if (piece.size() < 3) continue;
    if (std::find(kStopWords.begin(), kStopWords.end(), piece) != kStopWords.end()) continue;
    if (std::find(kept.begin(), kept.end(), piece) != kept.end()) continue;
    kept.push_back(std::move(piece));
  }
  std::vector<std::string> out;
  out.reserve(kept.size());
  for (const auto& piece : kept) out.push_back(sonivera::to_utf8(piece));
  return out;
}

// Words match as parts of the text and in any order: "son" finds "song".
bool picker_row_matches(const PickRow& row, std::string_view query) {
  const auto name = library::path_file_name(row.path);
  const std::string haystack = sonivera::to_lower(row.label + " " + row.meta + " " + row.app + " " +
                                                  (name ? sonivera::utf8_lossy(*name) : std::string()));
  const std::string lower = sonivera::to_lower(query);
  for (std::string_view word : sonivera::split_white_space(lower))
    if (haystack.find(word) == std::string::npos) return false;
  return true;
}

std::vector<PickRow> picker_search_filter(const std::vector<PickRow>& rows, std::string_view query) {
  std::vector<PickRow> kept;
  for (const PickRow& row : rows)
    if (picker_row_matches(row, query)) kept.push_back(row);
  return kept;
}

}  // namespace hearthframe
