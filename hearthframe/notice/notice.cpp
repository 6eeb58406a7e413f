/*
 * Turns a downloaded feed into the one notice the banner may show, and keeps the list of notices
 * the user dismissed. notice_loop drives it: fetch_notice downloads a body and passes it to
 * read_notice, then choose_notice filters the result against the application's id and the ids
 * load_dismissed_notices finds on disk. dismiss_notice writes that same list, so its effect shows
 * the next time the list is loaded. Failures on the way end as an absent notice or an empty list,
 * not as an error for the caller.
 */
#include "hearthframe/notice/notice.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <system_error>

#include "core/atomic_file.h"
#include "core/json_reader.h"
#include "core/json_writer.h"
#include "hearthframe/http/http.h"
#include "hearthframe/http/maker_site.h"
#include "platform/folders/folders.h"
#include "ui/runtime.h"

namespace hearthframe {
namespace json = sonivera::json;
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kAppPlaceholder = "{app}";

// A text, or null for none.
void read_optional_text(json::Reader& r, std::optional<std::string>& out) {
  if (r.take_null()) return;
  out = r.read_string();
}

// `out` is set only once the whole array has been read, so a list that breaks off midway is not
// taken for a complete one.
void read_optional_texts(json::Reader& r, std::optional<std::vector<std::string>>& out) {
  if (r.take_null()) return;
  std::vector<std::string> texts;
  if (!r.begin_array()) return;
  while (r.next_element())
    if (auto text = r.read_string()) texts.push_back(std::move(*text));
  if (r.ok()) out = std::move(texts);
}

// The search resumes behind the inserted text, so a replacement that itself contains `from` is not
// expanded again and the loop ends. In "Get {app}!" the match is at 4; with the name "Quill" the
// next search starts at 9. `from` must not be empty.
std::string replace_every(std::string text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

}  // namespace

std::optional<Notice> read_notice(std::string_view body) {
  // The order matters: the switch below goes by position in this array, and the two low bits of
  // the mask mark "id" and "text" as required.
  static constexpr std::array<std::string_view, 5> kFields{"id", "text", "link_text", "url", "apps"};
  static const json::RecordShape shape{"Notice", kFields, 0b00011};
  json::Reader r(body);
  // The record reader would also take an array of the values; a feed is an object.
  if (r.peek() != json::Next::Object) return std::nullopt;
  Notice notice;
  json::read_record(r, shape, [&](size_t field) {
    switch (field) {
      case 0:
        if (auto id = r.read_string()) notice.id = std::move(*id);
        break;
      case 1:
        if (auto text = r.read_string()) notice.text = std::move(*text);
        break;
      case 2: read_optional_text(r, notice.link_text); break;
      case 3: read_optional_text(r, notice.url); break;
      default: read_optional_texts(r, notice.apps); break;
    }
  });
  // Field readers report no errors of their own; the reader keeps them, and the one check after
  // finish() covers the whole document.
  r.finish();
  if (!r.ok()) return std::nullopt;
  return notice;
}

ui::Task<void> notice_loop(ui::Signal<std::optional<Notice>> current_notice) {
  co_await ui::sleep_for(4s);
  const AppIdentity* identity = app_identity();
  // Checked after the wait and before the first request, so neither feed is contacted when either
  // condition holds.
  if (std::getenv("DISABLE_UPDATE_CHECK") || !identity) {
    current_notice.set(std::nullopt);
    co_return;
  }
  std::optional<Notice> notice = co_await fetch_notice(maker_site() + "/downloads/" + identity->id + "/notice.json");
  // The shared feed is a fallback for a missing or unreadable own feed only. An own notice that
  // choose_notice later turns down does not lead here.
  if (!notice) notice = co_await fetch_notice(maker_site() + "/downloads/notice.json");
  if (!notice) {
    current_notice.set(std::nullopt);
    co_return;
  }
  // The dismissed list is read after the downloads, so an id dismissed in the meantime still
  // counts.
  current_notice.set(choose_notice(std::move(*notice), identity->id, identity->name, load_dismissed_notices()));
}

// The URL is taken by value so that the coroutine owns it while it is suspended in the request.
ui::Task<std::optional<Notice>> fetch_notice(std::string url) {
  const std::optional<std::string> body = co_await http_get(url, "notice", 5s);
  if (!body) co_return std::nullopt;
  co_return read_notice(*body);
}

std::optional<Notice> choose_notice(Notice notice, std::string_view app_id, std::string_view app_name,
                                    const std::vector<std::string>& dismissed) {
  // An "apps" list that is present but empty matches no application, unlike an absent one, which
  // matches all.
  if (notice.apps && std::find(notice.apps->begin(), notice.apps->end(), app_id) == notice.apps->end())
    return std::nullopt;
  if (std::find(dismissed.begin(), dismissed.end(), notice.id) != dismissed.end()) return std::nullopt;
  notice.text = replace_every(std::move(notice.text), kAppPlaceholder, app_name);
  return notice;
}

std::optional<std::filesystem::path> dismissed_notices_path() {
  const auto local = platform::local_data_folder();
  if (!local) return std::nullopt;
  return *local / "quillfen" / "dismissed-notices.json";
}

std::vector<std::string> load_dismissed_notices() {
  const auto path = dismissed_notices_path();
  if (!path) return {};
  const auto text = sonivera::read_file(*path);
  if (!text) return {};
  json::Reader r(*text);
  std::vector<std::string> ids;
  if (!r.begin_array()) return {};
  while (r.next_element())
    if (auto id = r.read_string()) ids.push_back(std::move(*id));
  r.finish();
  if (!r.ok()) return {};
  return ids;
}

void dismiss_notice(std::string_view id) {
  std::vector<std::string> ids = load_dismissed_notices();
  // An id already on the list leaves the file untouched, which keeps the order of first dismissal.
  if (std::find(ids.begin(), ids.end(), id) != ids.end()) return;
  ids.emplace_back(id);
  const auto path = dismissed_notices_path();
  if (!path) return;
  std::error_code ignored;
  std::filesystem::create_directories(path->parent_path(), ignored);
  json::Array list(ids.begin(), ids.end());
  (void)sonivera::replace_file(*path, path->parent_path() / sonivera::unique_temp_name(path->filename().string()),
                               json::write(json::Value(std::move(list))));
}

}  // namespace hearthframe
