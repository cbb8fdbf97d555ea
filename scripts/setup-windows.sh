#!/usr/bin/env bash
# Installs what the Windows cross build and its wine tests need, and makes
# Debian's source packages reachable (GLEW is compiled from its source package).
set -euo pipefail

SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi

PACKAGES=(mingw-w64 wine wine64 xvfb xauth cmake libgtest-dev dpkg-dev
          flatbuffers-compiler libflatbuffers-dev)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

need_update=0
if ! grep -rqs "deb-src" /etc/apt/sources.list /etc/apt/sources.list.d/; then
  # Mirror the configured binary sources with source entries.
  if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
      $SUDO tee /etc/apt/sources.list.d/zarvo-deb-src.sources >/dev/null
  else
    grep -h '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' |
      $SUDO tee /etc/apt/sources.list.d/zarvo-deb-src.list >/dev/null
  fi
  need_update=1
fi
if ((${#missing[@]} > 0)); then need_update=1; fi
if ((need_update)); then $SUDO apt-get update -qq; fi
if ((${#missing[@]} > 0)); then
  echo "Installing: ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
