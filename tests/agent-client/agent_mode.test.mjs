// The agent mode as a real MCP client sees it.
import { test, after } from "node:test";
import assert from "node:assert/strict";

import { connect, LONG_CALL } from "./connect.mjs";

const client = await connect();
after(() => client.close());

test("the server introduces itself", () => {
  assert.deepEqual(client.getServerVersion(), { name: "sonivera", version: "0.1.67" });
  assert.deepEqual(client.getServerCapabilities(), { tools: {} });
  assert.match(client.getInstructions(), /^Sonivera splits long recordings /);
});

test("ping resolves", async () => {
  assert.deepEqual(await client.ping(), {});
});

test("the ten tools come in catalogue order", async () => {
  const { tools } = await client.listTools();
  assert.deepEqual(
    tools.slice(0, 10).map((t) => t.name),
    ["list_recordings", "get_recording", "detect", "edit_splits", "set_tracks",
     "paste_tracklist", "set_status", "export", "apply_cuts", "download"],
  );
  for (const tool of tools) assert.equal(tool.inputSchema.type, "object");
});

test("a tool's failure is a result with isError, carrying the handler's text", async () => {
  const result = await client.callTool({ name: "no_such_tool", arguments: { a: 1 } }, undefined, LONG_CALL);
  assert.equal(result.isError, true);
  assert.deepEqual(result.content, [{ type: "text", text: "no tool no_such_tool" }]);
});

test("what the server does not offer is refused as an unknown method", async () => {
  await assert.rejects(client.listPrompts(), (error) => error.code === -32601);
});
