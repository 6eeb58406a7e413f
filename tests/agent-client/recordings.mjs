// Recordings made by the client scripts: WAVs written byte by byte here,
// videos through the ffmpeg command line.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

// A fresh folder for one script, to be removed by it: HOME, the XDG folders
// and the media library inside it, and an empty folder for recordings with
// the path its cut list will have.
export function scriptFolders(prefix) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  const folder = path.join(root, "recordings");
  fs.mkdirSync(folder);
  const env = { HOME: root, QUILLFEN_LIBRARY: path.join(root, "library") };
  for (const name of ["XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"]) env[name] = path.join(root, name.toLowerCase());
  return { root, folder, env, cutlistFile: path.join(folder, "sonivera.cutlist.json") };
}

// 16-bit mono: tones of `toneSecs` parted by `gapSecs` of silence.
export function writeTake(file, toneSecs, gapSecs, rate = 16000) {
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

export function ffmpeg(args) {
  execFileSync("ffmpeg", ["-nostdin", "-loglevel", "error", "-y", ...args]);
}

// A test pattern of `secs` in MPEG-4 video, with the sound of the lavfi
// expression `sound` (of t, in seconds) as AAC when one is given.
export function writeVideo(file, secs, sound) {
  const args = ["-f", "lavfi", "-i", `testsrc=size=64x48:rate=10:duration=${secs}`];
  if (sound) args.push("-f", "lavfi", "-i", `aevalsrc='${sound}':s=44100:d=${secs}`, "-c:a", "aac", "-shortest");
  ffmpeg([...args, "-c:v", "mpeg4", file]);
  return file;
}
