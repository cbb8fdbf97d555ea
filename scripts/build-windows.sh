#!/usr/bin/env bash
# Builds the 64-bit Windows plug-ins ZarvoVeldra.dll and ZarvoAlpha.dll (and
# the Windows host and its end-to-end tests) with mingw-w64. GLEW is compiled statically from
# Debian's source package, fetched here and never committed.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
bash scripts/setup-windows.sh

OUT=${ZV_WIN_BUILD_DIR:-$ROOT/build-windows}
GLEW=$OUT/glew
CC=x86_64-w64-mingw32-gcc-posix

if [[ ! -f $GLEW/lib/libglew32.a ]]; then
  rm -rf "$GLEW/src" && mkdir -p "$GLEW/src" "$GLEW/lib" "$GLEW/include/GL"
  (cd "$GLEW/src" && apt-get source --download-only -qq glew >/dev/null 2>&1 ||
     { echo "could not fetch GLEW's Debian source package" >&2; exit 1; })
  tar -xf "$(ls "$GLEW"/src/glew_*.orig.tar.* | head -n1)" -C "$GLEW/src"
  SRC=$(find "$GLEW/src" -maxdepth 1 -type d -name 'glew-*' | head -n1)
  $CC -O2 -DGLEW_STATIC -DGLEW_NO_GLU -I"$SRC/include" -c "$SRC/src/glew.c" -o "$GLEW/glew.o"
  x86_64-w64-mingw32-ar rcs "$GLEW/lib/libglew32.a" "$GLEW/glew.o"
  cp "$SRC"/include/GL/*.h "$GLEW/include/GL/"
fi

cmake -S . -B "$OUT" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" \
      -DZV_GLEW_STATIC_ROOT="$GLEW" -DZV_BUILD_BENCH=OFF ${ZV_WIN_CMAKE_ARGS:-} >/dev/null
cmake --build "$OUT" -j"${ZV_JOBS:-2}" "$@"
echo "Built in $OUT"
