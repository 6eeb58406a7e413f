// Unicode helpers for titles, file names and pasted text: white space in the
// Unicode sense, full lower-casing, case folding, and measuring or cutting
// UTF-8 by characters and by UTF-16 units. Invalid UTF-8 never crashes these:
// it counts as non-space text, and functions that build text replace it by
// U+FFFD.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sonivera {

inline constexpr char32_t kReplacementChar = U'\uFFFD';

// Whether the character has the Unicode White_Space property.
bool is_white_space(char32_t c);
// Whether the character is a letter or digit in the Unicode sense: the
// Alphabetic property, or a numeric general category (Nd, Nl, No).
bool is_alphanumeric(char32_t c);

// The text without white space at both ends, at the start, or at the end.
std::string_view trim_white_space(std::string_view text);
std::string_view trim_white_space_start(std::string_view text);
std::string_view trim_white_space_end(std::string_view text);
// The runs of text between runs of white space, in order, as slices of it.
std::vector<std::string_view> split_white_space(std::string_view text);

// Whether the bytes are well-formed UTF-8 throughout: no overlong forms, no
// surrogates, nothing above U+10FFFF, no sequence cut short. The one UTF-8
// check of the program.
bool is_valid_utf8(std::string_view bytes);
// The length in bytes of the well-formed character at `at`; 0 when the bytes
// there do not start one, or `at` is at or past the end.
size_t utf8_char_length(std::string_view bytes, size_t at);
// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Decoding (invalid sequences become U+FFFD) and encoding.
std::u32string to_utf32(std::string_view utf8);
std::string to_utf8(std::u32string_view text);
void append_utf8(std::string& out, char32_t c);

// Decimal digits with an optional leading "+" and nothing else, within 64
// bits; else none.
std::optional<uint64_t> parse_decimal_u64(std::string_view text);

// The letters A to Z lower-cased, every other byte unchanged.
std::string ascii_lower(std::string_view text);

// The full Unicode lower-case mapping, independent of the user's locale.
std::string to_lower(std::string_view text);
// Full Unicode case folding: two texts that differ only in letter case fold
// to the same text.
std::string case_fold(std::string_view text);

// The number of characters, and of UTF-16 units, in the text.
size_t char_count(std::string_view text);
size_t utf16_length(std::string_view text);
// The longest start of the text with at most that many characters, or
// UTF-16 units; never cuts inside a character.
std::string_view truncate_chars(std::string_view text, size_t max_chars);
std::string_view truncate_utf16(std::string_view text, size_t max_units);
// The longest start that fits a file name limit of `max` both in UTF-16
// units (what Windows file systems count) and in UTF-8 bytes (what Linux
// file systems count); never cuts inside a character.
std::string_view truncate_file_name(std::string_view text, size_t max);

}  // namespace sonivera
