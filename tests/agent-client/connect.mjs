// Starts the built program in agent mode under the official client.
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
