#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the program need,
# and the pinned MCP client that the agent-mode tests drive it with.
# Installs only what is missing; quiet when everything is there.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  # build
  cmake g++ ninja-build pkg-config
  # the clang build and the fuzz harnesses (libFuzzer and the sanitizer runtimes)
  clang libclang-rt-14-dev
  # tests, and the tools they make fixtures with
  googletest libgtest-dev libgmock-dev
  ffmpeg lame sox
  # the self-update's downloads
  curl
  # benchmarks (bench/)
  hyperfine time
  # decoding, analysis, encoding
  libavformat-dev libavcodec-dev libavutil-dev
  libmp3lame-dev libflac-dev libebur128-dev libfftw3-dev zlib1g-dev
  # audio output
  portaudio19-dev libasound2-dev libjack-jackd2-dev
  # text: Unicode case folding and white space
  libicu-dev
  # HTTPS requests, and the loopback test server with its certificates
  libcurl4-openssl-dev libssl-dev openssl
  # the outside tools' release archives (ZIP, tar.xz)
  libarchive-dev
  # the window's icon, drawn at build time as a PNG and read back at start-up
  libpng-dev
  # window and web view, and running them headless
  libwebkit2gtk-4.1-dev libgtk-3-dev
  xvfb xauth xdotool
  # gio, which opens files with the user's chosen program; GLib, which reads
  # the user's folders; GIO's D-Bus for the file manager, and a private
  # session bus for its tests
  libglib2.0-bin libglib2.0-dev dbus
  # xdg-open, which hands links, files and folders to the desktop
  xdg-utils
  # the page's <video>: MP4 demuxing and H.264/AAC decoding in WebKit's GStreamer
  gstreamer1.0-plugins-good gstreamer1.0-libav
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
# The MCP client runs on Node.js; a node installed some other way will do.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  missing+=(nodejs npm)
fi

if [[ ${#missing[@]} -gt 0 ]]; then
  echo "setup: installing ${missing[*]}" >&2
  sudo=()
  [[ $(id -u) -eq 0 ]] || sudo=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq >/dev/null
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The client as package-lock.json pins it, again only when the lock changed.
client="$root/tools/agent-client"
if [[ ! -f "$client/node_modules/.package-lock.json" || "$client/package-lock.json" -nt "$client/node_modules/.package-lock.json" ]]; then
  echo "setup: installing the MCP client in tools/agent-client" >&2
  if ! (cd "$client" && npm ci --no-audit --no-fund --loglevel=error >/dev/null); then
    echo "setup: npm is unreachable: the agent-client tests will be skipped" >&2
    rm -rf "$client/node_modules"  # half an install would fail them instead
  fi
fi
