#!/usr/bin/env bash
# Peak memory of exporting one two-hour track (stereo 44.1 kHz) as FLAC,
# MP3 V2 and 16-bit WAV, each in its own process under /usr/bin/time -v.
# Memory must not grow with the track's length: each stays under 100 MB.
# Also the damaged 472-byte WAV whose LIST entry declares 2 GB: it must be
# refused in under 50 ms and 64 MB.
# Usage: bench/export_memory_bench.sh
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
source "$here/bench/common.sh"

release_build export_bench scan_probe
bench="$build/bench/export_bench"

media="$here/build/bench-media"
out="$media/memory-out"
mkdir -p "$media" "$out"
wav="$media/music-2h.wav"
music_wav 7200 "$wav"
end=$((7200 * 44100))

peak() { grep "Maximum resident set size" "$1" | awk '{ printf "%.1f", $NF / 1024 }'; }
wall() { grep "Elapsed (wall clock)" "$1" | awk '{ print $NF }'; }

echo "one two-hour track ($(du -h "$wav" | cut -f1) WAV source); limit 100 MB each"
status=0
for mode in flac mp3 wav; do
  log="$out/$mode.time"
  /usr/bin/time -v "$bench" "$mode" "$wav" 0 "$end" "$out/track.$mode" >/dev/null 2>"$log"
  mb=$(peak "$log")
  verdict=ok
  awk -v m="$mb" 'BEGIN { exit !(m < 100) }' || { verdict=OVER; status=1; }
  printf "  %-5s peak %7s MB  wall %8s  %s\n" "$mode" "$mb" "$(wall "$log")" "$verdict"
done

damaged="$out/list-info-2gb.wav"
python3 - "$damaged" <<'PY'
import struct, sys
fmt = struct.pack('<HHIIHH', 1, 1, 8000, 8000, 1, 8)
info = b'INFO' + b'ISFT' + struct.pack('<I', 0x7ffffff0) + b'x' * 8
data = b'\x80' * 400
body = (b'WAVE' + b'fmt ' + struct.pack('<I', 16) + fmt + b'LIST' + struct.pack('<I', 0xfffffff0) + info
        + b'data' + struct.pack('<I', len(data)) + data)
open(sys.argv[1], 'wb').write(b'RIFF' + struct.pack('<I', len(body)) + body)
PY
log="$out/damaged.time"
XDG_CACHE_HOME="$out/cache" /usr/bin/time -f "%e %M" "$build/tests/scan_probe" "$damaged" >"$out/damaged.out" 2>"$log"
read -r secs kib <"$log"
verdict=ok
awk -v s="$secs" -v k="$kib" 'BEGIN { exit !(s < 0.05 && k < 65536) }' || { verdict=OVER; status=1; }
printf "  472-byte WAV: %s s, peak %s MB  %s  (%s)\n" "$secs" "$(awk -v k="$kib" 'BEGIN { printf "%.1f", k / 1024 }')" \
  "$verdict" "$(cat "$out/damaged.out")"
exit $status
