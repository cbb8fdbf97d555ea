#!/usr/bin/env bash
# The plug-in's thumbnail, made from the effect itself: renders the bundled
# sample figure (without its matte, found by the built-in network) through the
# built plug-in, crops and scales it, and writes
#   plugins/veldra/thumbnail_data.cpp   the pixels the plug-in hands hosts (generated)
#   docs/thumbnail.png        the same picture for the README
# then rebuilds the plug-in and checks that it now answers with that picture.
#
#   bash scripts/update-thumbnail.sh          regenerate (run after changing the picture)
#   bash scripts/update-thumbnail.sh --check  compare only, build nothing (the test suite)
#
# Environment: ZV_BUILD_DIR (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${ZV_BUILD_DIR:-build}
MODE=write
case ${1:-} in
  "") ;;
  --check) MODE=check ;;
  *) echo "usage: $0 [--check]" >&2; exit 2 ;;
esac

# The picture: frame 30 of the sample's opaque variant (seed 1) at its own
# size, the person found by the built-in network, default settings otherwise,
# over the picture itself.
FRAME_ARGS=(--sample opaque --seed 1 --frames 30 --size 640x360 --quiet
            --set "Mask_Source=Person (built-in)" --backdrop input)
SIZE=128
# llvmpipe is deterministic for one Mesa build; a little room for another.
TOLERANCE=2

RENDER=$BUILD_DIR/tools/render/zarvo-render
MAKER=$BUILD_DIR/tools/render/zarvo-thumbnail
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT

if [[ $MODE == write ]]; then
  [[ -f $BUILD_DIR/CMakeCache.txt ]] || cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$BUILD_DIR" -j"${ZV_JOBS:-2}" --target zarvo-render zarvo-thumbnail
fi
for tool in "$RENDER" "$MAKER"; do
  [[ -x $tool ]] || { echo "update-thumbnail: $tool is not built" >&2; exit 2; }
done

"$RENDER" "${FRAME_ARGS[@]}" --output "$TMP/frame.png" >/dev/null

if [[ $MODE == write ]]; then
  "$MAKER" "$TMP/frame.png" --size "$SIZE" --source plugins/veldra/thumbnail_data.cpp --png docs/thumbnail.png
  cmake --build "$BUILD_DIR" -j"${ZV_JOBS:-2}" --target ZarvoVeldra zarvo-render
  "$RENDER" --thumbnail "$TMP/plugin.png" >/dev/null
  "$MAKER" "$TMP/frame.png" --size "$SIZE" --check "$TMP/plugin.png"
  echo "Wrote plugins/veldra/thumbnail_data.cpp and docs/thumbnail.png; commit both."
  exit 0
fi

"$RENDER" --thumbnail "$TMP/plugin.png" >/dev/null
if ! "$MAKER" "$TMP/frame.png" --size "$SIZE" --tolerance "$TOLERANCE" \
     --check "$TMP/plugin.png" --check docs/thumbnail.png; then
  prefix=""
  [[ $(cd "$BUILD_DIR" && pwd) == "$PWD/build" ]] || prefix="ZV_BUILD_DIR=$BUILD_DIR "
  echo "The thumbnail is stale: the effect's picture of the sample has changed." >&2
  echo "Regenerate it with:  ${prefix}bash scripts/update-thumbnail.sh" >&2
  echo "and commit plugins/veldra/thumbnail_data.cpp and docs/thumbnail.png." >&2
  exit 1
fi
