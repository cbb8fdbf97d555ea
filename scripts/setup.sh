#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the tools need.
set -euo pipefail

PACKAGES=(
  cmake g++ make pkg-config flatbuffers-compiler libflatbuffers-dev
  libglew-dev libegl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri mesa-utils
  libstb-dev libcli11-dev libgtest-dev libgmock-dev libbenchmark-dev
  glslang-tools ffmpeg
  libglfw3-dev libimgui-dev libinih-dev xvfb xauth
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]} == 0)); then
  exit 0
fi

SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
