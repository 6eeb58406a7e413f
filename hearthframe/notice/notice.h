// The maker's notices: a short message published on the maker's site for
// the users of its applications. The banners start notice_loop once per
// mount; it fetches the application's own feed, else the feed for all the
// maker's applications, and hands over the notice meant for this
// application that the user has not dismissed. Dismissed ids live in one
// file that every application of the maker shares.
//
//   ui::spawn(notice_loop(current_notice));   // sets it once, 4 s on
//   dismiss_notice(notice.id);                 // "Don't show this message again"
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/reactive.h"
#include "ui/task.h"

namespace hearthframe {

// The feed document "notice.json".
struct Notice {
  std::string id;    // dismissal is remembered by it
  std::string text;  // every "{app}" stands for the application's name
  std::optional<std::string> link_text;
  std::optional<std::string> url;
  std::optional<std::vector<std::string>> apps;  // none: every application
  bool operator==(const Notice&) const = default;
};

// A feed's body as a notice: a JSON object with the text keys "id" and
// "text", the optional "link_text", "url" (text or null) and "apps" (texts
// or null); other keys are ignored. None for anything else, a key given
// twice included.
std::optional<Notice> read_notice(std::string_view body);

// Waits 4 s, then sets `current_notice` once: none under
// DISABLE_UPDATE_CHECK (any value) or without an identity, before any
// request; else the own feed's notice, or the all-apps feed's when the own
// feed gave none, as choose_notice lets it through.
ui::Task<void> notice_loop(ui::Signal<std::optional<Notice>> current_notice);

// The notice at `url` (purpose "notice", 5 s); none for every failure.
ui::Task<std::optional<Notice>> fetch_notice(std::string url);

// The notice to show: none when its "apps" is given and lacks `app_id`, or
// when its id was dismissed; else the notice with every "{app}" of its text
// replaced by `app_name`.
std::optional<Notice> choose_notice(Notice notice, std::string_view app_id, std::string_view app_name,
                                    const std::vector<std::string>& dismissed);

// quillfen/dismissed-notices.json in the local data folder; none when there
// is no such folder.
std::optional<std::filesystem::path> dismissed_notices_path();

// The dismissed ids in the order they were dismissed; empty when the file
// is missing or is no JSON array of texts.
std::vector<std::string> load_dismissed_notices();

// Adds the id to the dismissed list once. The file is replaced whole
// through a temporary beside it, so a crash or another application reading
// meanwhile never meets half a list. Errors are ignored.
void dismiss_notice(std::string_view id);

}  // namespace hearthframe
