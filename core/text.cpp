/*
 * Walks UTF-8 text with decode_at, which yields one character and the offset of the next, so
 * measuring, trimming, splitting and cutting agree on where each character or invalid sequence
 * ends. Trimming, splitting and truncating return slices of the caller's text, which must outlive
 * them; the conversions return strings of their own. Case mapping repairs the text with utf8_lossy
 * before handing it to ICU. The functions share no state, so they can be called in any order.
 */
#include <algorithm>
#include "core/text.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <charconv>
#include <cstdint>

namespace sonivera {
namespace {

// The flag tells a genuine U+FFFD in the text from one standing for bad bytes; c alone cannot.
struct Decoded {
  char32_t c;    // U+FFFD for an invalid sequence
  size_t next;   // offset just after the sequence
  bool valid;
};

// One character at `at`; an invalid sequence is consumed as its maximal
// subpart, the same way every other UTF-8 decoder of the system does.
Decoded decode_at(std::string_view text, size_t at) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  size_t i = at;
  const size_t length = text.size();
  UChar32 c;
  // U8_NEXT reads the first byte before it checks the length, so `at` must be below text.size();
  // callers test that first. It moves i by at least one byte even on bad input, which is what ends
  // the loops below.
  U8_NEXT(s, i, length, c);
  if (c < 0) return {kReplacementChar, i, false};
  return {static_cast<char32_t>(c), i, true};
}

// The text is repaired first, so what ICU maps and what comes back on failure are both valid
// UTF-8. The size given to the sink is a capacity hint: a mapping may make the text longer.
template <class Fn>
std::string case_map(std::string_view text, Fn&& map) {
  const std::string valid = utf8_lossy(text);
  std::string out;
  icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(valid.size()));
  UErrorCode status = U_ZERO_ERROR;
  map(icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())), sink, status);
  // The input is valid UTF-8 and the sink grows as needed, so ICU has no
  // reason to fail; should it, the unmapped text is the safest answer.
  if (U_FAILURE(status)) return valid;
  return out;
}

}  // namespace

bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; }

bool is_alphanumeric(char32_t c) {
  const auto u = static_cast<UChar32>(c);
  if (u_isUAlphabetic(u)) return true;
  // Digits such as "7" lack the Alphabetic property, so the numeric categories need a test of
  // their own.
  const int8_t category = u_charType(u);
  return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
}

bool is_valid_utf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    const Decoded d = decode_at(bytes, i);
    if (!d.valid) return false;
    i = d.next;
  }
  return true;
}

size_t utf8_char_length(std::string_view bytes, size_t at) {
  if (at >= bytes.size()) return 0;
  const Decoded d = decode_at(bytes, at);
  return d.valid ? d.next - at : 0;
}

std::string_view trim_white_space_start(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const Decoded d = decode_at(text, i);
    if (!d.valid || !is_white_space(d.c)) break;
    i = d.next;
  }
  return text.substr(i);
}

std::string_view trim_white_space_end(std::string_view text) {
  // Walk forward: a backward walk cannot tell where an invalid run starts.
  size_t end = 0;
  for (size_t i = 0; i < text.size();) {
    const Decoded d = decode_at(text, i);
    // An invalid sequence counts as text and is kept. For "a b" followed by two spaces, end goes
    // to 1, then 3, and the trailing spaces leave it there.
    if (!d.valid || !is_white_space(d.c)) end = d.next;
    i = d.next;
  }
  return text.substr(0, end);
}

std::string_view trim_white_space(std::string_view text) {
  return trim_white_space_end(trim_white_space_start(text));
}

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> words;
  size_t start = 0;  // of the current word
  for (size_t i = 0; i < text.size();) {
    const Decoded d = decode_at(text, i);
    if (d.valid && is_white_space(d.c)) {
      // At leading or repeated white space i equals start, so no empty word is added.
      if (i > start) words.push_back(text.substr(start, i - start));
      start = d.next;
    }
    i = d.next;
  }
  if (start < text.size()) words.push_back(text.substr(start));
  return words;
}

