#!/usr/bin/env bash
# Times the analysis of a recording against ffmpeg, in paired, interleaved
# runs (see common.sh), on a generated hour of music (a slow chord under pink
# noise; VBR MP3 and 16-bit WAV, stereo 44.1 kHz): the whole analysis (scan
# and loudness map in one pass, no cache) on all cores and on one, the scan
# alone and the loudness map alone, against ffmpeg decoding (one thread) and
# its ebur128 filter. Then a cache hit, how fast a cancelled analysis stops,
# and the peak memory of a two-hour recording.
# Usage: bench/scan_bench.sh [--quick]   (--quick: 10-minute files, 3 pairs, no two-hour files)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
source "$here/bench/common.sh"

minutes=60
runs=7
quick=false
if [[ "${1:-}" == "--quick" ]]; then minutes=10; runs=3; quick=true; fi

release_build scan_bench
bench="$build/bench/scan_bench"

media="$here/build/bench-media"
mkdir -p "$media"
# The caches of this run only, never the user's.
export XDG_CACHE_HOME="$media/cache"
rm -rf "$XDG_CACHE_HOME"

make_media() {
  local mins=$1 wav="$media/music-${1}m.wav" mp3="$media/music-${1}m.mp3"
  music_wav $((mins * 60)) "$wav"
  if [[ ! -s "$mp3" ]]; then
    echo "bench: encoding ${mins} minutes of VBR MP3" >&2
    lame --quiet -V2 "$wav" "$mp3.tmp" && mv "$mp3.tmp" "$mp3"
  fi
}

make_media "$minutes"
row() { # what, target or "", then the figures of `paired`
  local target=""
  [[ -n $2 ]] && target="(target <= $2)"
  printf "  %-26s %7.2f s %7.2f s   %5.2f %-16s %4.1f cores %4d MiB\n" "$1" "$ours_s" "$theirs_s" "$ratio" "$target" \
    "$ours_cores" "$ours_mib"
}

echo "recording: ${minutes} minutes, stereo 44.1 kHz; ${runs} paired runs, medians; $(load_line)"
echo "                                 ours     ffmpeg   ratio                  ours       ours"
for kind in mp3 wav; do
  f="$media/music-${minutes}m.$kind"
  echo "$kind ($(du -h "$f" | cut -f1)):"
  if [[ $kind == mp3 ]]; then targets=(0.35 1.6); else targets=(1.0 ""); fi
  decode="ffmpeg -nostdin -v error -threads 1 -i $f -f null -"
  paired "$bench analyze $f" "$decode"
  row "analysis, all cores" "${targets[0]}"
  paired "$bench analyze $f 1" "$decode"
  row "analysis, one core" "${targets[1]}"
  paired "$bench scan $f" "$decode"
  row "scan alone vs decoding" ""
  "$bench" warm "$f" >/dev/null
  paired "$bench loudness $f" "ffmpeg -nostdin -v error -i $f -af ebur128=peak=true -f null -"
  row "loudness alone vs ebur128" ""
  hit=$(for _ in 1 2 3 4 5 6 7; do "$bench" cached "$f"; done | sed -E 's/.*: ([0-9.]+) s,.*/\1/' | median)
  stop=$(for _ in 1 2 3; do "$bench" cancel "$f"; done | sed -E 's/.*stopped ([0-9.]+) ms.*/\1/' | median)
  echo "  cache hit $(awk -v s="$hit" 'BEGIN { printf "%.1f", s * 1000 }') ms in the program (target < 50 ms);" \
    "a cancelled analysis stopped $stop ms after the request (target <= 100 ms)"
done

if ! $quick; then
  # The two-hour WAV of the export's memory bench, and its MP3.
  music_wav 7200 "$media/music-2h.wav"
  if [[ ! -s "$media/music-2h.mp3" ]]; then
    echo "bench: encoding two hours of VBR MP3" >&2
    lame --quiet -V2 "$media/music-2h.wav" "$media/music-2h.mp3.tmp" && mv "$media/music-2h.mp3.tmp" "$media/music-2h.mp3"
  fi
  for kind in mp3 wav; do
    mib=$("$bench" analyze "$media/music-2h.$kind" | sed -E 's/.*peak memory ([0-9]+) KiB/\1/' |
      awk '{ printf "%.0f", $1 / 1024 }')
    echo "two hours of $kind: the analysis's peak memory $mib MiB (target < 100 MiB)"
  done
fi
echo "$(load_line) at the end"
