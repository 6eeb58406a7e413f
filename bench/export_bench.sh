#!/usr/bin/env bash
# Times the export of one 20-minute track of a generated 30-minute MP3
# (stereo 44.1 kHz, LAME V2) against ffmpeg in paired, interleaved runs (see
# common.sh): the frame-exact byte copy against "-c copy", and MP3 V2, FLAC
# and 16-bit WAV against ffmpeg's own. Prints the medians and the ratios.
# Usage: bench/export_bench.sh [--quick]   (--quick: 3 pairs instead of 7)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
source "$here/bench/common.sh"

runs=7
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

line() { # what, target, then the figures of `paired`
  printf "  %-10s ours %6.3f s   ffmpeg %6.3f s   ratio %5.2f  (target <= %s)\n" "$1" "$ours_s" "$theirs_s" "$ratio" "$2"
}

echo "20-minute track of a 30-minute VBR MP3 ($(du -h "$mp3" | cut -f1)); ${runs} paired runs, medians;" \
  "whole processes; $(load_line)"
paired "$bench copy $mp3 $from $to $out/ours-copy.mp3" "$ff -c copy $out/ff-copy.mp3"
line "byte copy" 1.5
paired "$bench mp3 $mp3 $from $to $out/ours-v2.mp3" "$ff -c:a libmp3lame -q:a 2 $out/ff-v2.mp3"
line "MP3 V2" 1.1
paired "$bench flac $mp3 $from $to $out/ours.flac" "$ff -c:a flac $out/ff.flac"
line "FLAC" 1.5
paired "$bench wav $mp3 $from $to $out/ours.wav" "$ff -c:a pcm_s16le $out/ff.wav"
line "WAV 16" 1.1
echo "our byte copy within its process (the index comes from the scan in the program):"
"$bench" copy "$mp3" "$from" "$to" "$out/ours-copy.mp3" | sed 's/^/  /'
echo "$(load_line) at the end"
