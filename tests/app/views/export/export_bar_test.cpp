// The export bar inside the editor on a real App: its export thread writes
// real files from recordings made at test time, and the tick brings its
// states back to the bar.
#include "app/views/export/export_bar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/exporting.h"
#include "app/views/background/ui_tick.h"
#include "app/views/editor/editor.h"
#include "core/cutlist.h"
#include "support/eventually.h"
#include "support/media_fixtures.h"
#include "support/review_app.h"
#include "support/views_app.h"
#include "support/wav_fixture.h"

namespace sonivera {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::suggested;

// At 8000 frames a second the positions in these tests read as times: 20'000 frames are 2.5 s,
// 44'000 are 5.5 s, and the take of 8 s is 64,000 frames long.
constexpr uint32_t kRate = 8000;

// Tone, hiss, tone, hiss, tone: 8 s, with room for two splits, and quiet
// moments to learn noise from.
void write_take(const fs::path& path) { testing::tones_and_gaps_wav(path, {2, 2, 2}, 1, 1, kRate, 128); }

// The take plays tone to 2 s, hiss to 3 s, tone to 5 s, hiss to 6 s and tone to 8 s, so splits at
// 2.5 s and 5.5 s fall in the middle of the two gaps. Two splits make three tracks, the count that
// the summaries below expect.
RecordingEdit two_splits() { return testing::edit_with({suggested(20'000), suggested(44'000)}); }

// Tests change the state through the app's signals or through events on the host, then settle,
// then query the rendered page. A query made before settling could still see the previous render.
struct ExportBarView : testing::ReviewApp {
  Signal<Pane> pane{Pane::Tracks};

  // The editor inside an element that takes the focus back, as the root's is.
  void mount() {
    // The mounted callback captures this copy by value, so it doesn't reach through the fixture.
    // What it stores in focus_target is the .app element, which the byte copy test later expects
    // to have the focus again after a pick.
    App given = app;
    ui::Node surface = ui::div()
                           .cls("app")
                           .attr("tabindex", "0")
                           .on_mounted([given](ui::Element e) { given.focus_target.set(e); })
                           .children(ui::component(Editor));
    host.mount(ui::component(testing::ViewsOnAppRoot, testing::ViewsOnApp{app, pane, std::move(surface)}));
  }
  // A recording written into the folder, open and analysed by the engine.
  void open_file(const std::string& name, std::optional<RecordingEdit> edit) {
    open({name}, std::move(edit));
    testing::mark_ready(app, path(name));
  }
  // Writes straight into the cut list's shared export settings, past the bar's own selectors, so a
  // test can also set what a disabled selector would refuse.
  void settings(const std::function<void(ExportSettings&)>& change) {
    app.cutlist.update([&](Cutlist& c) { change(c.export_settings); });
    host.settle();
  }
  // Each round moves the host's clock by 16 ms and polls the workers, which is how the export
  // thread's states get into app.exports. Callers still settle afterwards before they read the
  // page.
  bool tick_until(const std::function<bool()>& reached) {
    return testing::eventually([&] {
      host.advance(16ms);
      poll_workers(app);
      return reached();
    });
  }

