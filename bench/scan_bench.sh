#!/usr/bin/env bash
# Times the scan pass, the loudness map and a cache hit against ffmpeg on a
# generated one-hour recording (VBR MP3 and 16-bit WAV, stereo 44.1 kHz pink
# noise with pauses), and prints the ratios and the scan's peak memory.
# Usage: bench/scan_bench.sh [--quick]   (--quick: 10-minute files, 3 runs)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/tools/setup.sh"

minutes=60
runs=5
if [[ "${1:-}" == "--quick" ]]; then minutes=10; runs=3; fi

build="$here/build/release"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --parallel 4 --target scan_bench >/dev/null
bench="$build/bench/scan_bench"

media="$here/build/bench-media"
mkdir -p "$media"
# The caches of this run only, never the user's.
export XDG_CACHE_HOME="$media/cache"
rm -rf "$XDG_CACHE_HOME"

# Five-minute blocks: 4:50 of pink noise, then 10 s of silence.
make_media() {
  local mins=$1 wav="$media/noise-${1}m.wav" mp3="$media/noise-${1}m.mp3"
  if [[ ! -s "$wav" ]]; then
    echo "bench: generating ${mins} minutes of audio" >&2
    sox -n -r 44100 -c 2 -b 16 "$media/block.wav" synth 290 pinknoise vol 0.3 pad 0 10
    sox "$media/block.wav" "$wav.tmp.wav" repeat $((mins / 5 - 1))
    mv "$wav.tmp.wav" "$wav"
    rm -f "$media/block.wav"
  fi
  if [[ ! -s "$mp3" ]]; then
    echo "bench: encoding ${mins} minutes of VBR MP3" >&2
    lame --quiet -V2 "$wav" "$mp3.tmp" && mv "$mp3.tmp" "$mp3"
  fi
}

# Mean seconds of each command: hyperfine over all of them, in one run.
time_means() {
  local csv="$media/times.csv"
  hyperfine --style none --warmup 1 --runs "$runs" --export-csv "$csv" "$@" >/dev/null
  tail -n +2 "$csv" | cut -d, -f2
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
ms() { awk -v a="$1" 'BEGIN { printf "%.1f ms", a * 1000 }'; }
s() { awk -v a="$1" 'BEGIN { printf "%.2f s", a }'; }
# The program's own time of a cache hit, mean of ten runs.
hit_ms() {
  for _ in 1 2 3 4 5 6 7 8 9 10; do "$bench" cached "$1"; done |
    sed -E 's/.*: ([0-9.]+) s,.*/\1/' | awk '{ t += $1 } END { printf "%.1f ms", t / NR * 1000 }'
}
peak_mib() { "$bench" scan "$1" | sed -E 's/.*peak memory ([0-9]+) KiB/\1/' | awk '{ printf "%.1f", $1 / 1024 }'; }

make_media "$minutes"
make_media 10
# Starting the program (loading the decoding libraries) is part of every
# whole-process time below.
startup=$(hyperfine --style none -N -i --warmup 3 --runs 20 --export-csv "$media/startup.csv" "$bench" >/dev/null 2>&1 &&
  tail -n 1 "$media/startup.csv" | cut -d, -f2)

echo "recording: ${minutes} minutes, stereo 44.1 kHz; ${runs} runs each; $(nproc) cores"
for kind in mp3 wav; do
  f="$media/noise-${minutes}m.$kind"
  "$bench" warm "$f" >/dev/null
  mapfile -t t < <(time_means \
    "$bench scan $f" \
    "ffmpeg -nostdin -v error -threads 1 -i $f -f null -" \
    "$bench loudness $f" \
    "ffmpeg -nostdin -v error -i $f -af ebur128=peak=true -f null -" \
    "$bench cached $f")
  echo
  echo "$kind ($(du -h "$f" | cut -f1)):"
  echo "  scan        $(s "${t[0]}")  vs ffmpeg decode    $(s "${t[1]}")  ratio $(ratio "${t[0]}" "${t[1]}")  (target <= 1.2)"
  echo "  loudness    $(s "${t[2]}")  vs ffmpeg ebur128   $(s "${t[3]}")  ratio $(ratio "${t[2]}" "${t[3]}")  (target <= 1.0)"
  echo "  cache hit   $(hit_ms "$f") in the program (target < 50 ms); whole process $(ms "${t[4]}"), of which start-up $(ms "$startup")"
  echo "  scan peak memory: $(peak_mib "$f") MiB for ${minutes} min, $(peak_mib "$media/noise-10m.$kind") MiB for 10 min (target < 100 MiB)"
done
