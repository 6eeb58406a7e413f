/*
 * Pins down the exact text the JSON writer produces and the exact values and error messages the
 * reader gives back. The writer tests cover number formats, escapes, layout and key order. The
 * reader tests use two entrances: parse builds a whole Value, while Reader pulls typed values one
 * by one and holds its first failure as error_text, which is empty when all went well. Many tests
 * are tables of input and expected result, so a new case is usually one more row.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/json_reader.h"
#include "core/json_writer.h"

namespace sonivera::json {
namespace {

// The digits are the fewest that read back as the same value: 1e12f is really 999999995904, yet
// prints as 1000000000000.0. A whole number gets ".0" so that it stays a floating point number
// when read again. The switch to an exponent differs by width: f32 still writes 1e-6 and 1e12 in
// full, while f64 already uses an exponent at 1e-6 but writes 1e15 in full.
TEST(JsonWriter, FloatsUseShortestTextWithExponentOnlyAtTheExtremes) {
  struct Case { float value; const char* text; };
  const Case cases[] = {
      {-45.0f, "-45.0"}, {1.5f, "1.5"}, {30.0f, "30.0"}, {2.4f, "2.4"}, {0.0f, "0.0"}, {-0.0f, "-0.0"},
      {1e-6f, "0.000001"}, {1e-7f, "1e-7"}, {1.25e-7f, "1.25e-7"}, {1e12f, "1000000000000.0"},
      {1e13f, "1e13"}, {3.4028235e38f, "3.4028235e38"}, {0.1f, "0.1"}, {16777216.0f, "16777216.0"},
      {123.456f, "123.456"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_f32(c.value), c.text) << c.text;
  EXPECT_EQ(format_f64(0.1), "0.1");
  EXPECT_EQ(format_f64(1e16), "1e16");
  EXPECT_EQ(format_f64(1e15), "1000000000000000.0");
  EXPECT_EQ(format_f64(1e-5), "0.00001");
  EXPECT_EQ(format_f64(1e-6), "1e-6");
}

// JSON has no text for infinity or NaN, so null takes their place and the output stays valid.
TEST(JsonWriter, NonFiniteFloatsAreNull) {
  std::string out;
  Writer w(out, Style::Compact);
  w.begin_array();
  w.f32(std::numeric_limits<float>::infinity());
  w.f64(std::nan(""));
  w.end_array();
  EXPECT_EQ(out, "[null,null]");
}

TEST(JsonWriter, EscapesOnlyWhatJsonRequires) {
  std::string out;
  append_quoted(out, "a\"b\\c\b\t\n\f\r\x01\x1f/\x7f\xc3\xa9");
  EXPECT_EQ(out, "\"a\\\"b\\\\c\\b\\t\\n\\f\\r\\u0001\\u001f/\x7f\xc3\xa9\"");
}

TEST(JsonWriter, PrettyLayoutPutsEachMemberOnItsOwnLine) {
  Value v(Object{{"a", Value(Array{Value(1), Value(Object{})})}, {"b", Value(Array{})}, {"c", Value("x")}});
  // Empty arrays and objects stay closed up as [] and {} even in the pretty layout.
  EXPECT_EQ(write(v, Style::Pretty), "{\n  \"a\": [\n    1,\n    {}\n  ],\n  \"b\": [],\n  \"c\": \"x\"\n}");
  EXPECT_EQ(write(v, Style::Compact), R"({"a":[1,{}],"b":[],"c":"x"})");
}

// Upper case comes before lower case, a key before a longer one that starts with it, and non-ASCII
// last: Z is 0x5a, a is 0x61, z is 0x7a and é starts with 0xc3. Sorting reaches objects nested in
// objects and in arrays, but the elements of an array keep their order.
TEST(JsonWriter, ByKeyOrderSortsEveryObjectByTheBytesOfItsKeys) {
  Value v(Object{{"z", Value(1)},
                 {"\xc3\xa9", Value(Object{{"b", Value(1)}, {"B", Value(2)},
                                            {"a", Value(Array{Value(Object{{"y", Value(1)}, {"x", Value(2)}})})}})},
                 {"Z", Value(3)},
                 {"a\x01", Value(0)},
                 {"a", Value(0)}});
  EXPECT_EQ(write(v, Style::Compact, KeyOrder::ByKey),
            "{\"Z\":3,\"a\":0,\"a\\u0001\":0,\"z\":1,\"\xc3\xa9\":{\"B\":2,\"a\":[{\"x\":2,\"y\":1}],\"b\":1}}");
  // The default keeps the order of insertion, which the cut list relies on.
  EXPECT_EQ(write(v), "{\"z\":1,\"\xc3\xa9\":{\"b\":1,\"B\":2,\"a\":[{\"y\":1,\"x\":2}]},\"Z\":3,\"a\\u0001\":0,\"a\":0}");
  EXPECT_EQ(write(Value(Object{{"b", Value(true)}, {"a", Value(Object{})}}), Style::Pretty, KeyOrder::ByKey),
            "{\n  \"a\": {},\n  \"b\": true\n}");
}

// Integers from zero up are kept as u64 and negative ones as i64; the rest become doubles.
// 18446744073709551616 is one more than UINT64_MAX and falls back to a double, and 1e2 is a double
// because of its exponent. A number too small for a double, 1e-400, quietly becomes 0, whereas one
// too large is an error.
TEST(JsonReader, ParsesNumbersExactly) {
  auto v = parse("[18446744073709551615, -9223372036854775808, 0, -0, 1.5, 1e2, 18446744073709551616, 1e-400]");
  ASSERT_TRUE(v.ok()) << v.error().text();
  const auto& a = v->as_array();
  EXPECT_EQ(a[0].as_number(), Number::of_u64(UINT64_MAX));
  EXPECT_EQ(a[1].as_number().kind, Number::Kind::I64);
  EXPECT_EQ(a[1].as_number().i, INT64_MIN);
  EXPECT_EQ(a[2].as_number(), Number::of_u64(0));
  EXPECT_EQ(a[3].as_number().kind, Number::Kind::F64);  // negative zero is no integer
  EXPECT_TRUE(std::signbit(a[3].as_number().f));
  EXPECT_EQ(a[4].as_number(), Number::of_f64(1.5));
  EXPECT_EQ(a[5].as_number(), Number::of_f64(100));
  EXPECT_EQ(a[6].as_number(), Number::of_f64(18446744073709551616.0));
  EXPECT_EQ(a[7].as_number(), Number::of_f64(0));
}

TEST(JsonReader, DecodesEscapesAndSurrogatePairs) {
  // The raw string leaves the escapes for the parser to decode. The pair d83c dfb5 joins to
  // 0x10000 + (0x3c << 10) + 0x3b5 = U+1F3B5, four bytes in UTF-8.
  auto v = parse(R"(["\u00e9\ud83c\udfb5\n\/", "ü"])");
  ASSERT_TRUE(v.ok()) << v.error().text();
  EXPECT_EQ(v->as_array()[0].as_string(), "\xc3\xa9\xf0\x9f\x8e\xb5\n/");
  EXPECT_EQ(v->as_array()[1].as_string(), "\xc3\xbc");
}

TEST(JsonReader, ReportsSyntaxErrorsWithTheirPosition) {
  struct Case { std::string_view text; const char* error; };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  ", "EOF while parsing a value at line 1 column 2"},
      {"\xef\xbb\xbf{}", "expected value at line 1 column 1"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"{\n  \"a\": 1,\n}", "trailing comma at line 3 column 1"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\": 1 \"b\"}", "expected `,` or `}` at line 1 column 9"},
      {"{1: 2}", "key must be a string at line 1 column 2"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"trux", "expected ident at line 1 column 4"},
      {"01", "invalid number at line 1 column 2"},
      {"-x", "invalid number at line 1 column 2"},
      {"1e400", "number out of range at line 1 column 5"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xc0\xaf\"", "invalid unicode code point at line 1 column 2"},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
  };
  for (const auto& c : cases) {
    auto v = parse(c.text);
    ASSERT_FALSE(v.ok()) << c.text;
    EXPECT_EQ(v.error().text(), c.error) << c.text;
  }
}

// The default limit lets 128 levels through and stops at the bracket that opens the 129th.
TEST(JsonReader, NestingLimitCoversSkippedValuesToo) {
  std::string ok_text(128, '['), too_deep(129, '[');
  ok_text += std::string(128, ']');
  too_deep += std::string(129, ']');
  EXPECT_TRUE(parse(ok_text).ok());
  auto deep = parse(too_deep);
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error().text(), "recursion limit exceeded at line 1 column 129");

  std::string member = "{\"x\": " + too_deep + "}";
  Reader r(member);
  r.begin_object();
  std::string key;
  ASSERT_TRUE(r.next_key(key));
  r.skip_value();
  // The object around it is level one, so the 128th bracket is already too deep: six bytes of
  // prefix plus 128 gives column 134. Skipping has to count levels just as reading does.
  EXPECT_EQ(r.error_text(), "recursion limit exceeded at line 1 column 134");

  // A caller may set a lower limit.
  std::string objects;
  for (int i = 0; i < 127; ++i) objects += "{\"a\":";
  objects += "0" + std::string(127, '}');
  EXPECT_TRUE(parse(objects, 127).ok());
  EXPECT_TRUE(parse("[" + objects + "]").ok());
  // The list makes the 127th object level 128. Its brace stands after the list's bracket and 126
  // openings of five bytes: 1 + 630 + 1 = 632.
  auto over = parse("[" + objects + "]", 127);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().text(), "recursion limit exceeded at line 1 column 632");
}

// "Invalid type" means another kind of value; "invalid value" means an integer that does not fit
// the wanted type. Lists and objects are reported at column 0 because they are refused before
// their opening bracket is read, while scalars are read to their end first. 18446744073709551616
// shows up in its shortest form as a double, not as it was typed.
TEST(JsonReader, TypedReadsNameWhatWasFoundAndExpected) {
  struct Case { std::string_view text; const char* error; };
  const Case cases[] = {
      {"1.0", "invalid type: floating point `1.0`, expected u64 at line 1 column 3"},
      {"-1", "invalid value: integer `-1`, expected u64 at line 1 column 2"},
      {"\"a\\\"b\"", "invalid type: string \"a\\\"b\", expected u64 at line 1 column 6"},
      {"[1]", "invalid type: sequence, expected u64 at line 1 column 0"},
      {"{}", "invalid type: map, expected u64 at line 1 column 0"},
      {"null", "invalid type: null, expected u64 at line 1 column 4"},
      {"true", "invalid type: boolean `true`, expected u64 at line 1 column 4"},
      {"18446744073709551616", "invalid type: floating point `18446744073709552000.0`, expected u64 at line 1 column 20"},
  };
  for (const auto& c : cases) {
    Reader r(c.text);
    r.read_u64();
    EXPECT_EQ(r.error_text(), c.error) << c.text;
  }
  // One more than the largest u32: it is refused and not cut down to 0.
  Reader big("4294967296");
  big.read_u32();
  EXPECT_EQ(big.error_text(), "invalid value: integer `4294967296`, expected u32 at line 1 column 10");
}

TEST(JsonReader, FloatTooLargeForF32IsAnInvalidValueNotInfinity) {
  Reader r("1e39");
  EXPECT_FALSE(r.read_f32());
  EXPECT_EQ(r.error_text(),
            "invalid value: floating point `1000000000000000000000000000000000000000.0`, expected f32 at line 1 column 4");
  Reader max("3.4028235e38");
  EXPECT_EQ(max.read_f32(), std::numeric_limits<float>::max());
  Reader integer("-45");
  EXPECT_EQ(integer.read_f32(), -45.0f);
}

// The result is the variant's place in names, matched with regard to case. In the object form the
// value must be null, since such a variant carries no data.
TEST(JsonReader, UnitEnumsAcceptNameOrSingleKeyObject) {
  constexpr std::string_view names[] = {"A", "B", "C"};
  struct Case { std::string_view text; std::optional<size_t> index; const char* error; };
  const Case cases[] = {
      {"\"B\"", 1, ""},
      {"{\"C\": null}", 2, ""},
      {"\"b\"", std::nullopt, "unknown variant `b`, expected one of `A`, `B`, `C` at line 1 column 3"},
      {"1", std::nullopt, "expected value at line 1 column 1"},
      {"null", std::nullopt, "expected value at line 1 column 1"},
      {"{\"A\": 1}", std::nullopt, "invalid type: integer `1`, expected unit at line 1 column 7"},
  };
  for (const auto& c : cases) {
    Reader r(c.text);
    auto index = read_unit_enum(r, names);
    EXPECT_EQ(index, c.index) << c.text;
    EXPECT_EQ(r.error_text(), c.error) << c.text;
  }
  // The wording changes with the count: one name alone, two joined by "or", and three introduced
  // by "one of".
  EXPECT_EQ(expected_names(std::span(names, 1)), "`A`");
  EXPECT_EQ(expected_names(std::span(names, 2)), "`A` or `B`");
}

TEST(JsonReader, RecordsReportMissingDuplicateAndShortArrays) {
  constexpr std::string_view fields[] = {"a", "b", "c"};
  // Bit i of the mask makes fields[i] required: 0b011 demands a and b, and c may be left out.
  const RecordShape shape{"Thing", fields, 0b011};
  struct Case { std::string_view text; const char* error; };
  // An array must give all three elements, even the optional c, because its values are matched by
  // place. In an object, unknown members such as zz are skipped whatever they hold, and a repeated
  // field is reported as soon as its key is read.
  const Case cases[] = {
      {R"({"a": 1, "b": 2, "zz": [1, {"q": null}]})", ""},
      {R"([1, 2, 3])", ""},
      {R"({"b": 2})", "missing field `a` at line 1 column 8"},
      {R"({"a": 1, "a": 2})", "duplicate field `a` at line 1 column 12"},
      {R"([1])", "invalid length 1, expected struct Thing with 3 elements at line 1 column 3"},
      {R"([1, 2, 3, 4])", "trailing characters at line 1 column 11"},
      {R"("x")", "invalid type: string \"x\", expected struct Thing at line 1 column 3"},
  };
  for (const auto& c : cases) {
    Reader r(c.text);
    read_record(r, shape, [&](size_t) { r.read_u64(); });
    r.finish();
    EXPECT_EQ(r.error_text(), c.error) << c.text;
  }
}

TEST(JsonReader, ListsKeepWhatCameBeforeTheFirstBadElement) {
  struct Case { std::string_view text; std::vector<uint64_t> values; bool ok; };
  const Case cases[] = {
      {"[1, 2, 3]", {1, 2, 3}, true},
      {"[]", {}, true},
      {R"([1, "x", 3])", {1}, false},
      {"[1, 2,]", {1, 2}, false},
      {"{}", {}, false},
  };
  for (const auto& c : cases) {
    Reader r(c.text);
    std::vector<uint64_t> values;
    // The callback fills the element and says whether to keep it. On false the list ends, with no
    // half-read element left behind: the second case gives {1} and not {1, 0}.
    read_list(r, values, [&](uint64_t& value) {
      const auto read = r.read_u64();
      if (read) value = *read;
      return read.has_value();
    });
    EXPECT_EQ(values, c.values) << c.text;
    EXPECT_EQ(r.ok(), c.ok) << c.text << ": " << r.error_text();
  }
}

// The last value wins but stands where the key first appeared. read_record differs, as it treats a
// repeated field as an error.
TEST(JsonReader, RepeatedKeysReplaceTheEarlierValueInPlace) {
  auto v = parse(R"({"a": 1, "b": 2, "a": 3})");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(write(*v), R"({"a":3,"b":2})");
}

TEST(JsonReader, ValueRoundTripKeepsMemberOrder) {
  const char* text = R"({"z":1,"a":[true,false,null,"s",-2,0.5],"m":{}})";
  auto v = parse(text);
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(write(*v), text);
}

}  // namespace
}  // namespace sonivera::json
