#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the program need.
# Installs only what is missing; quiet when everything is there.
set -euo pipefail

packages=(
  # build
  cmake g++ ninja-build pkg-config
  # tests, and the tools they make fixtures with
  googletest libgtest-dev libgmock-dev
  ffmpeg lame sox
  # benchmarks (bench/)
  hyperfine
  # decoding, analysis, encoding
  libavformat-dev libavcodec-dev libavutil-dev
  libmp3lame-dev libflac-dev libebur128-dev libfftw3-dev
  # audio output
  portaudio19-dev libasound2-dev libjack-jackd2-dev
  # text: Unicode case folding and white space
  libicu-dev
  # the window's icon, drawn at build time as a PNG and read back at start-up
  libpng-dev
  # window and web view, and running them headless
  libwebkit2gtk-4.1-dev libgtk-3-dev
  xvfb xauth xdotool
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "setup: installing ${missing[*]}" >&2
sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq >/dev/null
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
