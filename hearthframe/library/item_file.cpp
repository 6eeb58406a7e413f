/*
 * Turns items into JSON text and back, and keeps each as one file in a folder. A write serialises
 * the item first, then replaces the file named by the hash of its id. A read fills a fresh Item
 * and asks the reader once, at the end, whether it failed. Listings walk the folder, drop what
 * doesn't parse and sort the rest. The field tables tie the JSON names to the reading code by
 * position, and the write locks are the only changing state shared between calls.
 */
#include "hearthframe/library/item_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/atomic_file.h"
#include "core/hex_text.h"
#include "core/json_reader.h"
#include "core/json_writer.h"
#include "core/text.h"
#include "hearthframe/library/item_path.h"
#include "platform/folders/folders.h"

namespace hearthframe::library {
namespace {

using sonivera::Error;
using sonivera::Result;
using sonivera::Status;
using sonivera::json::read_list;
using sonivera::json::Reader;
using sonivera::json::RecordShape;
using sonivera::json::Writer;

constexpr std::string_view kInvalidPath = "path contains invalid UTF-8 characters";

// A name's position is its field number: item_from_json switches on it and kItemRequired holds one
// bit for it. "date" is at 11, so it is case 11 and bit 11 of the mask. A name inserted in the
// middle shifts those after it, and the cases and the mask must move too.
constexpr std::array<std::string_view, 16> kItemFields = {
    "id", "app", "kind", "title", "status", "manual", "auto", "network",
    "files", "tags", "links", "date", "open", "notes", "url", "updated"};
// id, app, kind, title, status and date.
constexpr uint64_t kItemRequired = 0b0000'1000'0001'1111;
constexpr std::array<std::string_view, 2> kFileFields = {"path", "role"};
constexpr std::array<std::string_view, 3> kLinkFields = {"app", "label", "target"};

// Position i holds the stored name of the enumerator with value i, so a position found when
// reading casts straight back: 1 in the kinds table is ItemKind::Audio. N must be the
// enumeration's number of values.
template <class E, size_t N>
std::array<std::string_view, N> json_names() {
  std::array<std::string_view, N> names;
  for (size_t i = 0; i < N; ++i) names[i] = json_name(static_cast<E>(i));
  return names;
}
const auto kKindNames = json_names<ItemKind, 5>();
const auto kStatusNames = json_names<ItemStatus, 7>();
const auto kRoleNames = json_names<FileRole, 9>();

// The hash names files on disk, so a change to it makes existing items unreachable by id. Bytes
// are taken unsigned: a signed char above 0x7f would spread its sign over the upper bits and give
// another hash. An empty id hashes to the starting value.
uint64_t fnv1a(std::string_view bytes) {
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

// Two threads writing one item would share its "{hash}.{pid}.tmp": one would
// truncate the other's temporary and rename a partial file into place. Writes
// hold the lock of their item's hash from the temporary to the rename;
// unrelated items sharing a lock only wait a little.
std::mutex& write_lock(uint64_t hash) {
  static std::array<std::mutex, 64> locks;
  return locks[hash % locks.size()];
}

// ---- Writing ----------------------------------------------------------------

Result<std::string> item_to_json(const Item& item) {
  std::string out;
  out.reserve(512);
  Writer w(out, sonivera::json::Style::Pretty);
  w.begin_object();
  w.member("id", item.id);
  w.member("app", item.app);
  w.member("kind", json_name(item.kind));
  w.member("title", item.title);
  w.member("status", json_name(item.status));
  // A member left out reads back as Item's default, so false, none and empty values can be
  // omitted. files, date and updated are written even when empty or zero.
  if (item.manual) w.member("manual", true);
  if (item.auto_status) w.member("auto", json_name(*item.auto_status));
  if (item.network) w.member("network", *item.network);
  w.key("files");
  w.begin_array();
  for (const File& file : item.files) {
    if (!sonivera::is_valid_utf8(file.path.native())) return Error(std::string(kInvalidPath));
    w.begin_object();
    w.member("path", file.path.native());
    w.member("role", json_name(file.role));
    w.end_object();
  }
  w.end_array();
  if (!item.tags.empty()) {
    w.key("tags");
    w.begin_array();
    for (const std::string& tag : item.tags) w.string(tag);
    w.end_array();
  }
  if (!item.links.empty()) {
    w.key("links");
    w.begin_array();
    for (const Link& link : item.links) {
      w.begin_object();
      w.member("app", link.app);
      w.member("label", link.label);
      w.member("target", link.target);
      w.end_object();
    }
    w.end_array();
  }
  w.member("date", item.date);
  if (!item.open.empty()) w.member("open", item.open);
  if (!item.notes.empty()) w.member("notes", item.notes);
  // A url that is set but empty is still written, unlike empty notes, so none and empty stay
  // distinct in the file.
  if (item.url) w.member("url", *item.url);
  w.member("updated", item.updated);
  w.end_object();
  return out;
}

// ---- Reading ----------------------------------------------------------------

template <class T>
void assign(std::optional<T> value, T& out) {
  if (value) out = std::move(*value);
}

template <class E>
void assign_enum(Reader& r, std::span<const std::string_view> names, E& out) {
  if (auto i = sonivera::json::read_unit_enum(r, names)) out = static_cast<E>(*i);
}

// An optional member: null reads as none.
template <class T, class ReadOne>
void read_optional(Reader& r, std::optional<T>& out, ReadOne&& read_one) {
  // A null leaves `out` as it was, which is none in a fresh Item. The ok test keeps a reader that
  // has already failed from being read further.
  if (r.take_null() || !r.ok()) return;
  T value{};
  read_one(value);
  if (r.ok()) out = std::move(value);
}

bool read_file_entry(Reader& r, File& out) {
  static const RecordShape shape{"File", kFileFields, 0b11};
  return sonivera::json::read_record(r, shape, [&](size_t f) {
    if (f == 0) {
      if (auto text = r.read_string()) out.path = std::move(*text);
    } else {
      assign_enum(r, kRoleNames, out.role);
    }
  });
}

bool read_link(Reader& r, Link& out) {
  static const RecordShape shape{"Link", kLinkFields, 0b111};
  return sonivera::json::read_record(r, shape, [&](size_t f) {
    assign(r.read_string(), f == 0 ? out.app : f == 1 ? out.label : out.target);
  });
}

Result<Item> item_from_json(std::string_view text) {
  Reader r(text);
  Item item;
  static const RecordShape shape{"Item", kItemFields, kItemRequired};
  sonivera::json::read_record(r, shape, [&](size_t f) {
    switch (f) {
      case 0: assign(r.read_string(), item.id); break;
      case 1: assign(r.read_string(), item.app); break;
      case 2: assign_enum(r, kKindNames, item.kind); break;
      case 3: assign(r.read_string(), item.title); break;
      case 4: assign_enum(r, kStatusNames, item.status); break;
      case 5: assign(r.read_bool(), item.manual); break;
      case 6: read_optional(r, item.auto_status, [&](ItemStatus& s) { assign_enum(r, kStatusNames, s); }); break;
      case 7: read_optional(r, item.network, [&](std::string& s) { assign(r.read_string(), s); }); break;
      case 8: read_list(r, item.files, [&](File& file) { return read_file_entry(r, file); }); break;
      case 9:
        read_list(r, item.tags, [&](std::string& tag) {
          assign(r.read_string(), tag);
          return r.ok();
        });
        break;
      case 10: read_list(r, item.links, [&](Link& link) { return read_link(r, link); }); break;
      case 11: assign(r.read_string(), item.date); break;
      case 12: assign(r.read_string(), item.open); break;
      case 13: assign(r.read_string(), item.notes); break;
      case 14: read_optional(r, item.url, [&](std::string& s) { assign(r.read_string(), s); }); break;
      default: assign(r.read_u64(), item.updated); break;
    }
  });
  // finish comes before the ok test, so what it reports fails the item as well. Errors of single
  // fields are not looked at above; a partly filled item is dropped here.
  r.finish();
  if (!r.ok()) return r.error();
  return item;
}

// ---- Listing ----------------------------------------------------------------

class Dir {
 public:
  // opendir gives null on failure, so callers test ok() before using next() or fd().
  explicit Dir(const std::filesystem::path& folder) : dir_(::opendir(folder.c_str())) {}
  ~Dir() { if (dir_) ::closedir(dir_); }
  Dir(const Dir&) = delete;
  Dir& operator=(const Dir&) = delete;

  bool ok() const { return dir_ != nullptr; }
  int fd() const { return ::dirfd(dir_); }
  // The next entry's name other than "." and "..", or null at the end.
  const char* next() {
    // The name belongs to the stream and may be overwritten by the next call, so it must be used
    // or copied before then.
    while (dirent* entry = ::readdir(dir_)) {
      const char* name = entry->d_name;
      if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) return name;
    }
    return nullptr;
  }

 private:
  DIR* dir_;
};

}  // namespace

std::optional<std::filesystem::path> library_root() {
  if (const char* value = std::getenv("QUILLFEN_LIBRARY")) return std::filesystem::path(value);
  if (auto roaming = platform::roaming_data_folder()) return *roaming / "quillfen" / "library";
  return std::nullopt;
}

Result<std::filesystem::path> library_folder() {
  if (auto folder = library_root()) return std::move(*folder);
  return Error(std::string(kNoLibraryFolder));
}

std::filesystem::path item_file_name(const std::filesystem::path& folder, std::string_view id) {
  return folder / (sonivera::hex16(fnv1a(id)) + ".json");
}

Status write_item(const std::filesystem::path& folder, const Item& item) {
  // Serialising comes first so that a bad path fails before the folder is created.
  auto text = item_to_json(item);
  if (!text) return std::move(text).error();
  // An empty folder means the working folder; create_directories would fail on an empty path.
  if (!folder.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return Error::os(ec.value());
  }
  const uint64_t hash = fnv1a(item.id);
  const std::string digits = sonivera::hex16(hash);
  const auto target = folder / (digits + ".json");
  const auto temp = folder / (digits + "." + std::to_string(::getpid()) + ".tmp");
  std::lock_guard lock(write_lock(hash));
  return sonivera::replace_file(target, temp, *text);
}

std::optional<Item> read_item_file(const std::filesystem::path& file) {
  auto text = sonivera::read_file(file);
  if (!text) return std::nullopt;
  auto item = item_from_json(*text);
  if (!item) return std::nullopt;
  return std::move(item).value();
}

Result<Item> load_item_in(const std::filesystem::path& folder, std::string_view id) {
  auto text = sonivera::read_file(item_file_name(folder, id));
  if (!text) return std::move(text).error();
  return item_from_json(*text);
}

std::vector<Item> list_items_in(const std::filesystem::path& folder) {
  std::vector<Item> items;
  Dir dir(folder);
  if (!dir.ok()) return items;
  while (const char* name = dir.next()) {
    // The view points into a temporary path that lives until the end of this condition. A name
    // without an extension gives none, which also differs from "json", so it is skipped like the
    // temporaries.
    if (path_extension(name) != "json") continue;
    if (auto item = read_item_file(folder / name)) items.push_back(std::move(*item));
  }
  std::stable_sort(items.begin(), items.end(), newest_first);
  return items;
}

std::vector<Item> list_items() {
  auto folder = library_root();
  if (!folder) return {};
  return list_items_in(*folder);
}

uint64_t library_signature() {
  auto folder = library_root();
  if (!folder) return 0;
  Dir dir(*folder);
  if (!dir.ok()) return 0;
  // Adding makes the result independent of the order in which entries are listed. Overflow wraps,
  // which is defined for unsigned numbers.
  uint64_t sum = 0;
  while (const char* name = dir.next()) {
    // The entry itself, not what a link points to: the folder's own state.
    struct stat st {};
    if (::fstatat(dir.fd(), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    uint64_t t = 0;
    // Times before 1970 count as 0; cast directly, they would become huge numbers.
    if (st.st_mtim.tv_sec >= 0)
      t = static_cast<uint64_t>(st.st_mtim.tv_sec) * 1'000'000'000ULL + static_cast<uint64_t>(st.st_mtim.tv_nsec);
    // The 1 makes an entry count even when time and length cancel out. An item file's name has 21
    // characters, so with time 0 it adds (0 ^ 21) + 1 = 22.
    sum += (t ^ std::strlen(name)) + 1;
  }
  return sum;
}

bool newest_first(const Item& a, const Item& b) {
  if (a.date != b.date) return a.date > b.date;
  return a.updated > b.updated;
}

void calendar_order(std::vector<Item>& items) {
  // Ties keep their incoming order, so a list from list_items still has the last written first
  // among equal dates.
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.date < b.date; });
}

}  // namespace hearthframe::library