  uint32_t find(const std::string& selector) const { return host.find(selector); }
  std::string text(const std::string& selector) const { return host.text(host.find(selector)); }
  std::string attr(const std::string& selector, const char* name) const {
    return host.attr(host.find(selector), name).value_or("<none>");
  }
  bool disabled(const std::string& selector) const { return host.attr(host.find(selector), "disabled").has_value(); }
  // The select of the bar with this title; 0 when there is none.
  uint32_t select_titled(const std::string& title) const {
    // The bar's selectors share one class and change their title with their state, so the title is
    // the key. Finding a selector this way also checks which explanation it shows; callers must
    // test for 0 before they use the node.
    for (uint32_t s : host.find_all(".export-bar select.profile"))
      if (host.attr(s, "title") == title) return s;
    return 0;
  }
  // The classes of the bar's span with exactly this text; "<none>" without one.
  std::string span_class(const std::string& text) const {
    // A span without a class gives an empty string, which keeps it apart from a span that doesn't
    // exist. The text has to match whole, so a changed number or ending also counts as not found.
    for (uint32_t s : host.find_all(".export-bar span"))
      if (host.text(s) == text) return host.attr(s, "class").value_or("");
    return "<none>";
  }
  // The summary has no class of its own and is taken as the first dim span of the bar. Other dim
  // spans, such as the loudness or state text, must come after it, and at(0) throws when there is
  // no bar.
  std::string summary() const { return host.text(host.find_all(".export-bar span.dim").at(0)); }
  // The selected option's text.
  std::string chosen(uint32_t select) const {
    for (uint32_t o : host.find_all_in(select, "option"))
      if (host.prop(o, "selected") == json::Value(true)) return host.text(o);
    return "<none>";
  }
};

TEST_F(ExportBarView, ExportWritesEveryTrackAndTheBarEndsWithTheResultAndTheFolder) {
  write_take(path("take.wav"));
  open_file("take.wav", two_splits());
  mount();
  // The take's 64,000 frames at two bytes a frame are 128,000 bytes, written as 128 kB because the
  // units are decimal.
  EXPECT_EQ(summary(), "3 tracks · ≈ 128 kB → take/*.wav");
  ASSERT_FALSE(disabled(".export-bar button.primary"));
  EXPECT_EQ(text(".export-bar button.primary"), "Export⌘E");

  host.click(find(".export-bar button.primary"));
  host.settle();
  // The test polls the workers only in the wait below, so the bar still reads as queued here,
  // however far the thread has got.
  EXPECT_EQ(span_class("Queued…"), "dim");
  EXPECT_TRUE(disabled(".export-bar button.primary")) << "busy";
  ASSERT_TRUE(tick_until([&] {
    // The entry is looked up with count first because at() would throw without one. The wait ends
    // on whichever state is not busy, a failure included; the check of the span's text afterwards
    // is what proves success.
    const auto& states = app.exports.peek();
    return states.count("take.wav") && !is_busy(states.at("take.wav"));
  }));
  host.settle();

  EXPECT_EQ(span_class("✓ Exported 3 tracks"), "ok");
  std::vector<std::string> written;
  for (const auto& entry : fs::directory_iterator(path("take"))) written.push_back(entry.path().filename().string());
  // A directory iterator gives its entries in no specified order, so the names are sorted before
  // they are compared with the list.
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, (std::vector<std::string>{"01 - Track 1.wav", "02 - Track 2.wav", "03 - Track 3.wav"}));
  // Reading the cut list back from the folder shows that the exported status was saved there and
  // not merely set in the running app.
  auto on_disk = Cutlist::load(folder.path());
  ASSERT_TRUE(on_disk) << on_disk.error().text();
  EXPECT_EQ(on_disk->recordings.at("take.wav").status, RecordingStatus::Exported);
  EXPECT_FALSE(disabled(".export-bar button.primary"));

  std::vector<fs::path> shown;
  // The spy takes the folder in place of the real opener and reports success with an empty Status.
  // It is declared after the vector it writes to, so it is destroyed first and its reference can't
  // dangle.
  ScopedFolderOpener spy([&](const fs::path& f) {
    shown.push_back(f);
    return Status{};
  });
  uint32_t show = 0;
  for (uint32_t b : host.find_all(".export-bar button"))
    if (host.text(b) == "Show in Finder") show = b;
  ASSERT_TRUE(show);
  host.click(show);
  EXPECT_EQ(shown, std::vector<fs::path>{path("take")});
}

TEST_F(ExportBarView, WithEveryTrackLeftOutNothingCanBeExported) {
  write_take(path("take.wav"));
  RecordingEdit edit = two_splits();
  // The first track belongs to the head and every later one to the split it starts at, so leaving
  // out all three takes the head as well as the loop over the splits.
  edit.head.drop = true;
  for (Split& s : edit.splits) s.track.drop = true;
  open_file("take.wav", edit);
  mount();
  EXPECT_EQ(summary(), "0 tracks · ≈ 0 kB · 3 left out → take/*.wav");
  EXPECT_TRUE(disabled(".export-bar button.primary"));
  EXPECT_EQ(span_class("measuring loudness…"), "dim");

  // Once measured, the figure of no track is no figure.
  app.loudness.update([&](auto& maps) {
    // The map is keyed by the recording's full path, while app.exports goes by the file name
    // alone. A hop of 800 frames is 0.1 s at this rate, so 80 blocks cover the 8 s of the take.
    maps[path("take.wav")] = std::make_shared<const LoudnessMap>(
        LoudnessMap{.hop = 800, .block_energy = std::vector<float>(80, 0.1f), .peak = std::vector<float>(80, 0.5f)});
  });
  host.settle();
  EXPECT_EQ(span_class("measuring loudness…"), "<none>");
  EXPECT_FALSE(find(".export-bar .loud"));
}

