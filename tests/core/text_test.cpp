#include <gtest/gtest.h>

#include "core/text.h"

namespace sonivera {
namespace {

TEST(Text, TrimsUnicodeWhiteSpace) {
  struct Case { std::string_view in, both, start, end; };
  const Case cases[] = {
      {"", "", "", ""},
      {"  a b  ", "a b", "a b  ", "  a b"},
      {"\t\r\n a \v\f", "a", "a \v\f", "\t\r\n a"},
      // no-break space, ideographic space, line separator, em space
      {"\u00a0\u3000x\u2028\u2003", "x", "x\u2028\u2003", "\u00a0\u3000x"},
      {"\u200b x \u200b", "\u200b x \u200b", "\u200b x \u200b", "\u200b x \u200b"},  // zero width is no space
      {" \xff ", "\xff", "\xff ", " \xff"},  // invalid bytes are kept as text
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.in));
    EXPECT_EQ(trim_white_space(c.in), c.both);
    EXPECT_EQ(trim_white_space_start(c.in), c.start);
    EXPECT_EQ(trim_white_space_end(c.in), c.end);
  }
}

TEST(Text, SplitsAtRunsOfUnicodeWhiteSpace) {
  struct Case {
    std::string_view in;
    std::vector<std::string_view> words;
  };
  const Case cases[] = {
      {"", {}},
      {" \t ", {}},
      {"a", {"a"}},
      {"  downloading  512\t1024\u00a0NA\u3000", {"downloading", "512", "1024", "NA"}},
      {"x\xff y\u200bz", {"x\xff", "y\u200bz"}},  // invalid bytes and zero width are text
  };
  for (const Case& c : cases) EXPECT_EQ(split_white_space(c.in), c.words) << c.in;
}

TEST(Text, LowerCasingAndFolding) {
  struct Case { std::string_view in, lower, folded; };
  const Case cases[] = {
      {"ABC xyz", "abc xyz", "abc xyz"},
      {"ÄÖÜ", "äöü", "äöü"},
      {"Straße", "straße", "strasse"},  // folding is full: ß folds to ss
      {"İ", "i\u0307", "i\u0307"},      // the root mapping, not the Turkish one
      {"ΣΑΣ", "σας", "σασ"},            // lower-casing knows the final sigma
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.in));
    EXPECT_EQ(to_lower(c.in), c.lower);
    EXPECT_EQ(case_fold(c.in), c.folded);
  }
  EXPECT_EQ(to_lower("A\xffZ"), "a\uFFFDz");
}

TEST(Text, DecimalNumbersTakeAPlusAndNothingElse) {
  struct Case { std::string_view in; std::optional<uint64_t> out; };
  const Case cases[] = {
      {"0", 0}, {"+42", 42}, {"007", 7}, {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt}, {"", std::nullopt}, {"+", std::nullopt}, {"-1", std::nullopt},
      {"++1", std::nullopt}, {" 1", std::nullopt}, {"1 ", std::nullopt}, {"1e3", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_decimal_u64(c.in), c.out) << c.in;
}

TEST(Text, LossyDecodingReplacesMaximalSubparts) {
  struct Case { std::string_view in, out; };
  const Case cases[] = {
      {"plain", "plain"},
      {"a\xff" "b", "a\uFFFD" "b"},
      {"\xe2\x82", "\uFFFD"},                 // a truncated sequence is one replacement
      {"\xf0\x9f\x8e\xb5", "\U0001F3B5"},
      {"\xc0\xaf", "\uFFFD\uFFFD"},           // an overlong form: each byte on its own
      {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},  // a surrogate is no character
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.in));
    EXPECT_EQ(utf8_lossy(c.in), c.out);
    EXPECT_EQ(to_utf8(to_utf32(c.in)), c.out);
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out);
  }
}

TEST(Text, Utf8IsValidOnlyWhenWellFormed) {
  struct Case { std::string_view bytes; bool valid; size_t first_length; };
  const Case cases[] = {
      {"", true, 0},
      {"plain /path/a.mp3", true, 1},
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb5", true, 2},  // é € 🎵
      {"\xc2\x80", true, 2},                                // lowest two-byte form
      {"\xed\x9f\xbf\xee\x80\x80", true, 3},                 // either side of the surrogates
      {"\xf4\x8f\xbf\xbf", true, 4},                          // U+10FFFF
      {"\xff", false, 0},
      {"\x80", false, 0},                  // a continuation byte alone
      {"\xc0\xaf", false, 0},              // overlong "/"
      {"\xc1\xbf", false, 0},              // overlong two-byte form
      {"\xe0\x9f\xbf", false, 0},          // overlong three-byte form
      {"\xf0\x8f\xbf\xbf", false, 0},      // overlong four-byte form
      {"\xed\xa0\x80", false, 0},          // surrogate
      {"\xf4\x90\x80\x80", false, 0},      // above U+10FFFF
      {"\xf5\x80\x80\x80", false, 0},      // no such lead byte
      {"\xe2\x82", false, 0},              // cut short
      {"a\xe2\x82", false, 1},             // cut short after a good character
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
    EXPECT_EQ(utf8_char_length(c.bytes, 0), c.first_length);
  }
}

TEST(Text, AlphanumericIsAlphabeticOrANumericCategory) {
  struct Case { char32_t c; bool alphanumeric; };
  const Case cases[] = {
      {U'a', true}, {U'Z', true}, {U'7', true}, {U'é', true}, {U'ß', true},
      {U'中', true},              // a CJK ideograph is alphabetic
      {U'٣', true},              // Arabic-Indic digit three (Nd)
      {U'Ⅳ', true},              // Roman numeral four (Nl)
      {U'½', true},              // vulgar fraction one half (No)
      {U'́', false},             // a combining accent is neither
      {U'-', false}, {U' ', false}, {U'!', false}, {U'_', false}, {U'🎵', false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<uint32_t>(c.c));
    EXPECT_EQ(is_alphanumeric(c.c), c.alphanumeric);
  }
}

TEST(Text, CountsAndCutsByCharactersAndUtf16Units) {
  const std::string_view text = "a\u00e9\U0001F3B5b";  // 1 + 2 + 4 + 1 bytes
  EXPECT_EQ(char_count(text), 4u);
  EXPECT_EQ(utf16_length(text), 5u);
  struct Case { size_t max; std::string_view by_chars, by_units; };
  const Case cases[] = {
      {0, "", ""},
      {2, "a\u00e9", "a\u00e9"},
      {3, "a\u00e9\U0001F3B5", "a\u00e9"},  // the emoji needs two units: never half of it
      {4, text, "a\u00e9\U0001F3B5"},
      {9, text, text},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.max);
    EXPECT_EQ(truncate_chars(text, c.max), c.by_chars);
    EXPECT_EQ(truncate_utf16(text, c.max), c.by_units);
  }
}

}  // namespace
}  // namespace sonivera
