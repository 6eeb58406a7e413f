/*
 * Turns an application's view of an item, a list of disk paths or a planned idea into item files
 * in the library folder. Publishing, adding and planning meet in merge_and_write, which reads the
 * stored item of the same id, merges the two and writes only on a difference. fulfil_plan_item
 * works on two stored items instead and writes the combined one directly. Nothing is cached
 * between calls: the folder and the stored items are looked up each time, so the item's id alone
 * ties a new item to its stored one.
 */
#include "hearthframe/library/publishing.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "core/text.h"
#include "hearthframe/clock/wall_clock.h"
#include "hearthframe/library/item_file.h"
#include "hearthframe/library/item_path.h"

namespace hearthframe::library {
namespace {

using sonivera::Error;
using sonivera::Result;

// Appended directly to the plan's id, hence the leading space: "plan:1700000000-tea isn't a
// planned idea".
constexpr std::string_view kNotPlanned = " isn't a planned idea";
constexpr std::string_view kHandedToItself = "a planned idea can't be handed to itself";

// One row of the table that decides which files can be added. Extensions are lower case and
// without the dot, because the lookup compares them exactly with a lowered extension. The array's
// size is part of its type, so a new row needs a higher count.
struct KindOfExtension {
  std::string_view extension;
  ItemKind kind;
};
// "gif" is a video: it moves.
constexpr std::array<KindOfExtension, 18> kKindsOfExtensions = {{
    {"mp4", ItemKind::Video}, {"mov", ItemKind::Video}, {"m4v", ItemKind::Video},  {"mkv", ItemKind::Video},
    {"webm", ItemKind::Video}, {"gif", ItemKind::Video}, {"mp3", ItemKind::Audio}, {"wav", ItemKind::Audio},
    {"m4a", ItemKind::Audio}, {"aac", ItemKind::Audio}, {"ogg", ItemKind::Audio},  {"flac", ItemKind::Audio},
    {"opus", ItemKind::Audio}, {"png", ItemKind::Image}, {"jpg", ItemKind::Image}, {"jpeg", ItemKind::Image},
    {"webp", ItemKind::Image}, {"heic", ItemKind::Image},
}};

// Appends each of `more` that `same` finds nowhere in `list` yet.
template <class T, class Same>
void append_missing(std::vector<T>& list, const std::vector<T>& more, Same&& same) {
  // The check runs against the growing list, so repeats within `more` are dropped too: [a, b] with
  // [b, c, c] gives [a, b, c]. What `list` already held keeps its place and its order.
  for (const T& candidate : more) {
    if (std::none_of(list.begin(), list.end(), [&](const T& present) { return same(present, candidate); }))
      list.push_back(candidate);
  }
}

void unite_tags(std::vector<std::string>& tags, const std::vector<std::string>& more) {
  append_missing(tags, more, std::equal_to<>{});
}

// Only the target decides: when both lists link to the same target, the link already in `links`
// stays and the other is dropped whole.
void unite_links(std::vector<Link>& links, const std::vector<Link>& more) {
  append_missing(links, more, [](const Link& a, const Link& b) { return a.target == b.target; });
}

// Order and length count: the same files in another order are a difference and lead to a write.
bool same_files(const std::vector<File>& a, const std::vector<File>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const File& x, const File& y) { return x.role == y.role && same_path(x.path, y.path); });
}

// Whether a publish would change nothing the file holds; `updated` aside.
bool same_content(const Item& a, const Item& b) {
  // A field added to Item must be compared here as well, or a publish that changes only that field
  // is taken for unchanged and never reaches the disk.
  return a.manual == b.manual && a.id == b.id && a.app == b.app && a.kind == b.kind && a.title == b.title &&
         a.status == b.status && a.auto_status == b.auto_status && a.network == b.network &&
         same_files(a.files, b.files) && a.tags == b.tags && a.links == b.links && a.date == b.date &&
         a.open == b.open && a.notes == b.notes && a.url == b.url;
}

// add_files passes only kinds from the extension table, so for it the default case means video.
FileRole role_of(ItemKind kind) {
  switch (kind) {
    case ItemKind::Audio: return FileRole::Audio;
    case ItemKind::Image: return FileRole::Image;
    default: return FileRole::Video;
  }
}

}  // namespace

Result<Item> publish_item(Item item) {
  auto folder = library_folder();
  if (!folder) return std::move(folder).error();
  return merge_and_write(*folder, std::move(item));
}

Result<Item> merge_and_write(const std::filesystem::path& folder, Item item) {
  const auto stored = read_item_file(item_file_name(folder, item.id));
  // Set before the stored status can replace item.status below, so auto_status records what the
  // owner reported even when the user's choice wins. The next publish compares against it to see
  // whether the owner has moved on.
  item.auto_status = item.status;
  if (stored) {
    unite_tags(item.tags, stored->tags);
    unite_links(item.links, stored->links);
    // An owner can therefore replace notes by publishing new ones, but can't clear them by
    // publishing empty ones.
    if (item.notes.empty()) item.notes = stored->notes;
    if (!item.url) item.url = stored->url;
    // A media item keeps what the user set unless its owner moves on: a
    // status the owner did not report last time, later than the stored one.
    const bool owner_moved_on = stored->auto_status != item.status && item.status > stored->status;
    // "Later" is the order of the ItemStatus values, so reordering them changes who wins. If the
    // stored item has auto_status Ready and the user set Posted, another publish with Ready keeps
    // Posted, with its manual flag and date.
    if (!is_post(item.kind) && !owner_moved_on) {
      item.status = stored->status;
      item.manual = stored->manual;
      item.date = stored->date;
    }
    // An unchanged item is returned with its stored time; a changed one gets a new time below.
    item.updated = stored->updated;
    // Publishing on every pass of a folder watch must not touch unchanged
    // files: their times are what the views' signature watches.
    if (same_content(item, *stored)) return item;
  }
  item.updated = unix_now();
  if (auto written = write_item(folder, item); !written) return std::move(written).error();
  return item;
}

