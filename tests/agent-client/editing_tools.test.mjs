// The editing, export, copy and download tools as a real MCP client sees
// them, on recordings made here, with Debian's ffmpeg in the tools folder
// and a stand-in for yt-dlp that hands over a sound file made here.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";

import { connect, toolCalls } from "./connect.mjs";
import { scriptFolders, ffmpeg, writeTake, writeVideo } from "./recordings.mjs";

const { root, folder, env, cutlistFile } = scriptFolders("sonivera-editing-tools-");
let client;
after(async () => {
  await client?.close();
  fs.rmSync(root, { recursive: true, force: true });
});
const readCutlist = () => JSON.parse(fs.readFileSync(cutlistFile, "utf8"));

// The tools folder: ffmpeg from PATH, and a yt-dlp that writes down its
// arguments and saves the M4A made here into its -P folder.
const tools = path.join(env.XDG_DATA_HOME, "Verbolan", "tools");
fs.mkdirSync(tools, { recursive: true });
fs.symlinkSync(execFileSync("sh", ["-c", "command -v ffmpeg"], { encoding: "utf8" }).trim(), path.join(tools, "ffmpeg"));
const m4a = path.join(root, "made.m4a");
ffmpeg(["-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a", "aac", m4a]);
const ytdlpRuns = path.join(root, "ytdlp-runs");
fs.writeFileSync(path.join(tools, "yt-dlp"), `#!/bin/sh
printf '%s\\n' "$@" '=== end of run' >> '${ytdlpRuns}'
while [ $# -gt 0 ]; do
  case "$1" in -P) out=$2; shift ;; esac
  shift
done
cp '${m4a}' "$out/Song [id].m4a" && echo "SONIVERA-FILE $out/Song [id].m4a"
`, { mode: 0o755 });
fs.writeFileSync(path.join(tools, "deno"), "#!/bin/sh\nexit 0\n", { mode: 0o755 });
fs.writeFileSync(path.join(tools, "yt-dlp.checked"), "");

client = await connect(env);
const { answer, failure } = toolCalls(client);

const RATE = 16000;
const splitsOf = (recording) => recording.splits.map((s) => [s.at, s.state]);

test("one edit_splits call confirms, moves and adds against the ids before it, snapping by default", async () => {
  // Four tones of 35 s parted by 3 s: suggested splits at 36.5, 74.5 and 112.5 s.
  for (const [name, snap, added] of [["plain.wav", false, 34.8], ["snapped.wav", undefined, 35.025]]) {
    const take = writeTake(path.join(folder, name), [35, 35, 35, 35], 3);
    assert.deepEqual(splitsOf(await answer("get_recording", { path: take })).map(([at]) => at), [36.5, 74.5, 112.5]);
    const args = { path: take, confirm: [1], move: [{ id: 0, to: 36 }], add: [34.8] };
    if (snap !== undefined) args.snap = snap;
    // 34.8 s is 0.2 s before the first silence, whose first 50 ms block is the quietest near it.
    const edited = await answer("edit_splits", args);
    assert.deepEqual(splitsOf(edited),
                     [[added, "confirmed"], [36, "confirmed"], [74.5, "confirmed"], [112.5, "suggested"]], name);
    assert.equal(edited.status, "in_progress");
    const stored = readCutlist().recordings[name];
    assert.equal(stored.splits[0].at, Math.round(added * RATE));
  }
});

test("a bad edit answers its message and changes nothing", async () => {
  const take = path.join(folder, "plain.wav");
  const bytes = fs.readFileSync(cutlistFile, "utf8");
  assert.equal(await failure("edit_splits", { path: take, remove: [7] }), "no split 7: it has 4 (0 to 3)");
  assert.equal(await failure("edit_splits", { path: take, confirm: [3], add: [20, "30"] }),
               "add holds seconds, which are numbers");
  assert.equal(await failure("edit_splits", { path: take, move: [{ id: 3, to: 149 }] }),
               "149 s is not inside the recording (0 to 02:29.000)");
  assert.equal(fs.readFileSync(cutlistFile, "utf8"), bytes);
});

test("set_tracks then export with this call's own settings", async () => {
  const take = writeTake(path.join(folder, "trio.wav"), [35, 35, 35], 3);
  const settings = readCutlist().export;
  const titled = await answer("set_tracks", {
    path: take, tracks: [{ track: 2, title: " Opening " }, { track: 3, keep: false }] });
  assert.deepEqual(titled.tracks.map((t) => [t.name, t.exported]), [["Track 1", true], ["Opening", true], [undefined, false]]);

  const exported = await answer("export", { path: take, profile: " MP3-V2 ", normalize: "album:-16" });
  const exports = path.join(folder, "trio");
  assert.deepEqual(exported, {
    files: [path.join(exports, "01 - Track 1.mp3"), path.join(exports, "02 - Opening.mp3")],
    folder: exports,
    format: "MP3 VBR V2 (~190 kbps)",
    loudness: "Whole recording to -16 LUFS",
    noise: "Noise unchanged",
  });
  assert.deepEqual(fs.readdirSync(exports).sort(), ["01 - Track 1.mp3", "02 - Opening.mp3"]);
  const title = (file) => execFileSync("ffprobe", ["-v", "error", "-show_entries", "format_tags=title", "-of",
                                                   "default=noprint_wrappers=1:nokey=1", file], { encoding: "utf8" }).trim();
  assert.deepEqual(exported.files.map(title), ["Track 1", "Opening"]);
  assert.equal((await answer("get_recording", { path: take })).status, "exported");
  assert.deepEqual(readCutlist().export, settings);
});

