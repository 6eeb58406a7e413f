/*
 * Checks the JSON form of the export settings in both directions. Writing is compared character by
 * character, including the order of members and the indentation; reading is checked for the forms
 * it tolerates and for the exact messages it gives on bad input. The last test goes through
 * cutlist_from_json to show how a whole cutlist reacts when its export member is absent or faulty.
 */
#include <gtest/gtest.h>

#include "core/cutlist.h"
#include "core/export_settings.h"

namespace sonivera {
namespace {

// write_export_settings produces a value without a name, so the surrounding object and its key are
// written here.
std::string write_member(const ExportSettings& s) {
  std::string out;
  json::Writer w(out, json::Style::Pretty);
  w.begin_object();
  w.key("export");
  write_export_settings(w, s);
  w.end_object();
  return out;
}

// The reader holds on to an error instead of returning it from each call, so one check at the end
// is enough. It comes after finish(), so that a failure found there is reported too.
Result<ExportSettings> read_settings(std::string_view text) {
  json::Reader r(text);
  ExportSettings s;
  read_export_settings(r, s);
  r.finish();
  if (!r.ok()) return r.error();
  return s;
}

TEST(ExportSettings, DefaultsAreWrittenExactly) {
  // The denoise member is left out at its default, while the other defaults are written in full.
  EXPECT_EQ(write_member(ExportSettings{}), R"({
  "export": {
    "naming": "{nn} - {title}",
    "profile": {
      "kind": "original"
    },
    "normalize": {
      "mode": "off"
    },
    "video": {
      "kind": "mp4",
      "crf": 18
    }
  }
})");
}

TEST(ExportSettings, ChosenSettingsAreWrittenExactly) {
  ExportSettings s;
  s.profile = Profile::mp3_vbr(2);
  s.normalize = Normalize::track(-16.0f);
  s.denoise = DenoiseLevel::Medium;
  s.video.crf = 23;
  // With a level chosen, denoise appears between normalize and video. The target keeps its
  // decimal, "-16.0", though the value is whole.
  EXPECT_EQ(write_member(s), R"({
  "export": {
    "naming": "{nn} - {title}",
    "profile": {
      "kind": "mp3_vbr",
      "quality": 2
    },
    "normalize": {
      "mode": "track",
      "target": -16.0
    },
    "denoise": "medium",
    "video": {
      "kind": "mp4",
      "crf": 23
    }
  }
})");
}

TEST(ExportSettings, ReadsEveryCaseAndLenientForm) {
  struct Case { std::string_view text; ExportSettings expected; };
  // Each expectation starts from the defaults and changes what its text mentions, so these cases
  // also prove that members missing from the text keep their default values.
  ExportSettings vbr0;
  vbr0.profile = Profile::mp3_vbr(0);
  ExportSettings flac;
  flac.profile = Profile::flac();
  ExportSettings v12;
  v12.profile = Profile::mp3_vbr(12);
  ExportSettings cbr;
  cbr.profile = Profile::mp3_cbr(100);
  cbr.normalize = Normalize::album(-23.5f);
  cbr.denoise = DenoiseLevel::Light;
  ExportSettings track14;
  track14.normalize = Normalize::track(-14.0f);
  track14.video.crf = 28;
  ExportSettings wav;
  wav.profile = Profile::wav16();
  wav.naming = "{n}";
  // Tolerated forms: "kind" may come after the other members, unknown members such as "format" are
  // skipped, and so is a quality given for flac. A VBR quality of 12 is kept, not clamped. The
  // denoise level may be an object with a null value, a whole number is accepted as target, and
  // the settings may be an array in member order, with missing trailing entries left at their
  // defaults.
  const Case cases[] = {
      {R"({"naming": "{nn} - {title}", "profile": {"quality": 0, "kind": "mp3_vbr"}})", vbr0},
      {R"({"naming": "{nn} - {title}", "profile": {"kind": "flac", "quality": 3}, "format": "mp3"})", flac},
      {R"({"naming": "{nn} - {title}", "profile": {"kind": "mp3_vbr", "quality": 12}})", v12},
      {R"({"naming": "{nn} - {title}", "profile": {"kind": "mp3_cbr", "kbps": 100},
           "normalize": {"target": -23.5, "mode": "album"}, "denoise": {"light": null}})", cbr},
      {R"({"naming": "{nn} - {title}", "normalize": {"mode": "track", "target": -14}, "video": {"crf": 28, "kind": "mp4"}})", track14},
      {R"(["{n}", {"kind": "wav16"}])", wav},
  };
  for (const auto& c : cases) {
    auto s = read_settings(c.text);
    // Stops the test on failure, since the next line dereferences the result.
    ASSERT_TRUE(s.ok()) << c.text << ": " << s.error().text();
    EXPECT_EQ(*s, c.expected) << c.text;
  }
  // A profile is written with just the members of its own kind, and the target read as -14 goes
  // out as -14.0.
  EXPECT_EQ(write_member(flac).find("quality"), std::string::npos);
  EXPECT_NE(write_member(track14).find("\"target\": -14.0"), std::string::npos);
}

