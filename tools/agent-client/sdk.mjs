// The pinned MCP client, re-exported from here so that scripts elsewhere in
// the tree resolve it against this folder's node_modules.
export { Client } from "@modelcontextprotocol/sdk/client/index.js";
export { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
export { McpError } from "@modelcontextprotocol/sdk/types.js";
