#!/usr/bin/env bash
# Each plug-in's thumbnail, made from the plug-in itself: renders the bundled
# sample figure through the built plug-in, crops and scales it, and writes
#   plugins/<name>/thumbnail_data.cpp   the pixels the plug-in hands hosts (generated)
#   docs/<picture>.png                  the same picture for the README
# then rebuilds the plug-ins and checks that they now answer with those pictures.
#
#   bash scripts/update-thumbnail.sh          regenerate (run after changing a picture)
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
# size. Veldra finds the person with its built-in network and is shown over
# the picture itself; Alpha's cut-out is laid on the thumbnail's dark backdrop.
COMMON=(--sample opaque --seed 1 --frames 30 --size 640x360 --quiet)
#        library      folder  symbol            picture             extra render arguments
PLUGINS=("ZarvoVeldra veldra  kVeldraThumbnail  thumbnail.png       --set Mask_Source=2 --backdrop input"
         "ZarvoAlpha  alpha   kAlphaThumbnail   thumbnail-alpha.png")
SIZE=128
# llvmpipe is deterministic for one Mesa build; a little room for another.
TOLERANCE=2

RENDER=$BUILD_DIR/tools/render/zarvo-render
MAKER=$BUILD_DIR/tools/render/zarvo-thumbnail
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT

if [[ $MODE == write ]]; then
  [[ -f $BUILD_DIR/CMakeCache.txt ]] || cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$BUILD_DIR" -j"${ZV_JOBS:-2}" --target zarvo-render zarvo-thumbnail ZarvoVeldra ZarvoAlpha
fi
for tool in "$RENDER" "$MAKER"; do
  [[ -x $tool ]] || { echo "update-thumbnail: $tool is not built" >&2; exit 2; }
done


status=0
for entry in "${PLUGINS[@]}"; do
  read -r library folder symbol picture extra <<<"$entry"
  read -ra extra_args <<<"${extra:-}"
  plugin=$BUILD_DIR/$library.so
  "$RENDER" --plugin "$plugin" "${COMMON[@]}" "${extra_args[@]}" --output "$TMP/$folder.png" >/dev/null
  if [[ $MODE == write ]]; then
    "$MAKER" "$TMP/$folder.png" --size "$SIZE" --symbol "$symbol" \
      --source "plugins/$folder/thumbnail_data.cpp" --png "docs/$picture"
    continue
  fi
  "$RENDER" --plugin "$plugin" --thumbnail "$TMP/$folder-plugin.png" >/dev/null
  if ! "$MAKER" "$TMP/$folder.png" --size "$SIZE" --tolerance "$TOLERANCE" \
       --check "$TMP/$folder-plugin.png" --check "docs/$picture"; then
    prefix=""
    [[ $(cd "$BUILD_DIR" && pwd) == "$PWD/build" ]] || prefix="ZV_BUILD_DIR=$BUILD_DIR "
    echo "The thumbnail of $library is stale: its picture of the sample has changed." >&2
    echo "Regenerate it with:  ${prefix}bash scripts/update-thumbnail.sh" >&2
    echo "and commit plugins/$folder/thumbnail_data.cpp and docs/$picture." >&2
    status=1
  fi
done

if [[ $MODE == write ]]; then
  cmake --build "$BUILD_DIR" -j"${ZV_JOBS:-2}" --target ZarvoVeldra ZarvoAlpha zarvo-render
  for entry in "${PLUGINS[@]}"; do
    read -r library folder symbol picture extra <<<"$entry"
    "$RENDER" --plugin "$BUILD_DIR/$library.so" --thumbnail "$TMP/$folder-plugin.png" >/dev/null
    "$MAKER" "$TMP/$folder.png" --size "$SIZE" --check "$TMP/$folder-plugin.png"
  done
  echo "Wrote the thumbnails (plugins/*/thumbnail_data.cpp, docs/thumbnail*.png); commit them."
fi
exit $status
