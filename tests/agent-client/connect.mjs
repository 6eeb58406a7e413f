// Starts the built program in agent mode under the official client.
import assert from "node:assert/strict";

import { Client, StdioClientTransport } from "../../tools/agent-client/sdk.mjs";

// The client's own default of 60 s is too short for scanning or exporting.
export const LONG_CALL = { timeout: 300_000 };

export function binary() {
  const path = process.env.SONIVERA_BINARY;
  if (!path) throw new Error("SONIVERA_BINARY names the program under test");
  return path;
}

// The transport forwards only a few variables by itself, so the whole
// environment is passed, with the caller's changes on top.
export async function connect(env = {}) {
  const transport = new StdioClientTransport({
    command: binary(),
    args: ["mcp"],
    env: { ...process.env, ...env },
    stderr: "inherit",
  });
  const client = new Client({ name: "sonivera-tests", version: "1.0.0" });
  await client.connect(transport, LONG_CALL);
  return client;
}

// Calls of the client's tools: `answer` parses a successful tool's JSON,
// `failure` gives the text of a tool's error; either fails the test when
// the tool did the other.
export function toolCalls(client) {
  async function call(name, args) {
    const result = await client.callTool({ name, arguments: args }, undefined, LONG_CALL);
    assert.equal(result.content.length, 1);
    return { isError: result.isError, text: result.content[0].text };
  }
  return {
    async answer(name, args) {
      const { isError, text } = await call(name, args);
      assert.equal(isError, false, text);
      return JSON.parse(text);
    },
    async failure(name, args) {
      const { isError, text } = await call(name, args);
      assert.equal(isError, true, text);
      return text;
    },
  };
}