test("paste_tracklist titles the kept tracks in order; set_status writes only a change", async () => {
  const take = writeTake(path.join(folder, "six.wav"), [60], 0);
  await answer("edit_splits", { path: take, add: [10, 20, 30, 40, 50], snap: false });
  await answer("set_tracks", { path: take, tracks: [{ track: 5, title: "Fifth" }, { track: 6, title: "Sixth" }] });
  const pasted = await answer("paste_tracklist", { path: take, text: "1. Intro (0:10)\n2. Verse\n\n3) Chorus 0:30\nOutro" });
  assert.equal(pasted.titles_set, 4);
  assert.equal(pasted.titles_in_tracklist, 4);
  assert.deepEqual(pasted.tracks.map((t) => t.name), ["Intro", "Verse", "Chorus", "Outro", "Fifth", "Sixth"]);

  const stamp = () => fs.statSync(cutlistFile, { bigint: true }).mtimeNs;
  assert.deepEqual(await answer("set_status", { path: take, status: "done" }), { path: take, status: "done" });
  const written = stamp();
  assert.deepEqual(await answer("set_status", { path: take, status: " Done" }), { path: take, status: "done" });
  assert.equal(stamp(), written);
});

// The samples of a 16-bit mono WAV written by writeTake or by the copy.
const samplesOf = (file) => execFileSync("ffmpeg", ["-nostdin", "-v", "error", "-i", file, "-f", "s16le", "-"],
                                         { maxBuffer: 1 << 26 });

test("apply_cuts writes the kept frames under a new cleaned name each time", async () => {
  const take = writeTake(path.join(folder, "pair.wav"), [46.125, 46.125], 3);
  await answer("get_recording", { path: take });
  const [silence] = readCutlist().recordings["pair.wav"].silences;
  const first = await answer("apply_cuts", { path: take });
  assert.deepEqual(first, { note: "The copy keeps the tracks and their titles; get_recording shows it.",
                            path: path.join(folder, "pair (cleaned).wav") });
  const source = samplesOf(take);
  const kept = Buffer.concat([source.subarray(0, silence.start * 2), source.subarray(silence.end * 2)]);
  assert.ok(samplesOf(first.path).equals(kept));
  assert.equal((await answer("apply_cuts", { path: take })).path, path.join(folder, "pair (cleaned 2).wav"));

  const copy = await answer("get_recording", { path: first.path });
  assert.deepEqual(splitsOf(copy), [[silence.start / RATE, "confirmed"]]);
  assert.equal(copy.status, "todo");
  assert.ok("pair (cleaned 2).wav" in readCutlist().recordings);
});

test("apply_cuts of a video with sound writes an MP4 whose splits include its sound's offset", async () => {
  const clip = writeVideo(path.join(folder, "gig.mp4"), 6, "if(between(t,2.5,3.5),0,0.5*sin(440*2*PI*t))");
  const detected = await answer("detect", { path: clip, min_silence_secs: 0.5, min_track_secs: 1 });
  assert.equal(detected.splits.length, 1);
  const [silence] = readCutlist().recordings["gig.mp4"].silences;
  const copy = await answer("apply_cuts", { path: clip });
  assert.equal(copy.path, path.join(folder, "gig (cleaned).mp4"));
  const streams = execFileSync("ffprobe", ["-v", "error", "-show_entries", "stream=codec_type", "-of", "csv=p=0",
                                           copy.path], { encoding: "utf8" }).trim().split("\n");
  assert.deepEqual(streams, ["video", "audio"]);
  const offset = readCutlist().recordings["gig (cleaned).mp4"].splits[0].at - silence.start;
  assert.ok(offset > 0 && offset < 4410, `the sound starts ${offset} frames into the copy`);
});

test("apply_cuts of a video without sound keeps only its pictures", async () => {
  const clip = writeVideo(path.join(folder, "mute.mp4"), 3);
  await answer("edit_splits", { path: clip, add: [1, 2], snap: false });
  await answer("set_tracks", { path: clip, tracks: [{ track: 2, keep: false }] });
  const copy = await answer("apply_cuts", { path: clip });
  assert.equal(copy.path, path.join(folder, "mute (cleaned).mp4"));
  const streams = execFileSync("ffprobe", ["-v", "error", "-show_entries", "stream=codec_type", "-of", "csv=p=0",
                                           copy.path], { encoding: "utf8" }).trim();
  assert.equal(streams, "video");
});

test("download answers the WAV, its folder and the note; a text for video fetches only the sound", async () => {
  const downloads = path.join(fs.realpathSync(root), "Sonivera", "Downloads");
  const note = "Call get_recording with this path to split it.";
  const wav = path.join(downloads, "Song [id].wav");
  assert.deepEqual(await answer("download", { url: "https://a.test/v" }), { folder: downloads, note, path: wav });
  assert.deepEqual(await answer("download", { url: " https://a.test/v ", video: "yes" }),
                   { folder: downloads, note, path: wav });
  const runs = fs.readFileSync(ytdlpRuns, "utf8").split("\n=== end of run\n").slice(0, -1).map((run) => run.split("\n"));
  assert.equal(runs.length, 2);
  assert.deepEqual(runs[1], runs[0]);
  assert.equal(runs[0].at(-1), "https://a.test/v");
  assert.equal(await failure("download", { url: "HTTPS://a.test/v" }), "url should start with https://");
});
