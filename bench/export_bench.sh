#!/usr/bin/env bash
# Times the export of one 20-minute track of a generated 30-minute MP3
# (stereo 44.1 kHz, LAME V2) against ffmpeg, side by side in one run: the
# frame-exact byte copy against "-c copy", and MP3 V2, FLAC and 16-bit WAV
# against ffmpeg's own. Prints the mean times and the ratios.
# Usage: bench/export_bench.sh [--quick]   (--quick: 3 runs instead of 5)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
source "$here/bench/common.sh"

runs=5
if [[ "${1:-}" == "--quick" ]]; then runs=3; fi

release_build export_bench
bench="$build/bench/export_bench"

media="$here/build/bench-media"
out="$media/export-out"
mkdir -p "$media" "$out"
mp3="$media/music-30m.mp3"
if [[ ! -s "$mp3" ]]; then
  music_wav 1800 "$media/music-30m.wav"
  lame --quiet -V2 "$media/music-30m.wav" "$mp3.tmp" && mv "$mp3.tmp" "$mp3"
  rm -f "$media/music-30m.wav"
fi

# 5:00 to 25:00.
from_s=300 to_s=1500
from=$((from_s * 44100)) to=$((to_s * 44100))
ff="ffmpeg -nostdin -v error -y -ss $from_s -to $to_s -i $mp3"

csv="$media/export-times.csv"
hyperfine --style none --warmup 1 --runs "$runs" --export-csv "$csv" \
  "$bench copy $mp3 $from $to $out/ours-copy.mp3" \
  "$ff -c copy $out/ff-copy.mp3" \
  "$bench mp3 $mp3 $from $to $out/ours-v2.mp3" \
  "$ff -c:a libmp3lame -q:a 2 $out/ff-v2.mp3" \
  "$bench flac $mp3 $from $to $out/ours.flac" \
  "$ff -c:a flac $out/ff.flac" \
  "$bench wav $mp3 $from $to $out/ours.wav" \
  "$ff -c:a pcm_s16le $out/ff.wav" >/dev/null
mapfile -t t < <(tail -n +2 "$csv" | cut -d, -f2)

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
s() { awk -v a="$1" 'BEGIN { printf "%6.3f s", a }'; }
line() { printf "  %-10s ours %s   ffmpeg %s   ratio %s  (target <= %s)\n" "$1" "$(s "$2")" "$(s "$3")" "$(ratio "$2" "$3")" "$4"; }

echo "20-minute track of a 30-minute VBR MP3 ($(du -h "$mp3" | cut -f1)); ${runs} runs each; whole processes"
line "byte copy" "${t[0]}" "${t[1]}" 1.5
line "MP3 V2" "${t[2]}" "${t[3]}" 1.1
line "FLAC" "${t[4]}" "${t[5]}" 1.5
line "WAV 16" "${t[6]}" "${t[7]}" 1.1
echo "our byte copy within its process (the index comes from the scan in the program):"
"$bench" copy "$mp3" "$from" "$to" "$out/ours-copy.mp3" | sed 's/^/  /'
