#!/usr/bin/env bash
# Builds the program in Release and runs it: ./run.sh [folder | mcp]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/tools/setup.sh"
build="$here/build/release"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target sonivera >&2
exec "$build/app/sonivera" "$@"
