// The operations that create library items or combine two of them: an
// application publishes its item without undoing what the user or another
// application changed (publish_item, merge_and_write), files from the disk
// join the library where they lie (add_files), ideas are planned on the
// calendar (plan_idea) and handed over to what was made for them
// (fulfil_plan_item). Without a library folder every operation but
// merge_and_write fails with kNoLibraryFolder (item_file.h).
//
//   Item item = ...;                  // the owner's view of the item, status included
//   auto stored = hearthframe::library::publish_item(std::move(item));
//   // unchanged since the last publish: nothing is written, the file keeps its time
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "hearthframe/library/item.h"

namespace hearthframe::library {

// merge_and_write in the library folder.
sonivera::Result<Item> publish_item(Item item);

// Merges the owner's new item with the stored one of the same id and writes
// it only when something changed; returns the item as stored. `auto` becomes
// the new status; tags and links of both are kept (the new ones first, a new
// link replacing a stored one with the same target); empty notes and a
// missing url keep the stored ones. For media items the stored status,
// `manual` and date stay unless the owner reports a status it did not report
// last time and that is later than the stored one; posts always take the
// owner's. A stored file that does not parse is replaced.
sonivera::Result<Item> merge_and_write(const std::filesystem::path& folder, Item item);

// Adds each existing regular file (links followed) of a known media kind
// that no item holds yet as a "library:{path}" item, ready, dated today, in
// the given order; other paths are skipped without a message. Stops at the
// first write failure (earlier items stay). Returns the items added.
sonivera::Result<std::vector<Item>> add_files(const std::vector<std::filesystem::path>& paths);

// Whether the path names an existing regular file, links followed. A path
// holding NUL never does: it is not handed to the system (item_path.h).
bool is_existing_file(const std::filesystem::path& path);

// The kind of a file's extension, any letter case: video (mp4, mov, m4v, mkv,
// webm, gif), audio (mp3, wav, m4a, aac, ogg, flac, opus), image (png, jpg,
// jpeg, webp, heic); none for anything else.
std::optional<ItemKind> kind_from_extension(const std::filesystem::path& path);

// Whether two paths name the same file: equal component by component, or
// equal once both resolve through the file system (links followed). A path
// that does not exist only matches by its components.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

// Plans an idea as a "planned" item of the app "library" with the id
// "plan:{unix seconds}-{slug of the lower-cased title}". The title, date and
// notes are stored trimmed (the date's form is not checked), the tags as
// given. Planning the same title twice within a second merges into one item.
sonivera::Result<Item> plan_idea(ItemKind kind, std::string_view title, std::string_view date,
                                 std::string_view notes, std::vector<std::string> tags);

// Every letter or digit (Unicode alphabetic or numeric) kept, every other
// character one "-"; no collapsing, no trimming, no length limit.
std::string slugify(std::string_view text);

// Hands a planned idea over to the item made for it: the plan's notes go
// before the made item's (a blank line between), its tags and links are
// added, the made item is written and the plan's file deleted. Fails with
// "{plan id} isn't a planned idea" when the plan is not planned, and with "a
// planned idea can't be handed to itself" for one id twice, changing nothing.
sonivera::Result<Item> fulfil_plan_item(std::string_view plan_id, std::string_view made_id);

}  // namespace hearthframe::library