void append_utf8(std::string& out, char32_t c) {
  // Surrogates and values above U+10FFFF have no UTF-8 form; replacing them here keeps the output
  // well-formed whatever the caller passes.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacementChar;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // Three bytes carry 4, 6 and 6 bits: U+20AC gives E2 82 AC.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t run = 0;  // start of the valid bytes not yet copied
  for (size_t i = 0; i < bytes.size();) {
    const Decoded d = decode_at(bytes, i);
    if (!d.valid) {
      // Valid bytes are copied in whole runs. For "a", FF, "b" this copies "a", adds U+FFFD and
      // sets run to 2; the append after the loop brings the "b".
      out.append(bytes.substr(run, i - run));
      append_utf8(out, kReplacementChar);
      run = d.next;
    }
    i = d.next;
  }
  out.append(bytes.substr(run));
  return out;
}

std::u32string to_utf32(std::string_view utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const Decoded d = decode_at(utf8, i);
    out += d.c;
    i = d.next;
  }
  return out;
}

std::string to_utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) append_utf8(out, c);
  return out;
}

std::optional<uint64_t> parse_decimal_u64(std::string_view text) {
  // Drops one sign only: "+5" gives 5, while "+" and "++5" give none.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // With digits alone left, this catches overflow: 18446744073709551616, one above the largest
  // value, gives none.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Bytes of multi-byte characters are 0x80 or above, outside this range, so UTF-8 stays intact.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string to_lower(std::string_view text) {
  return case_map(text, [](icu::StringPiece s, icu::ByteSink& sink, UErrorCode& status) {
    // The root locale: lower-casing must not depend on the user's language.
    icu::CaseMap::utf8ToLower("", 0, s, sink, nullptr, status);
  });
}

std::string case_fold(std::string_view text) {
  return case_map(text, [](icu::StringPiece s, icu::ByteSink& sink, UErrorCode& status) {
    // Folding goes further than lower-casing: "ß" becomes "ss", so it matches "SS", which to_lower
    // would not achieve.
    icu::CaseMap::utf8Fold(U_FOLD_CASE_DEFAULT, s, sink, nullptr, status);
  });
}

size_t char_count(std::string_view text) {
  size_t count = 0;
  // An invalid sequence counts as one character, so the result equals the length of to_utf32.
  for (size_t i = 0; i < text.size(); i = decode_at(text, i).next) ++count;
  return count;
}

size_t utf16_length(std::string_view text) {
  size_t units = 0;
  for (size_t i = 0; i < text.size();) {
    const Decoded d = decode_at(text, i);
    // Characters from U+10000 up take a surrogate pair in UTF-16.
    units += d.c >= 0x10000 ? 2 : 1;
    i = d.next;
  }
  return units;
}

std::string_view truncate_chars(std::string_view text, size_t max_chars) {
  size_t i = 0;
  for (size_t n = 0; n < max_chars && i < text.size(); ++n) i = decode_at(text, i).next;
  return text.substr(0, i);
}

std::string_view truncate_file_name(std::string_view text, size_t max) {
  std::string_view out = truncate_utf16(text, max);
  // The UTF-16 cut alone may leave too many bytes. With max 250, 200 euro signs pass as 200 units
  // but take 600 bytes; byte 250 is a continuation byte, so end backs up to 249, which is 83 whole
  // characters.
  size_t end = std::min(out.size(), max);
  // Back up to the start of a character.
  while (end > 0 && end < out.size() && (static_cast<unsigned char>(out[end]) & 0xC0) == 0x80) --end;
  return out.substr(0, end);
}

std::string_view truncate_utf16(std::string_view text, size_t max_units) {
  size_t i = 0;
  size_t units = 0;
  while (i < text.size()) {
    const Decoded d = decode_at(text, i);
    const size_t width = d.c >= 0x10000 ? 2 : 1;
    // Stops at the first character that does not fit, even if a narrower one follows, since the
    // result must be a start of the text. A pair with one unit left is dropped whole.
    if (units + width > max_units) break;
    units += width;
    i = d.next;
  }
  return text.substr(0, i);
}

}  // namespace sonivera