TEST_F(ExportBarView, TheLoudnessFigureIsThatOfTheKeptTracksAndHotAboveMinusOne) {
  struct Case {
    float peak;  // linear
    const char* text;
    const char* cls;
  };
  // 10^(-1/20) is -1 dBTP; the energy of -20 LUFS everywhere.
  const float energy = static_cast<float>(std::pow(10.0, (-20.0 + 0.691) / 10.0));
  // The first peak lands on the limit itself and must not be hot. The second is 20·log10(0.9036),
  // about -0.88 dB, which is shown as -0.9 and lies above the limit.
  const Case cases[] = {
      {0.891250938f, "-20.0 LUFS · peak -1.0 dBTP", "loud"},
      {0.9036f, "-20.0 LUFS · peak -0.9 dBTP", "loud hot"},
  };
  write_take(path("take.wav"));
  open_file("take.wav", two_splits());
  mount();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    app.loudness.update([&](auto& maps) {
      maps[path("take.wav")] = std::make_shared<const LoudnessMap>(LoudnessMap{
          .hop = 800, .block_energy = std::vector<float>(80, energy), .peak = std::vector<float>(80, c.peak)});
    });
    host.settle();
    EXPECT_EQ(span_class(c.text), c.cls);
    EXPECT_EQ(attr(".export-bar .loud", "title"), "Integrated loudness and true peak of the tracks being exported");
  }
}

