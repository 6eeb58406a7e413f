#!/usr/bin/env bash
# Times the shared library's listing, search and change signature over
# 10,000 generated item files (about 1.1 KB each, warm cache, whole
# processes) against reading the same files with cat and listing the folder
# with ls, and prints the ratios and the signature's share of the views'
# 0.8 s poll.
# Usage: bench/library_bench.sh [--quick]   (--quick: 5 runs instead of 10)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/tools/setup.sh"

runs=10
if [[ "${1:-}" == "--quick" ]]; then runs=5; fi
count=10000

build="$here/build/release"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --parallel 4 --target library_bench >/dev/null
bench="$build/bench/library_bench"

work="$here/build/bench-library"
folder="$work/library"
if [[ "$(cat "$work/count" 2>/dev/null)" != "$count" ]]; then
  echo "bench: generating $count item files" >&2
  rm -rf "$work"
  mkdir -p "$work"
  "$bench" make "$folder" "$count"
  echo "$count" >"$work/count"
fi

# Mean seconds of each command: hyperfine over all of them, in one run.
time_means() {
  local csv="$work/times.csv"
  hyperfine --style none --warmup 2 --runs "$runs" --export-csv "$csv" "$@" >/dev/null
  tail -n +2 "$csv" | cut -d, -f2
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
ms() { awk -v a="$1" 'BEGIN { printf "%.1f ms", a * 1000 }'; }
share() { awk -v a="$1" 'BEGIN { printf "%.2f%%", a / 0.8 * 100 }'; }

mapfile -t t < <(time_means \
  "$bench list $folder" \
  "$bench search $folder 'rain session'" \
  "cat $folder/*.json >/dev/null" \
  "$bench signature $folder" \
  "ls -l --full-time $folder >/dev/null")
poll=$("$bench" poll "$folder" | cut -d' ' -f1)

echo "library: $count items, $(du -sh "$folder" | cut -f1) on disk; $runs runs each, warm cache"
echo "  list              $(ms "${t[0]}")  vs cat of the files  $(ms "${t[2]}")  ratio $(ratio "${t[0]}" "${t[2]}")"
echo "  list and search   $(ms "${t[1]}")  vs cat of the files  $(ms "${t[2]}")  ratio $(ratio "${t[1]}" "${t[2]}")"
echo "  signature         $(ms "${t[3]}")  vs ls -l --full-time $(ms "${t[4]}")  ratio $(ratio "${t[3]}" "${t[4]}")"
echo "  signature's share of the 0.8 s poll: $(share "$poll") in the program ($(ms "$poll")), $(share "${t[3]}") as a whole process"
