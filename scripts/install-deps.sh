#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the game need, only when missing.
set -euo pipefail

PACKAGES=(
  cmake ninja-build ccache clang lld libclang-rt-14-dev pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libpng-dev libjpeg-dev libtiff-dev libgif-dev
  libogg-dev libvorbis-dev libtheora-dev libopusfile-dev libopus-dev
  libbullet-dev libsdl2-dev libfreetype-dev libfontconfig-dev
  libopusenc-dev libsndfile1-dev libmp3lame-dev libcurl4-openssl-dev libssl-dev libmpg123-dev libfluidsynth-dev timgm6mb-soundfont
  fonts-ipafont-gothic fonts-noto-cjk libpixman-1-dev tzdata
  fonts-dejavu-core libsdl2-ttf-dev
  libsamplerate0-dev libsoundtouch-dev liblua5.4-dev
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev libswscale-dev
  xvfb xauth libx11-dev xdotool
  # The X server's core fonts, without which SDL cannot draw a message box.
  xfonts-base
  # The damage extension's library: the key test counts the frames the game shows.
  libxdamage1
)

missing=()
for package in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