TEST(ExportSettings, ReadingErrorsGiveExactMessages) {
  struct Case { std::string_view text; std::string_view error; };
  // Naming is the one member that must be present. A number of the right type but outside its
  // range is an invalid value (300 for u8, 70000 for u16), whereas 1.5 for a whole number is an
  // invalid type. Variant names are case-sensitive, so "MP3_VBR" and "Light" are unknown. Repeated
  // members are refused, unlike unknown ones.
  const Case cases[] = {
      {R"({})", "missing field `naming`"},
      {R"(null)", "invalid type: null, expected struct ExportSettings"},
      {R"({"naming": null})", "invalid type: null, expected a string"},
      {R"({"naming": "x", "naming": "y"})", "duplicate field `naming`"},
      {R"({"naming": "x", "profile": {"kind": "mp3"}})",
       "unknown variant `mp3`, expected one of `original`, `mp3_vbr`, `mp3_cbr`, `flac`, `wav16`"},
      {R"({"naming": "x", "profile": {"kind": "MP3_VBR", "quality": 1}})",
       "unknown variant `MP3_VBR`, expected one of `original`, `mp3_vbr`, `mp3_cbr`, `flac`, `wav16`"},
      {R"({"naming": "x", "profile": {"kind": "mp3_vbr"}})", "missing field `quality`"},
      {R"({"naming": "x", "profile": {"quality": 1}})", "missing field `kind`"},
      {R"({"naming": "x", "profile": {"kind": "flac", "kind": "flac"}})", "duplicate field `kind`"},
      {R"({"naming": "x", "profile": {"kind": 3}})", "invalid type: integer `3`, expected variant identifier"},
      {R"({"naming": "x", "profile": {"kind": "mp3_vbr", "quality": 300}})",
       "invalid value: integer `300`, expected u8"},
      {R"({"naming": "x", "profile": {"kind": "mp3_vbr", "quality": 1.5}})",
       "invalid type: floating point `1.5`, expected u8"},
      {R"({"naming": "x", "profile": {"kind": "mp3_cbr", "kbps": 70000}})",
       "invalid value: integer `70000`, expected u16"},
      {R"({"naming": "x", "profile": "flac"})", "invalid type: string \"flac\", expected internally tagged enum Profile"},
      {R"({"naming": "x", "profile": null})", "invalid type: null, expected internally tagged enum Profile"},
      {R"({"naming": "x", "normalize": {"mode": "loud"}})", "unknown variant `loud`, expected one of `off`, `track`, `album`"},
      {R"({"naming": "x", "normalize": {"mode": "track", "target": "x"}})",
       "invalid type: string \"x\", expected f32"},
      {R"({"naming": "x", "video": {"kind": "mkv"}})", "unknown variant `mkv`, expected `mp4`"},
      {R"({"naming": "x", "video": {"kind": "mp4"}})", "missing field `crf`"},
      {R"({"naming": "x", "denoise": null})", "expected value"},
      {R"({"naming": "x", "denoise": "Light"})", "unknown variant `Light`, expected one of `off`, `light`, `medium`, `strong`"},
  };
  for (const auto& c : cases) {
    auto s = read_settings(c.text);
    ASSERT_FALSE(s.ok()) << c.text;
    // The position suffix follows the message.
    EXPECT_TRUE(s.error().text().starts_with(std::string(c.error) + " at line ")) << c.text << ": " << s.error().text();
  }
}

TEST(ExportSettings, MissingExportMemberGivesDefaultsAndBrokenOneFailsTheCutlist) {
  auto c = cutlist_from_json(R"({"version": 1, "recordings": {}})");
  ASSERT_TRUE(c.ok());
  // A cutlist without the member loads normally; an empty object in its place does not, because
  // naming is then missing.
  EXPECT_EQ(c->export_settings, ExportSettings{});
  auto broken = cutlist_from_json(R"({"version": 1, "export": {}, "recordings": {}})");
  ASSERT_FALSE(broken.ok());
  // Column 27 is the closing brace of the empty export object, the point where the reader knows
  // that naming will not come.
  EXPECT_EQ(broken.error().text(), "missing field `naming` at line 1 column 27");
}

}  // namespace
}  // namespace sonivera
