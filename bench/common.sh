# Shared by the export benchmarks: the Release build and the generated music.
# Sourced by a script that has set $here to the tree's root.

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
