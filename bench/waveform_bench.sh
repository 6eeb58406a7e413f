#!/usr/bin/env bash
# Times one render of the overview and the detail view (both column
# queries and both path texts) of a synthetic three-hour stereo recording
# at spans of 20 s and 600 s, as a share of the 16 ms frame; then, with the
# editor mounted and playing, prints the bytes the runtime sends per 16 ms
# tick and which nodes they touch (the playheads and the transport's time,
# never a wave path).
# Usage: bench/waveform_bench.sh
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/tools/setup.sh"

build="$here/build/release"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --parallel 4 --target waveform_bench >/dev/null
"$build/bench/waveform_bench"
