// The folder and detection tools as a real MCP client sees them, on
// recordings made here: a take of two pieces parted by silence and a video
// without sound, in a folder that the window's last-folder file names.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

import { connect, LONG_CALL } from "./connect.mjs";

const root = fs.mkdtempSync(path.join(os.tmpdir(), "sonivera-recording-tools-"));
let client;
after(async () => {
  await client?.close();
  fs.rmSync(root, { recursive: true, force: true });
});
const folder = path.join(root, "recordings");
fs.mkdirSync(folder);
const env = { HOME: root, QUILLFEN_LIBRARY: path.join(root, "library") };
for (const name of ["XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"]) env[name] = path.join(root, name.toLowerCase());
const cutlistFile = path.join(folder, "sonivera.cutlist.json");

// 16-bit mono at 16 kHz: tones of `toneSecs` parted by `gapSecs` of silence.
function writeTake(file, toneSecs, gapSecs) {
  const rate = 16000;
  const samples = [];
  toneSecs.forEach((secs, i) => {
    if (i > 0) for (let n = 0; n < gapSecs * rate; n++) samples.push(0);
    for (let n = 0; n < secs * rate; n++) samples.push(Math.round(16000 * Math.sin((2 * Math.PI * 440 * n) / rate)));
  });
  const data = Buffer.alloc(samples.length * 2);
  samples.forEach((s, i) => data.writeInt16LE(s, i * 2));
  const head = Buffer.alloc(44);
  head.write("RIFF", 0);
  head.writeUInt32LE(36 + data.length, 4);
  head.write("WAVEfmt ", 8);
  head.writeUInt32LE(16, 16);
  head.writeUInt16LE(1, 20);
  head.writeUInt16LE(1, 22);
  head.writeUInt32LE(rate, 24);
  head.writeUInt32LE(rate * 2, 28);
  head.writeUInt16LE(2, 32);
  head.writeUInt16LE(16, 34);
  head.write("data", 36);
  head.writeUInt32LE(data.length, 40);
  fs.writeFileSync(file, Buffer.concat([head, data]));
  return file;
}

const take = writeTake(path.join(folder, "take.wav"), [46.125, 46.125], 3);
fs.writeFileSync(path.join(folder, "._take.wav"), "resource fork");
const clip = path.join(folder, "clip.mp4");
execFileSync("ffmpeg", ["-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                        "testsrc=size=64x48:rate=10:duration=3", "-c:v", "mpeg4", clip]);
fs.mkdirSync(path.join(env.XDG_CONFIG_HOME, "verbolan"), { recursive: true });
fs.writeFileSync(path.join(env.XDG_CONFIG_HOME, "verbolan", "last-folder"), folder + "\n");

client = await connect(env);

async function answer(name, args) {
  const result = await client.callTool({ name, arguments: args }, undefined, LONG_CALL);
  assert.equal(result.content.length, 1);
  assert.equal(result.isError, false, result.content[0].text);
  return JSON.parse(result.content[0].text);
}

test("without a folder the window's last folder is listed, and nothing is opened by it", async () => {
  const listed = await answer("list_recordings", {});
  assert.equal(listed.folder, folder);
  assert.deepEqual(listed.recordings, [
    { kind: "video", name: "clip.mp4", opened: false, path: clip, splits_confirmed: 0, splits_suggested: 0,
      status: "todo" },
    { kind: "audio", name: "take.wav", opened: false, path: take, splits_confirmed: 0, splits_suggested: 0,
      status: "todo" },
  ]);
  assert.equal(listed.export.audio.format, "Original (lossless copy)");
  assert.equal(fs.existsSync(cutlistFile), false);
});

test("the first look at a take detects its split, and the folder lists it opened", async () => {
  const recording = await answer("get_recording", { path: take });
  assert.equal(recording.length, 95.25);
  assert.equal(recording.time, "01:35.250");
  assert.equal(recording.splits.length, 1);
  assert.equal(recording.splits[0].at, 47.625);
  assert.equal(recording.tracks.map((t) => t.name).join(), "Track 1,Track 2");
  assert.equal("note" in recording, false);
  const entry = (await answer("list_recordings", {})).recordings[1];
  assert.deepEqual([entry.opened, entry.splits_suggested], [true, 1]);
});

test("detect stores its parameters within bounds, ignores a number sent as text and keeps confirmed splits", async () => {
  const stored = JSON.parse(fs.readFileSync(cutlistFile, "utf8"));
  stored.recordings["take.wav"].splits[0].state = "Confirmed";
  fs.writeFileSync(cutlistFile, JSON.stringify(stored));
  const detected = await answer("detect", { path: take, threshold_db: -100, min_track_secs: "60" });
  assert.deepEqual(detected.detection, { min_silence_secs: 1.5, min_track_secs: 30, threshold_db: -90 });
  assert.deepEqual(detected.splits.map((s) => [s.at, s.state]), [[47.625, "confirmed"]]);
});

test("a video without sound is a video with a note, described with the video's format", async () => {
  const recording = await answer("get_recording", { path: clip });
  assert.equal(recording.kind, "video");
  assert.equal(recording.codec, "No sound");
  assert.equal(recording.note, "This video has no sound: nothing is detected, and every split is placed by hand.");
  assert.equal(recording.export.format, "MP4 · high quality");
  assert.deepEqual(recording.splits, []);
});
