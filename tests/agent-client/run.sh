#!/usr/bin/env bash
# Runs one script of the official MCP client against the built program:
# run.sh PROGRAM SCRIPT. Exits 77 (a skip for CTest) when the client could
# not be installed, which happens only when npm was unreachable.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
if ! command -v node >/dev/null || [[ ! -f "$root/tools/agent-client/node_modules/@modelcontextprotocol/sdk/package.json" ]]; then
  echo "SKIPPED: the MCP client package is not installed in tools/agent-client (npm was unreachable when tools/setup.sh ran)"
  exit 77
fi
SONIVERA_BINARY="$1" exec node --test "$2"
