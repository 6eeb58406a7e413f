// The two things the window remembers between runs, each the bare value in a
// small file of the preference folder ("verbolan" in the roaming folder):
// the sidebar's width and the last folder opened. The agent mode reads the
// last folder as its default folder. Nothing here reports a failure: a
// missing or damaged file reads as none, a failed write is forgotten.
#pragma once

#include <filesystem>
#include <optional>

namespace sonivera {

// The files' paths; none without a roaming folder.
std::optional<std::filesystem::path> sidebar_width_path();
std::optional<std::filesystem::path> last_folder_path();

// A positive finite width; none for a missing file, a word, "inf", "nan" or a
// width of 0 or less, since such a width breaks the page's layout.
std::optional<double> read_sidebar_width();
// Writes the width rounded to a whole number, a half to the even neighbour.
void save_sidebar_width(double width);

// The folder named in the file, only while it exists as a folder.
std::optional<std::filesystem::path> read_last_folder();
// Writes the path as text; bytes that are not UTF-8 become U+FFFD.
void save_last_folder(const std::filesystem::path& folder);

}  // namespace sonivera
