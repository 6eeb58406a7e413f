// Handing things to the desktop: web links to the user's browser, files and
// folders to the file manager or their usual program, and the maker's other
// applications started from where they are installed. Programs start with
// an argument vector, never through a shell, and are reaped when they end.
// The library views, the banners, the header and the update check use it;
// every error's text is the message for the user.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"

namespace hearthframe {

// Whether the text may go to the system as a web link: once trimmed of
// Unicode white space it begins with "http://" or "https://" (scheme in any
// letter case) and holds no white space, none of " ' ` | ^ < > and no NUL,
// and it is UTF-8 throughout. Nothing else of the address is judged.
bool is_safe_link(std::string_view text);

// Opens a safe link, trimmed, with open_with_shell on a thread of its own and
// returns at once: true when that thread started, false (and nothing done)
// for an unsafe link or when no thread can start.
bool open_link(std::string_view text);

// Runs `xdg-open {link}` and waits for it to end; its outcome is ignored.
void open_with_shell(const std::string& link);

// Opens the file's folder in the file manager with the file selected (over
// the session bus), else the folder alone with xdg-open. "{path} isn't there
// any more." when the path cannot be reached; "Couldn't show {path}: {why}"
// when neither program starts.
sonivera::Status show_in_explorer(const std::filesystem::path& path);
// What show_in_explorer shows a file in, for the texts that name it ("Show
// it in {}").
inline constexpr std::string_view kFileManagerName = "the file manager";

// Opens a file with its usual program, or a folder in the file manager,
// through xdg-open. "{path} isn't there any more." when the path cannot be
// reached; "Couldn't open {path}: {why}" when xdg-open does not start.
sonivera::Status open_in_explorer(const std::filesystem::path& path);

// Starts the maker's application `id` without arguments: the program {id}
// in its installation folder ("Brightrove" for "brightrove", the id itself
// for one the table does not know), looked for in the Programs folder of the
// user's data folder ($XDG_DATA_HOME), then in the system's folder of
// applications; a folder named like the program does not count.
// "{Folder} isn't installed: get it at {site}/en/apps/{id}." when neither
// holds it, and for an id that is no plain name; "Couldn't open {Folder}:
// {why}" when it does not start.
sonivera::Status open_sibling_app(std::string_view id);

// The maker's contact page, naming this application and its version when
// the identity is set: {site}/en/contact?service=tools&app=My%20App&v=1.0.
std::string contact_url();

// The system's folder of applications, /opt. A test puts a folder of its own
// in its place; an empty path means there is none.
std::filesystem::path system_apps_folder();
void set_system_apps_folder(std::filesystem::path folder);

}  // namespace hearthframe