TEST(ExportBarSizes, AreWrittenInDecimalUnits) {
  struct Case {
    uint64_t bytes;
    const char* text;
  };
  // The unit is picked from the exact byte count before rounding: 999'999 is still below a
  // million, so it becomes 1000 kB and not 1 MB. kB and MB are shown whole, GB with one decimal,
  // and the largest 64-bit value has to pass without overflowing.
  const Case cases[] = {
      {0, "0 kB"},         {999'999, "1000 kB"},           {1'000'000, "1 MB"},
      {999'999'999, "1000 MB"}, {1'000'000'000, "1.0 GB"}, {UINT64_MAX, "18446744073.7 GB"},
  };
  for (const Case& c : cases) EXPECT_EQ(size_text(c.bytes), c.text) << c.bytes;
}

TEST_F(ExportBarView, TheStateSpanFollowsTheRecordingsExport) {
  struct Case {
    ExportState state;
    const char* text;
    const char* cls;
    const char* width;  // of the progress bar, "<none>" without one
  };
  // The text counts from one while the state counts from zero. The width is the finished tracks
  // plus the running fraction over the total: 0.5 of 8 is 6.25%, and 2.5 of 4 is 62.5%. A total of
  // zero must still give a finite width. The install share is cut and not rounded, so 0.999 reads
  // 99%.
  const Case cases[] = {
      {export_state::Queued{}, "Queued…", "dim", "<none>"},
      {export_state::Measuring{}, "Measuring loudness…", "dim", "<none>"},
      {export_state::LearningNoise{}, "Learning the background noise…", "dim", "<none>"},
      {export_state::InstallingFfmpeg{0.999f}, "Installing ffmpeg for video export… 99%", "dim", "<none>"},
      {export_state::Exporting{0, 8, 0.5f}, "Exporting 1/8…", "dim", "width: 6.25%"},
      {export_state::Exporting{2, 4, 0.5f}, "Exporting 3/4…", "dim", "width: 62.5%"},
      {export_state::Exporting{0, 0, 1.0f}, "Exporting 1/0…", "dim", "width: 100%"},
      {export_state::Failed{"disk full"}, "Export failed", "bad", "<none>"},
      {export_state::Cancelled{}, "Export cancelled", "dim", "<none>"},
  };
  open({"take.wav"}, two_splits());
  ready(*testing::sine_scan(8, kRate));
  mount();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Setting the map by hand replaces it whole and holds the state for as long as the checks
    // need, which a running export would not do.
    app.exports.set({{"take.wav", c.state}});
    host.settle();
    EXPECT_EQ(span_class(c.text), c.cls);
    EXPECT_EQ(attr(".export-bar .progress.small div", "style"), c.width);
    EXPECT_EQ(disabled(".export-bar button.primary"), is_busy(c.state));
  }
  EXPECT_EQ(attr(".export-bar span.dim", "title"), "<none>");
  // The span itself says no more than that the export failed; the reason travels in its title.
  app.exports.set({{"take.wav", export_state::Failed{"disk full"}}});
  host.settle();
  EXPECT_EQ(attr(".export-bar span.bad", "title"), "disk full");
}

TEST_F(ExportBarView, AByteCopyLocksLoudnessAndNoiseUntilAnotherFormatIsPicked) {
  testing::lame_mp3(path("Live.MP3"), {"-b128"}, 2.0);
  open_file("Live.MP3", testing::edit_with({}));
  mount();
  // A byte copy keeps the source's extension with its capitals. Once the tracks are re-encoded,
  // further down, the new format supplies its own lower-case one.
  EXPECT_TRUE(summary().ends_with(" → Live/*.MP3")) << summary();
  const uint32_t loudness = select_titled("A byte copy can't change level; tracks get ReplayGain tags instead");
  const uint32_t noise = select_titled("A byte copy keeps the sound exactly as it is; pick another format to reduce noise");
  ASSERT_TRUE(loudness && noise) << host.html(find(".export-bar"));
  EXPECT_TRUE(host.attr(loudness, "disabled"));
  EXPECT_TRUE(host.attr(noise, "disabled"));
  EXPECT_TRUE(disabled(".export-bar .ab-button"));
  EXPECT_EQ(attr(".export-bar .ab-button", "class"), "ab-button dim");
  EXPECT_FALSE(find(".warnings")) << "a byte copy needs no note";

  forget_file();
  const uint32_t format = select_titled("Export format");
  // The option values are not the V numbers. "2" happens to pick V2, but "3" picks V4 in the test
  // of settings outside the tables.
  host.type_text(format, "2", ui::EventKind::Change);
  host.settle();
  EXPECT_EQ(app.cutlist.peek().export_settings.profile, Profile::mp3_vbr(2));
  expect_saved("the new format");
  EXPECT_EQ(host.focused(), find(".app")) << "the focus is back on the application";
  EXPECT_EQ(chosen(format), "MP3 VBR V2 (~190 kbps)");
  // The selector's title changed with the format, so it has to be looked up again under the new
  // one. The format selector keeps its node across the render, and its id stays usable.
  const uint32_t enabled = select_titled("Loudness adjustment (never pushes true peak above -1 dBTP)");
  ASSERT_TRUE(enabled);
  EXPECT_FALSE(host.attr(enabled, "disabled"));
  EXPECT_EQ(attr(".export-bar .ab-button", "class"), "ab-button");
  EXPECT_FALSE(disabled(".export-bar .ab-button"));
  EXPECT_TRUE(summary().ends_with(" → Live/*.mp3")) << summary();
  EXPECT_EQ(text(".warnings div"), "⚠ Re-encoding MP3 loses a little quality; Original keeps the source exactly.");
}

TEST_F(ExportBarView, TheNoiseSelectorWantsAQuietMomentToLearnFrom) {
  // The take has two seconds of silence; the tone of the MP3 none.
  write_take(path("take.wav"));
  testing::lame_mp3(path("tone.mp3"), {"-b128"}, 2.0);
  open({"take.wav", "tone.mp3"}, two_splits());
  // The second recording needs an entry of its own, as the editor shows no bar for a recording
  // without one.
  app.cutlist.update([](Cutlist& c) { c.recordings["tone.mp3"] = testing::edit_with({}); });
  testing::mark_ready(app, path("take.wav"));
  testing::mark_ready(app, path("tone.mp3"));
  mount();
  // A byte copy would lock the noise selector whatever the recording holds. With FLAC, the quiet
  // moment is what decides.
  settings([](ExportSettings& s) { s.profile = Profile::flac(); });
  const uint32_t learns = select_titled(
      "Steady background noise (hiss, hum, room tone), learned from the recording's quietest moments, taken out of "
      "the tracks. A/B lets you hear it first");
  ASSERT_TRUE(learns) << host.html(find(".export-bar"));
  EXPECT_FALSE(host.attr(learns, "disabled"));

  // Index 1 is the MP3. The change of selection is rendered by the settle inside settings,
  // together with the noise level.
  app.selected.set(1);
  settings([](ExportSettings& s) { s.denoise = DenoiseLevel::Medium; });
  const uint32_t cannot = select_titled(
      "This recording has no quiet moment to learn its background noise from, so the sound would not change");
  ASSERT_TRUE(cannot) << host.html(find(".export-bar"));
  EXPECT_TRUE(host.attr(cannot, "disabled"));
  EXPECT_EQ(chosen(cannot), "Reduce noise · medium") << "a disabled selector still shows the setting";
}

TEST_F(ExportBarView, SettingsOutsideTheTablesShowTheFirstOptionAndStayUntilOneIsPicked) {
  Cutlist hand_edited;
  hand_edited.export_settings.profile = Profile::mp3_vbr(5);
  hand_edited.export_settings.normalize = Normalize::track(-23);
  hand_edited.recordings["take.wav"] = two_splits();
  write_take(path("take.wav"));
  // The list has to be in the folder before the recording is opened: open_file gets no edit here,
  // so the settings and splits come from what was saved.
  ASSERT_TRUE(hand_edited.save(folder.path()));
  open_file("take.wav", std::nullopt);
  mount();
  const uint32_t format = select_titled("Export format");
  const uint32_t loudness = select_titled("Loudness adjustment (never pushes true peak above -1 dBTP)");
  ASSERT_TRUE(format && loudness);
  EXPECT_EQ(chosen(format), "Original (lossless copy)");
  EXPECT_EQ(chosen(loudness), "Loudness unchanged");
  EXPECT_EQ(host.find_all_in(format, "option").size(), 10u);
  EXPECT_EQ(app.cutlist.peek().export_settings.profile, Profile::mp3_vbr(5));
  // 130,000 bits a second for 8 s are 130,000 bytes. The estimate and the .mp3 ending thus follow
  // the stored V5, although the selector shows Original.
  EXPECT_EQ(summary(), "3 tracks · ≈ 130 kB → take/*.mp3") << "V5's nominal 130 kbps for 8 s";

  host.type_text(loudness, "3", ui::EventKind::Change);
  host.settle();
  // A pick writes its own field and no other. Were the bar to store what its selectors show, the
  // V5 profile would turn into Original here.
  EXPECT_EQ(app.cutlist.peek().export_settings.normalize, Normalize::track(-14));
  EXPECT_EQ(chosen(loudness), "Each track to -14 LUFS");
  EXPECT_EQ(app.cutlist.peek().export_settings.profile, Profile::mp3_vbr(5));
  host.type_text(format, "3", ui::EventKind::Change);
  host.settle();
  EXPECT_EQ(app.cutlist.peek().export_settings.profile, Profile::mp3_vbr(4));
  EXPECT_EQ(chosen(format), "MP3 VBR V4 (~165 kbps)");
}

TEST_F(ExportBarView, AVideoOffersClipQualityInPlaceOfTheFormat) {
  open({"clip.mov"}, two_splits());
  ready(*testing::sine_scan(8, kRate));
  mount();
  EXPECT_FALSE(select_titled("Export format"));
  EXPECT_FALSE(find(".export-bar .ab-button"));
  const uint32_t quality = select_titled("Clips are cut exactly on the splits and re-encoded (H.264 and AAC)");
  ASSERT_TRUE(quality);
  EXPECT_EQ(chosen(quality), "MP4 · high quality");
  // The order is quality, loudness, noise. Unlike the byte copy of an MP3, a clip is re-encoded,
  // so none of the three is locked.
  const auto selects = host.find_all(".export-bar select.profile");
  ASSERT_EQ(selects.size(), 3u);
  EXPECT_EQ(selects[0], quality) << "in the format's place";
  for (uint32_t s : selects) EXPECT_FALSE(host.attr(s, "disabled"));
  EXPECT_EQ(host.attr(selects[2], "title"), "Steady background noise (hiss, hum) taken out of the clips' sound");
  // The summary of a video counts clips and names the .mp4 files, without an estimate of their
  // size.
  EXPECT_EQ(summary(), "3 clips → clip/*.mp4");
  EXPECT_FALSE(find(".warnings"));

  host.type_text(quality, "2", ui::EventKind::Change);
  host.settle();
  EXPECT_EQ(chosen(quality), "MP4 · small files");
  app.exports.set({{"clip.mov", export_state::Done{path("clip"), 3}}});
  host.settle();
  EXPECT_EQ(span_class("✓ Exported 3 clips"), "ok");
}

TEST_F(ExportBarView, NotesOnTheFormatFollowTheBarInOrder) {
  // The source is encoded at a constant 128 kbps, so asking for 320 brings the note on bitrate in
  // addition to the one on re-encoding.
  testing::lame_mp3(path("tone.mp3"), {"--cbr", "-b128"}, 2.0);
  open_file("tone.mp3", testing::edit_with({}));
  mount();
  settings([](ExportSettings& s) { s.profile = Profile::mp3_cbr(320); });
  const auto notes = host.find_all(".warnings div");
  ASSERT_EQ(notes.size(), 2u) << host.html();
  EXPECT_EQ(host.text(notes[0]), "⚠ Re-encoding MP3 loses a little quality; Original keeps the source exactly.");
  EXPECT_EQ(host.text(notes[1]), "⚠ The source is only ~128 kbps: 320 kbps makes files bigger without sounding better.");
}

TEST_F(ExportBarView, ARateOfZeroOrNoEntryRendersWithoutFailing) {
  open({"take.wav"}, std::nullopt);
  // With a rate of zero the frames have no length in seconds. The bar must still count two tracks
  // and put the size at 0 kB.
  ready(4000, 0);
  mount();
  EXPECT_FALSE(find(".export-bar")) << "no entry, no bar";
  app.cutlist.update([](Cutlist& c) { c.recordings["take.wav"] = testing::edit_with({suggested(2000)}); });
  host.settle();
  EXPECT_EQ(summary(), "2 tracks · ≈ 0 kB → take/*.flac");
}

TEST(SourceFormat, TakesTheRateFromTheBitrateOrComputesItFromTheFile) {
  struct Case {
    const char* name;
    Bitrate bitrate;
    uint32_t kbps;
    std::optional<uint32_t> bits;
    bool lossy;
  };
  // 10 s of 250,000 bytes: 200 kbps.
  const Case cases[] = {
      {"cbr", bitrate::Cbr{128}, 128, std::nullopt, true},
      {"vbr", bitrate::Vbr{32, 190, 320}, 190, std::nullopt, true},
      {"pcm", bitrate::Pcm{24, 2116}, 2116, 24, false},
      {"unknown", bitrate::Unknown{}, 200, std::nullopt, true},
      {"approx", bitrate::Approx{96}, 96, std::nullopt, true},
      {"no audio", bitrate::NoAudio{}, 200, std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scan scan;
    // The codec stays AAC for every case, the PCM one included, so a difference in bits or lossy
    // can come only from the kind of bitrate. Where that kind carries a figure it is used, for VBR
    // the middle one of three; otherwise the file's size over its length gives 200.
    scan.info = {.codec = "AAC", .sample_rate = 44100, .channels = 2, .frames = 441'000, .bytes = 250'000, .bitrate = c.bitrate};
    const SourceFormat format = source_format("/music/a.m4a", scan);
    EXPECT_EQ(format.kbps, c.kbps);
    EXPECT_EQ(format.bits, c.bits);
    EXPECT_EQ(format.lossy, c.lossy);
    EXPECT_EQ(format.rate, 44100u);
    EXPECT_EQ(format.channels, 2u);
    EXPECT_FALSE(format.copyable);
  }
  Scan damaged;
  // With neither rate nor frames, the 1000 bytes are spread over one second: 8000 bits, or 8 kbps.
  // Frames without a rate, set next, give 0, and neither case may divide by zero.
  damaged.info = {.codec = "PCM 16-bit", .sample_rate = 0, .frames = 0, .bytes = 1000, .bitrate = bitrate::Unknown{}};
  EXPECT_EQ(source_format("/music/a.wav", damaged).kbps, 8u) << "a length under a second counts as one";
  damaged.info.frames = 10;
  EXPECT_EQ(source_format("/music/a.wav", damaged).kbps, 0u);
}

}  // namespace
}  // namespace sonivera
