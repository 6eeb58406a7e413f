# Shared by the benchmarks: the Release build, the generated music and paired
# timing. Sourced by a script that has set $here to the tree's root.

# Installs what is missing and builds the named targets in Release into
# $build.
release_build() {
  "$here/tools/setup.sh"
  build="$here/build/release"
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" --parallel 4 --target "$@" >/dev/null
}

# Writes `seconds` of stereo 44.1 kHz 16-bit music to `wav` unless it is
# there: pink noise under a slow chord, so that LAME's VBR varies.
music_wav() {
  local seconds=$1 wav=$2
  [[ -s "$wav" ]] && return
  echo "bench: generating $seconds s of audio" >&2
  sox -n -r 44100 -c 2 -b 16 "$wav.tmp.wav" synth "$seconds" pinknoise vol 0.25 \
    synth "$seconds" sine mix 220-440 synth "$seconds" sine mix 330-660
  mv "$wav.tmp.wav" "$wav"
}

# Paired, interleaved timing: our command and the standard tool's run
# alternately, ours then theirs, `runs` times, so that a machine whose load
# changes meanwhile slows both alike. Reported are the
# medians of each one's wall time, the median of the per-pair ratios, the
# cores each used ((user + sys) / wall, median) and our peak memory.
#
#   runs=7
#   paired "$bench analyze $f" "ffmpeg -nostdin -v error -threads 1 -i $f -f null -"
#   echo "$ours_s $theirs_s $ratio $ours_cores $theirs_cores $ours_mib"
#
# Commands are split at blanks: paths in them must have none.

# One run: sets run_wall (s), run_cpu (user + sys, s) and run_kib (peak RSS).
measure() {
  local tf start end user sys kib
  tf="$(mktemp)"
  start=$(date +%s%N)
  # shellcheck disable=SC2086
  if ! /usr/bin/time -f "%U %S %M" -o "$tf" $1 >/dev/null 2>"$tf.err"; then
    cat "$tf.err" >&2
    rm -f "$tf" "$tf.err"
    echo "bench: failed: $1" >&2
    exit 1
  fi
  end=$(date +%s%N)
  read -r user sys kib <"$tf"
  rm -f "$tf" "$tf.err"
  run_wall=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", (b - a) / 1e9 }')
  run_cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')
  run_kib=$kib
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

paired() {
  local walls_a="" walls_b="" ratios="" cores_a="" cores_b="" kibs="" i
  # One of each first, unmeasured: the files are then in the page cache.
  measure "$1"
  measure "$2"
  for ((i = 0; i < runs; i++)); do
    measure "$1"
    local wa=$run_wall ca=$run_cpu
    kibs+="$run_kib"$'\n'
    measure "$2"
    local wb=$run_wall cb=$run_cpu
    walls_a+="$wa"$'\n'
    walls_b+="$wb"$'\n'
    ratios+="$(awk -v a="$wa" -v b="$wb" 'BEGIN { print a / b }')"$'\n'
    cores_a+="$(awk -v c="$ca" -v w="$wa" 'BEGIN { print c / w }')"$'\n'
    cores_b+="$(awk -v c="$cb" -v w="$wb" 'BEGIN { print c / w }')"$'\n'
  done
  ours_s=$(printf '%s' "$walls_a" | median)
  theirs_s=$(printf '%s' "$walls_b" | median)
  ratio=$(printf '%s' "$ratios" | median)
  ours_cores=$(printf '%s' "$cores_a" | median)
  theirs_cores=$(printf '%s' "$cores_b" | median)
  ours_mib=$(printf '%s' "$kibs" | median | awk '{ printf "%.0f", $1 / 1024 }')
}

# The machine's load: the one-minute average of runnable tasks, and cores.
load_line() { echo "load $(cut -d' ' -f1 /proc/loadavg) on $(nproc) cores"; }
