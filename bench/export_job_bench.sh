#!/usr/bin/env bash
# Times whole export jobs against the same work done by ffmpeg: a generated
# 2-hour recording (stereo 44.1 kHz, as WAV and as LAME V2 MP3) cut into 20
# tracks of 6 minutes, exported as MP3 V2 and FLAC from the WAV and as the
# Original byte copy from the MP3, against 20 ffmpeg commands run one after
# another (-ss/-t with libmp3lame -q:a 2, flac, -c copy); and 20 one-minute
# clips of a generated 20-minute 640x360 video through our ffmpeg runner
# against the same ffmpeg commands run directly. Prints both mean times and
# their ratio per pair, and the planner's time.
# Usage: bench/export_job_bench.sh [--quick]   (--quick: 1 run each instead of 2)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
source "$here/bench/common.sh"

runs=2
if [[ "${1:-}" == "--quick" ]]; then runs=1; fi
tracks=20

release_build export_job_bench
bench="$build/bench/export_job_bench"

media="$here/build/bench-media/export-job"
mkdir -p "$media"
# The caches and the tools folder of this run only, never the user's; the
# tools folder holds Debian's ffmpeg, so nothing is downloaded.
export XDG_CACHE_HOME="$media/cache" XDG_DATA_HOME="$media/data"
mkdir -p "$XDG_DATA_HOME/Verbolan/tools"
ln -sf "$(command -v ffmpeg)" "$XDG_DATA_HOME/Verbolan/tools/ffmpeg"

# The two hours of music are the memory bench's.
wav="$here/build/bench-media/music-2h.wav" mp3="$media/live-2h.mp3" video="$media/clip-20m.mp4"
music_wav 7200 "$wav"
if [[ ! -s "$mp3" ]]; then
  echo "bench: encoding 2 hours of LAME V2 MP3" >&2
  lame --quiet -V2 "$wav" "$mp3.tmp" && mv "$mp3.tmp" "$mp3"
fi
if [[ ! -s "$video" ]]; then
  echo "bench: generating a 20-minute 640x360 video" >&2
  ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=640x360:rate=25:duration=1200 \
    -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=1200" -ac 2 \
    -c:v libx264 -preset veryfast -crf 23 -pix_fmt yuv420p -c:a aac -b:a 128k -shortest "$video.tmp.mp4"
  mv "$video.tmp.mp4" "$video"
fi
for source in "$wav" "$mp3" "$video"; do "$bench" scan "$source"; done

# The ffmpeg side: one script per pair that runs the 20 commands in turn.
out="$media/ffmpeg-out"
mkdir -p "$out"
ffmpeg_tracks() {  # name, source, seconds per track, output extension, ffmpeg output options...
  local name=$1 source=$2 secs=$3 ext=$4
  shift 4
  {
    echo "set -e"
    for ((i = 0; i < tracks; i++)); do
      printf 'ffmpeg -nostdin -hide_banner -loglevel error -y -ss %d -i %q -t %d' $((i * secs)) "$source" "$secs"
      printf ' %q' "$@"
      printf ' %q\n' "$out/$name-$((i + 1)).$ext"
    done
  } >"$media/ffmpeg-$name.sh"
  echo "bash $media/ffmpeg-$name.sh"
}
ff_mp3=$(ffmpeg_tracks mp3 "$wav" 360 mp3 -c:a libmp3lame -q:a 2)
ff_flac=$(ffmpeg_tracks flac "$wav" 360 flac -c:a flac)
ff_copy=$(ffmpeg_tracks copy "$mp3" 360 mp3 -c copy)
# What the clip command line holds besides the tags: the streams, the
# encoders, and the progress report the runner reads.
ff_video=$(ffmpeg_tracks video "$video" 60 mp4 -map 0:v:0 -map 0:a:0 -map_metadata -1 -sn -dn \
  -c:v libx264 -preset medium -crf 18 -pix_fmt yuv420p -c:a aac -b:a 192k -movflags +faststart \
  -progress pipe:1 -nostats -f mp4)

csv="$media/times.csv"
hyperfine --style none --runs "$runs" --export-csv "$csv" \
  "$bench run mp3 $wav $tracks" "$ff_mp3" \
  "$bench run flac $wav $tracks" "$ff_flac" \
  "$bench run original $mp3 $tracks" "$ff_copy" \
  "$bench run video $video $tracks" "$ff_video" >/dev/null
mapfile -t t < <(tail -n +2 "$csv" | cut -d, -f2)

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
s() { awk -v a="$1" 'BEGIN { printf "%7.2f s", a }'; }
line() { printf "  %-22s ours %s   ffmpeg %s   ratio %s\n" "$1" "$(s "$2")" "$(s "$3")" "$(ratio "$2" "$3")"; }

echo "20 tracks of a 2-hour stereo 44.1 kHz recording, 20 clips of a 20-minute 640x360 video; ${runs} run(s) each"
line "MP3 V2 from WAV" "${t[0]}" "${t[1]}"
line "FLAC from WAV" "${t[2]}" "${t[3]}"
line "Original from MP3" "${t[4]}" "${t[5]}"
line "MP4 clips" "${t[6]}" "${t[7]}"
echo "planning the 20 tracks of the WAV:"
"$bench" plan "$wav" "$tracks" | sed 's/^/  /'
