// The folder and detection tools as a real MCP client sees them, on
// recordings made here: a take of two pieces parted by silence and a video
// without sound, in a folder that the window's last-folder file names.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";

import { connect, toolCalls } from "./connect.mjs";
import { scriptFolders, writeTake, writeVideo } from "./recordings.mjs";

const { root, folder, env, cutlistFile } = scriptFolders("sonivera-recording-tools-");
let client;
after(async () => {
  await client?.close();
  fs.rmSync(root, { recursive: true, force: true });
});

const take = writeTake(path.join(folder, "take.wav"), [46.125, 46.125], 3);
fs.writeFileSync(path.join(folder, "._take.wav"), "resource fork");
const clip = writeVideo(path.join(folder, "clip.mp4"), 3);
fs.mkdirSync(path.join(env.XDG_CONFIG_HOME, "verbolan"), { recursive: true });
fs.writeFileSync(path.join(env.XDG_CONFIG_HOME, "verbolan", "last-folder"), folder + "\n");

client = await connect(env);

const { answer } = toolCalls(client);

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
