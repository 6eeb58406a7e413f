#!/usr/bin/env bash
# Builds the libFuzzer harnesses of tests/fuzz with clang (AddressSanitizer
# and UBSan on) and runs each for the given seconds (default 120) from seeds
# made afresh. The corpus grows in build/fuzz/corpus/<harness>; a crash's
# input is kept in build/fuzz/crashes/ and fails the run.
#   tools/fuzz.sh [seconds]         every harness, FUZZ_JOBS at once (default 4)
#   FUZZ_ONLY=mp3_index_fuzz tools/fuzz.sh 600
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-120}
jobs=${FUZZ_JOBS:-4}
tools/setup.sh
build=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSONIVERA_FUZZ=ON >/dev/null
cmake --build "$build" --target fuzz --parallel "$(nproc)"

seeds="$build/seeds"
rm -rf "$seeds"
"$build/tests/fuzz/fuzz_seeds" "$seeds"
mkdir -p "$build/crashes" "$build/logs"

harnesses=(cutlist_reader_fuzz tracklist_parser_fuzz wav_layout_fuzz analysis_cache_fuzz mp3_index_fuzz
           mp4_boxes_fuzz scan_wav_fuzz scan_mp3_fuzz scan_m4a_fuzz scan_flac_fuzz scan_ogg_fuzz scan_mkv_fuzz)
[[ -n "${FUZZ_ONLY:-}" ]] && read -ra harnesses <<<"$FUZZ_ONLY"

# One harness: its own corpus folder first (new inputs go there), the seeds
# second. A slow input (10 s) is a fault too, and so is a single allocation
# over 64 MB: nothing a file declares may cost more than a small multiple of
# the file's size, and inputs are no longer than the largest seed (a few KB).
# The whole process stays under 2 GB.
run_one() {
  local name=$1
  mkdir -p "$build/corpus/$name"
  if "$build/tests/fuzz/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=64 -print_final_stats=1 \
       -artifact_prefix="$build/crashes/$name-" "$build/corpus/$name" "$seeds/$name" \
       >"$build/logs/$name.log" 2>&1; then
    echo "fuzz: $name: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$build/logs/$name.log" | grep -o '[0-9]*$') runs, no fault"
  else
    echo "fuzz: $name FAILED (log: $build/logs/$name.log)"
    tail -n 40 "$build/logs/$name.log"
    return 1
  fi
}

failed=0
running=0
for name in "${harnesses[@]}"; do
  run_one "$name" &
  if (( ++running >= jobs )); then
    wait -n || (( ++failed ))
    (( running-- ))
  fi
done
while (( running > 0 )); do
  wait -n || (( ++failed ))
  (( running-- ))
done
echo "fuzz: $(( ${#harnesses[@]} - failed )) passed, $failed failed"
(( failed == 0 ))
