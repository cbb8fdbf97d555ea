#!/usr/bin/env bash
# Builds and tests the plug-ins for Windows and Linux, then writes the release
# archives and their checksums under dist/:
#   ZarvoVeldra-<version>-windows-x64.zip      ZarvoVeldra.dll, ZarvoAlpha.dll, the texts
#   ZarvoVeldra-<version>-linux-x86_64.tar.gz  ZarvoVeldra.so, ZarvoAlpha.so, the texts
#   SHA256SUMS
# The texts: INSTALL.txt, LICENSE.txt, CHANGELOG.md, and the built-in models'
# licences and notices (LICENSE-selfie-segmentation.txt and
# NOTICE-selfie-segmentation.txt from third_party/selfie_segmentation,
# LICENSE-pose-landmark.txt and NOTICE-pose-landmark.txt from
# third_party/pose_landmark). The version is the project VERSION in CMakeLists.txt.
#
#   bash scripts/package.sh              build, run every test, package
#   bash scripts/package.sh --no-build   package what is already built (the
#                                        package test, after the suite has run)
#
# Environment: ZV_BUILD_DIR (default build), ZV_WIN_BUILD_DIR (default
# build-windows), ZV_DIST_DIR (default dist).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=true
case ${1:-} in
  "") ;;
  --no-build) BUILD=false ;;
  *) echo "usage: $0 [--no-build]" >&2; exit 2 ;;
esac
BUILD_DIR=${ZV_BUILD_DIR:-build}
WIN_BUILD_DIR=${ZV_WIN_BUILD_DIR:-$ROOT/build-windows}
DIST=${ZV_DIST_DIR:-dist}

VERSION=$(sed -nE 's/^project\(ZarvoVeldra VERSION ([0-9][0-9.]*)[ )].*/\1/p' CMakeLists.txt)
[[ -n $VERSION ]] || { echo "package: no project VERSION in CMakeLists.txt" >&2; exit 1; }

if $BUILD; then
  # The same commands as CI: the Linux suite, then the Windows build and its tests.
  ZV_BUILD_DIR=$BUILD_DIR bash scripts/test.sh
  ZV_WIN_BUILD_DIR=$WIN_BUILD_DIR bash scripts/test-windows.sh
fi

SOS=() DLLS=()
for plugin in ZarvoVeldra ZarvoAlpha; do
  SOS+=("$BUILD_DIR/$plugin.so")
  DLLS+=("$WIN_BUILD_DIR/$plugin.dll")
done
for f in "${SOS[@]}" "${DLLS[@]}"; do
  [[ -f $f ]] || { echo "package: $f is missing (build it, or run without --no-build)" >&2; exit 1; }
done

mkdir -p "$DIST"
DIST=$(cd "$DIST" && pwd)
STAGE=$(mktemp -d)
trap 'rm -rf "$STAGE"' EXIT

# stage <folder name> <line ending: lf|crlf> <plug-in file>...
stage() {
  local dir=$STAGE/$1 eol=$2
  shift 2
  mkdir -p "$dir"
  cp "$@" "$dir/"
  local texts=(INSTALL.txt LICENSE.txt CHANGELOG.md LICENSE-selfie-segmentation.txt
               NOTICE-selfie-segmentation.txt LICENSE-pose-landmark.txt NOTICE-pose-landmark.txt)
  sed "s/@VERSION@/$VERSION/g" INSTALL.txt >"$dir/INSTALL.txt"
  cp LICENSE "$dir/LICENSE.txt"
  cp CHANGELOG.md "$dir/CHANGELOG.md"
  cp third_party/selfie_segmentation/LICENSE "$dir/LICENSE-selfie-segmentation.txt"
  cp third_party/selfie_segmentation/NOTICE "$dir/NOTICE-selfie-segmentation.txt"
  cp third_party/pose_landmark/LICENSE "$dir/LICENSE-pose-landmark.txt"
  cp third_party/pose_landmark/NOTICE "$dir/NOTICE-pose-landmark.txt"
  if [[ $eol == crlf ]]; then
    for t in "${texts[@]}"; do sed -i 's/\r*$/\r/' "$dir/$t"; done
  fi
  # Fixed times and modes: the same inputs give the same archive.
  chmod 644 "$dir"/*
  touch -d "@$STAMP" "$dir" "$dir"/*
}

# The commit's time (zip cannot store dates before 1980).
STAMP=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}
WIN=ZarvoVeldra-$VERSION-windows-x64
LINUX=ZarvoVeldra-$VERSION-linux-x86_64
stage "$WIN" crlf "${DLLS[@]}"
stage "$LINUX" lf "${SOS[@]}"

rm -f "$DIST/$WIN.zip" "$DIST/$LINUX.tar.gz" "$DIST/SHA256SUMS"
(cd "$STAGE" && zip -qrX "$DIST/$WIN.zip" "$WIN")
tar -C "$STAGE" --sort=name --owner=0 --group=0 --numeric-owner -cf - "$LINUX" |
  gzip -9n >"$DIST/$LINUX.tar.gz"
(cd "$DIST" && sha256sum "$WIN.zip" "$LINUX.tar.gz" >SHA256SUMS)

echo "Wrote to $DIST:"
(cd "$DIST" && ls -l "$WIN.zip" "$LINUX.tar.gz" SHA256SUMS | awk '{print "  " $5 "  " $NF}')