Result<std::vector<Item>> add_files(const std::vector<std::filesystem::path>& paths) {
  auto folder = library_folder();
  if (!folder) return std::move(folder).error();
  const std::vector<Item> existing = list_items_in(*folder);
  std::vector<Item> added;
  for (const auto& path : paths) {
    const auto kind = kind_from_extension(path);
    // The extension is checked first, so paths of other kinds cost no file system access.
    if (!kind) continue;
    // A folder named like a video, a dangling link or a path cut by a NUL is
    // no file to add.
    if (!is_existing_file(path)) continue;
    // Compares with same_file, so a link to a file that an item already holds counts as held.
    const bool held = std::any_of(existing.begin(), existing.end(), [&](const Item& item) {
      return std::any_of(item.files.begin(), item.files.end(), [&](const File& f) { return same_file(f.path, path); });
    });
    if (held) continue;
    Item item;
    // The path is the identity: "/media/clip.mp4" becomes "library:/media/clip.mp4", and a stored
    // item with that id is merged with, not doubled.
    item.id = "library:" + sonivera::path_text(path);
    item.app = "library";
    item.kind = *kind;
    const auto stem = path_stem(path);
    item.title = stem ? sonivera::utf8_lossy(*stem) : std::string();
    item.status = ItemStatus::Ready;
    item.files = {File{path, role_of(*kind)}};
    item.date = today_text();
    item.updated = unix_now();
    auto merged = merge_and_write(*folder, std::move(item));
    if (!merged) return std::move(merged).error();
    added.push_back(std::move(merged).value());
  }
  return added;
}

bool is_existing_file(const std::filesystem::path& path) {
  // c_str() would end at the NUL, and stat would answer for the shorter path before it.
  if (holds_nul(path)) return false;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<ItemKind> kind_from_extension(const std::filesystem::path& path) {
  const auto extension = path_extension(path);
  // An extension that isn't valid UTF-8 can't match the table, so it is turned away before
  // lowering. "MOV" is lowered to "mov" and gives Video.
  if (!extension || !sonivera::is_valid_utf8(*extension)) return std::nullopt;
  const std::string lowered = sonivera::to_lower(*extension);
  for (const auto& entry : kKindsOfExtensions) {
    if (entry.extension == lowered) return entry.kind;
  }
  return std::nullopt;
}

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  // Comes first because canonical fails for a path that doesn't exist; without it a missing file
  // wouldn't even match itself.
  if (same_path(a, b)) return true;
  if (holds_nul(a) || holds_nul(b)) return false;
  std::error_code ec;
  const auto real_a = std::filesystem::canonical(a, ec);
  if (ec) return false;
  const auto real_b = std::filesystem::canonical(b, ec);
  if (ec) return false;
  return same_path(real_a, real_b);
}

Result<Item> plan_idea(ItemKind kind, std::string_view title, std::string_view date, std::string_view notes,
                       std::vector<std::string> tags) {
  auto folder = library_folder();
  if (!folder) return std::move(folder).error();
  const uint64_t now = unix_now();
  Item item;
  // The slug comes from the untrimmed title, so outer spaces and punctuation become dashes:
  // "Spring Clean!" at second 1700000000 gives "plan:1700000000-spring-clean-".
  item.id = "plan:" + std::to_string(now) + "-" + slugify(sonivera::to_lower(title));
  item.app = "library";
  item.kind = kind;
  item.title = std::string(sonivera::trim_white_space(title));
  item.status = ItemStatus::Planned;
  item.tags = std::move(tags);
  item.date = std::string(sonivera::trim_white_space(date));
  item.notes = std::string(sonivera::trim_white_space(notes));
  item.updated = now;
  return merge_and_write(*folder, std::move(item));
}

std::string slugify(std::string_view text) {
  std::string slug;
  slug.reserve(text.size());
  for (char32_t c : sonivera::to_utf32(text)) {
    if (sonivera::is_alphanumeric(c)) sonivera::append_utf8(slug, c);
    else slug += '-';
  }
  return slug;
}

Result<Item> fulfil_plan_item(std::string_view plan_id, std::string_view made_id) {
  auto folder = library_folder();
  if (!folder) return std::move(folder).error();
  // One file for both: writing the made item and then deleting the plan's
  // file would delete the made item.
  const auto plan_file = item_file_name(*folder, plan_id);
  if (plan_file == item_file_name(*folder, made_id)) return Error(std::string(kHandedToItself));
  auto plan = load_item_in(*folder, plan_id);
  if (!plan) return std::move(plan).error();
  if (plan->status != ItemStatus::Planned) return Error(std::string(plan_id) + std::string(kNotPlanned));
  auto made = load_item_in(*folder, made_id);
  if (!made) return std::move(made).error();

  Item& item = *made;
  // The plan's "Outline" and the item's "Take 2" become "Outline", a blank line, then "Take 2".
  // Status and date of the made item aren't touched.
  if (item.notes.empty()) item.notes = plan->notes;
  else if (!plan->notes.empty()) item.notes = plan->notes + "\n\n" + item.notes;
  unite_tags(item.tags, plan->tags);
  unite_links(item.links, plan->links);
  item.updated = unix_now();
  // The write comes before the delete, so a failed write leaves the plan's file in place.
  if (auto written = write_item(*folder, item); !written) return std::move(written).error();
  if (::unlink(plan_file.c_str()) != 0) return Error::last_os();
  return std::move(made).value();
}

}  // namespace hearthframe::library
