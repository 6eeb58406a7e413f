// The media library's tools as a real MCP client sees them, on a library of
// the test's own whose item files the test writes and changes between calls.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { connect, toolCalls } from "./connect.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
// Written by a script from the catalogue's texts; the in-process tests read it too.
const catalogue = JSON.parse(
  fs.readFileSync(path.join(here, "../hearthframe/library/mcp/library_tools_list.json"), "utf8"));

const LIBRARY_PARAGRAPH =
  "The media library is shared by Brightrove, Sonivera and Hollowmere: every take, recording and post, with its " +
  "status (planned, recording, polishing, ready, queued, posted, published), files, tags and the drafts it went " +
  "into. list_media searches it, get_media reads one item, calendar gives what is planned, scheduled or done day " +
  "by day. plan_media puts an idea on the calendar before anything is made, with its outline or script as notes; " +
  "fulfil_plan hands it to the take, recording or post made for it. set_media_status, set_media_tags and " +
  "set_media_notes change an item; a post's status is Hollowmere's own. add_media adds video, audio or picture " +
  "files where they are.";

const root = fs.mkdtempSync(path.join(os.tmpdir(), "sonivera-library-tools-"));
let client;
after(async () => {
  await client?.close();
  fs.rmSync(root, { recursive: true, force: true });
});
const library = path.join(root, "library");
const media = path.join(root, "media");
fs.mkdirSync(library);
fs.mkdirSync(media);
const env = { QUILLFEN_LIBRARY: library, TZ: "UTC" };
for (const name of ["XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"]) {
  env[name] = path.join(root, name.toLowerCase());
}

// The store names an item's file by the 64-bit FNV-1a hash of its id.
function itemFile(id) {
  let hash = 0xcbf29ce484222325n;
  for (const byte of Buffer.from(id, "utf8")) {
    hash ^= BigInt(byte);
    hash = (hash * 0x100000001b3n) & 0xffffffffffffffffn;
  }
  return path.join(library, hash.toString(16).padStart(16, "0") + ".json");
}

function writeItem(fields) {
  const item = { app: "brightrove", kind: "video", title: "A take", status: "ready", files: [],
                 date: "2026-10-01", updated: 1, ...fields };
  fs.writeFileSync(itemFile(item.id), JSON.stringify(item));
}

function touch(name) {
  const file = path.join(media, name);
  fs.writeFileSync(file, "x");
  return file;
}

const todayUtc = () => new Date().toISOString().slice(0, 10);

// Fifty-three takes, so that the default of fifty shows.
for (let i = 0; i < 53; ++i) writeItem({ id: `take-${i}`, date: "2026-10-01", updated: i });
writeItem({ id: "all-day", date: "2026-11-04", title: "Launch day" });
writeItem({ id: "timed", date: "2026-11-04T09:00", title: "Launch stream", updated: 99 });
writeItem({ id: "social", app: "hollowmere", kind: "social", status: "queued", title: "Teaser",
            network: "mastodon", date: "2026-11-03" });
writeItem({ id: "plan:blog", app: "library", kind: "blog", status: "planned", title: "Write-up",
            date: "2026-12-01" });
const ITEMS = 57;

try {
  client = await connect(env);
} catch (error) {
  fs.rmSync(root, { recursive: true, force: true });
  throw error;
}

const { answer, failure } = toolCalls(client);

test("the library's nine tools follow the application's ten, as documented", async () => {
  const { tools } = await client.listTools();
  assert.equal(tools.length, 19);
  assert.deepEqual(tools.slice(10).map((t) => t.name),
    ["list_media", "get_media", "calendar", "plan_media", "fulfil_plan", "set_media_status",
     "set_media_tags", "set_media_notes", "add_media"]);
  assert.deepEqual(tools.slice(10), catalogue);
  const byName = Object.fromEntries(tools.map((t) => [t.name, t]));
  assert.equal("required" in byName.list_media.inputSchema, false);
  assert.equal("required" in byName.calendar.inputSchema, false);
  assert.deepEqual(Object.keys(byName.plan_media.inputSchema.properties), ["date", "kind", "notes", "tags", "title"]);
  assert.deepEqual(byName.plan_media.inputSchema.required, ["title", "date"]);
  assert.match(byName.calendar.description, /from `from` to `to`/);
});

