// Hand-off requests: how one of the maker's applications asks another to do
// something (kind "open": open this file) when that one runs as a separate
// program. The sender writes {app}-{kind}.json into the maker's shared
// "handoff" folder and starts the receiver; the receiver's folder-watch loop
// takes it (reads and deletes it) and acts on it within the hour.
//
//   auto written = hearthframe::write_handoff("brightrove", "open", "sonivera", Object{{"open", path}});
//   if (!written) show(written.error().text());     // then start the receiver
//   ...
//   if (auto request = hearthframe::take_handoff("sonivera", "open"))
//     if (const auto* open = request->find("open"); open && open->is_string()) ...
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/error.h"
#include "core/json_value.h"

namespace hearthframe {

// Whether the text can stand for an application id or a request kind in a
// file or folder name: not empty, not "." or "..", and no "/", "\", ":" or
// NUL in it, so it can never name a place outside the folder it is put in.
bool is_plain_name(std::string_view name);

// {roaming data folder}/quillfen/handoff/{app}-{kind}.json; none without a
// roaming data folder or when either text is not a plain name.
std::optional<std::filesystem::path> handoff_path(std::string_view app, std::string_view kind);

// Writes the request and returns its path. An object payload gets the
// members "from" (the sender's id) and "at" (unix seconds now, 0 before
// 1970), replacing its own; another value is written as it is. The file is
// pretty JSON with its keys in byte order and no final newline, written to a
// temporary file and renamed into place, so a taker never reads half of it.
// The error's text is the message for the user.
sonivera::Result<std::filesystem::path> write_handoff(std::string_view app, std::string_view kind,
                                                      std::string_view from, sonivera::json::Value payload);

// The pending request of `app` and `kind` when it is fresh: at most an hour
// old, stamped in the future, or read while the clock stands before 1970.
// A readable file is deleted before it is looked at, so every request is
// seen once however it turns out; a file that is not UTF-8 stays. Never
// fails; blocks on the file system.
std::optional<sonivera::json::Value> take_handoff(std::string_view app, std::string_view kind);

}  // namespace hearthframe
