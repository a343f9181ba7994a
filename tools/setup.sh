#!/usr/bin/env bash
# Installs every system package that the build, the tests, the fuzz targets and
# the benchmarks need, skipping what is already present. Safe to run again.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config ccache
  clang libclang-rt-14-dev          # fuzz preset: libFuzzer and its sanitizers
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libssl-dev                        # OpenSSL: the AES envelope, the client's MD5 and Base64; test oracle, fake servers
  # media engine: codecs, scaling, resampling, playback
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libswresample-dev
  libx264-dev libsamplerate0-dev libopenal-dev
  # client services: web services, XML and JSON answers, the password keyring,
  # camera and microphone
  libcurl4-openssl-dev libxml2-dev nlohmann-json3-dev libsecret-1-dev
  libv4l-dev libpulse-dev
  gnome-keyring dbus-daemon         # the keyring's test runs a Secret Service on a bus of its own
  # windows: Qt widgets, OpenGL video views, web views for the chat and the
  # web login (with its script channel); the GUI tests run under Xvfb,
  # compare pictures with ImageMagick and need a font with Chinese glyphs
  qt6-base-dev libqt6opengl6-dev qt6-webengine-dev qt6-webchannel-dev libgl-dev
  xvfb xauth imagemagick fonts-wqy-microhei python3
  qt6-translations-l10n             # Qt's own dialogs (font, colour, file) in Chinese
  openbox                           # GUI tests place windows under a real window manager
  libx11-dev                        # a GUI test takes the display's focus away like another application
  xdotool                           # tools/room-cost.py signs in and enters a room as a user would
  iproute2                          # the network watch's test makes links in a namespace
  libreadline-dev                   # the console's line editor
  help2man                          # the programs' manual pages, from their --help
  dpkg-dev                          # the package's dependencies (dpkg-shlibdeps)
  lintian                           # the package's test checks it against Debian's policy
  # the real proxies that the media engine's proxy tests start on loopback
  dante-server tinyproxy
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "setup: installing ${missing[*]}"
sudo=""
if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