test("the instructions end with one space and the library's paragraph", () => {
  const instructions = client.getInstructions();
  assert.ok(instructions.endsWith(" " + LIBRARY_PARAGRAPH));
  assert.ok(!instructions.endsWith("  " + LIBRARY_PARAGRAPH));
});

test("list_media: the limit as written, kinds in any case, statuses exactly", async () => {
  const none = await answer("list_media", { limit: 0 });
  assert.deepEqual(none, { items: [], total: ITEMS });
  assert.equal((await answer("list_media", { limit: 2 })).items.length, 2);
  for (const limit of [-1, 2.5, "3", undefined]) {
    const listed = await answer("list_media", limit === undefined ? {} : { limit });
    assert.equal(listed.items.length, 50, `limit ${limit}`);
    assert.equal(listed.total, ITEMS);
  }
  const videos = await answer("list_media", { kind: "VIDEO", limit: 100 });
  assert.equal(videos.total, ITEMS - 2);
  assert.ok(videos.items.every((item) => item.kind === "video"));
  assert.equal((await answer("list_media", { kind: "podcast", limit: 0 })).total, ITEMS);
  assert.equal((await answer("list_media", { status: "Posted", limit: 0 })).total, ITEMS);
  assert.equal((await answer("list_media", { status: "queued", limit: 0 })).total, 1);
});

test("calendar: a week from the day given, checked days, the all-day item first", async () => {
  const week = await answer("calendar", { from: "2026-11-02" });
  assert.equal(week.from, "2026-11-02");
  assert.equal(week.to, "2026-11-09");
  assert.deepEqual(week.days.map((d) => [d.day, d.items.map((i) => i.id)]),
    [["2026-11-03", ["social"]], ["2026-11-04", ["all-day", "timed"]]]);
  assert.equal(await failure("calendar", { from: "2026-11-09", to: "2026-11-02" }), "to is before from");
  assert.equal(await failure("calendar", { from: "11/02/2026" }), "from is a day like 2026-11-02, not 11/02/2026");
});

test("add_media checks every path before it adds any", async () => {
  const video = touch("take.mp4");
  assert.equal(await failure("add_media", { paths: [video, "notes.txt"] }),
    "notes.txt isn't a file, as an absolute path");
  assert.equal((await answer("list_media", { limit: 0 })).total, ITEMS);
  assert.equal(await failure("add_media", { paths: [video, path.join(media, "take.mp4\u0000.mov")] }),
    path.join(media, "take.mp4\u0000.mov") + " isn't a file, as an absolute path");
  assert.deepEqual(await answer("add_media", { paths: [] }), { added: [] });
  assert.equal((await answer("list_media", { limit: 0 })).total, ITEMS);
});

test("set_media_status leaves Hollowmere's posts alone and sets others by hand today", async () => {
  const before = fs.readFileSync(itemFile("social"));
  assert.equal(await failure("set_media_status", { id: "social", status: "posted" }),
    "a post's status is Hollowmere's: publish or schedule it there");
  assert.deepEqual(fs.readFileSync(itemFile("social")), before);

  const blog = await answer("set_media_status", { id: "plan:blog", status: "recording" });
  assert.equal(blog.status, "recording");
  assert.equal(blog.set_by_hand, true);
  assert.equal(blog.date, todayUtc());
  assert.equal(blog.notes, "");
});

test("set_media_tags without tags clears them", async () => {
  writeItem({ id: "tagged", tags: ["old", "older"] });
  const cleared = await answer("set_media_tags", { id: "tagged" });
  assert.equal("tags" in cleared, false);
  assert.equal("tags" in JSON.parse(fs.readFileSync(itemFile("tagged"), "utf8")), false);
});

test("get_media reads the library afresh: a new item, a deleted file", async () => {
  assert.equal(await failure("get_media", { id: "fresh" }), "no item fresh (list_media gives them)");
  const kept = touch("kept.wav");
  const gone = touch("gone.png");
  writeItem({ id: "fresh", kind: "audio", files: [{ path: kept, role: "audio" }, { path: gone, role: "thumbnail" }] });
  const first = await answer("get_media", { id: "fresh" });
  assert.equal("missing" in first, false);
  assert.deepEqual(first.files, [{ path: kept, role: "audio" }, { path: gone, role: "thumbnail" }]);
  fs.rmSync(gone);
  assert.deepEqual((await answer("get_media", { id: "fresh" })).missing, [gone]);
});

test("names that are not exactly a library tool's reach the application", async () => {
  assert.equal(await failure("List_Media", {}), "no tool List_Media");
});
