// A rename that never replaces what is at its target: rename(2) silently
// replaces a file, and on a case-sensitive file system "a.wav" and "A.wav"
// are two files. Used by the cleaned copy's writer and the window's rename.
#pragma once

#include <filesystem>

namespace sonivera {

// Moves `from` to `to` only when nothing is at `to`; false with errno set
// (EEXIST when something is there). A file system without the no-replace
// rename (some network ones) gets the same rule for a file from a hard
// link, which never replaces either.
bool rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace sonivera
