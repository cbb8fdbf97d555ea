#!/usr/bin/env bash
# Sets the machine up, builds the plug-ins, the render tool and the live window
# (zarvo-live), and renders the bundled sample figure through the effect into a
# video and a contact sheet, then the sample's opaque variant (no matte) with
# the built-in person finder, alone and as the chain Zarvo Alpha -> Zarvo
# Veldra, and Alpha's three views.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
BUILD_DIR=${ZV_BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD_DIR" -j"${ZV_JOBS:-2}" --target ZarvoVeldra ZarvoAlpha zarvo-render zarvo-live
OUT=${ZV_DEMO_OUT:-out}
mkdir -p "$OUT"
"$BUILD_DIR/tools/render/zarvo-render" --sample --output "$OUT/veldra.mp4" \
  --sheet "Angle=0:315:8" --sheet-output "$OUT/angle-sheet.png"
# A clip with no matte: the network finds the person, and the effect's output
# is laid over the clip itself.
"$BUILD_DIR/tools/render/zarvo-render" --sample opaque --set "Mask_Source=Person (built-in)" \
  --backdrop input --output "$OUT/veldra-person.mp4"
# The same through the second plug-in, as a host chains them: Alpha writes the
# person matte into alpha, Veldra reads it with its default mask source.
"$BUILD_DIR/tools/render/zarvo-render" --sample opaque --plugin "$BUILD_DIR/ZarvoAlpha.so" \
  --plugin "$BUILD_DIR/ZarvoVeldra.so" --output "$OUT/alpha-veldra.mp4"
"$BUILD_DIR/tools/render/zarvo-render" --sample opaque --plugin "$BUILD_DIR/ZarvoAlpha.so" -n 30 \
  --sheet View --sheet-size 320x180 --sheet-output "$OUT/alpha-views.png"
echo "Video: $OUT/veldra.mp4   Contact sheet: $OUT/angle-sheet.png"
echo "Without a matte (Person (built-in)): $OUT/veldra-person.mp4"
echo "Zarvo Alpha then Zarvo Veldra: $OUT/alpha-veldra.mp4   Alpha's views: $OUT/alpha-views.png"
echo "Live, in a window: $BUILD_DIR/tools/live/zarvo-live"
