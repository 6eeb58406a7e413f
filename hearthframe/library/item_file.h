// The shared media library on disk: one folder, one JSON file per item, no
// index and no lock. Every write replaces one item's file whole; readers list
// the folder and parse what they find; views poll library_signature, which
// reads only names and write times, and list again when it changes. Nothing
// is kept in memory: each call resolves the folder afresh.
//
//   using namespace hearthframe::library;
//   auto folder = library_root();              // none: no settings folder
//   if (folder) for (const Item& item : list_items_in(*folder)) ...
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "hearthframe/library/item.h"

namespace hearthframe::library {

// Every operation that must read or write one named item fails with this
// when there is no library folder.
inline constexpr std::string_view kNoLibraryFolder = "no settings folder on this computer";

// QUILLFEN_LIBRARY when set, taken as is (an empty value is the empty path,
// so names resolve against the working folder); else quillfen/library in the
// roaming data folder; else none. The folder is not created here.
std::optional<std::filesystem::path> library_root();
// library_root, or the kNoLibraryFolder error.
sonivera::Result<std::filesystem::path> library_folder();

// The item's file: 64-bit FNV-1a of the id's bytes as 16 lower-case hex
// digits and ".json", in the folder. Ids differing in letter case differ.
std::filesystem::path item_file_name(const std::filesystem::path& folder, std::string_view id);

// Creates the folder when missing and replaces the item's file whole through
// the temporary "{hash}.{pid}.tmp" beside it (flushed before the rename), so
// readers see the old file or the new one. Writes of one item within the
// process are serialised. A file path that is not valid UTF-8 fails with
// "path contains invalid UTF-8 characters" before anything is written.
sonivera::Status write_item(const std::filesystem::path& folder, const Item& item);

// The item in the file, or none on any failure (missing, unreadable, not an
// item, an unknown kind, status or role).
std::optional<Item> read_item_file(const std::filesystem::path& file);

// The item of the id in the folder, or the reading error (a missing file
// gives the system's file-not-found error) or the JSON reader's message.
sonivera::Result<Item> load_item_in(const std::filesystem::path& folder, std::string_view id);

// Every readable item file of the folder ("*.json" exactly), newest first;
// an empty list when the folder cannot be listed. list_items does the same
// for library_root, an empty list without one.
std::vector<Item> list_items_in(const std::filesystem::path& folder);
std::vector<Item> list_items();

// A sum over every entry of the library folder (item files, temporary and
// foreign files, subfolders) of its write time in nanoseconds and its name's
// length: it changes when an entry appears, goes or is written. 0 without a
// folder or when it cannot be listed. No file is opened.
uint64_t library_signature();

// The listing's order: date text descending byte by byte ("2026-11-05T09:00"
// before "2026-11-05" before "2026-11-04"), then `updated` descending.
bool newest_first(const Item& a, const Item& b);

// A stable sort by date text ascending, byte by byte.
void calendar_order(std::vector<Item>& items);

}  // namespace hearthframe::library
