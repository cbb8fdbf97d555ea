#!/usr/bin/env bash
# The release archives as a user gets them: scripts/package.sh --no-build packs
# the binaries the suite has already built, then each archive is unpacked and
# both plug-ins loaded from the unpacked folder through plugMain by the
# end-to-end tests (Linux natively, the DLLs under wine), and what each binary
# links against is checked.
#
#   package_test.sh <linux build dir> <version>
set -euo pipefail
BUILD_DIR=$(cd "$1" && pwd)
VERSION=$2
cd "$(dirname "$0")/../.."
ROOT=$PWD
export ZV_WIN_BUILD_DIR=${ZV_WIN_BUILD_DIR:-$ROOT/build-windows}
WIN_OUT=$ZV_WIN_BUILD_DIR
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
fail() { printf 'FAILED: %s\n' "$*" >&2; exit 1; }
step() { printf '==> %s  (%d s)\n' "$*" "$SECONDS"; }

PLUGINS=(ZarvoVeldra ZarvoAlpha)

step "Windows DLLs and host (incremental: CI's Windows run reuses them)"
ZV_WIN_CMAKE_ARGS="${ZV_WIN_CMAKE_ARGS:-} -DZV_BUILD_TOOLS=ON -DZV_BUILD_TESTS=ON" \
  bash scripts/build-windows.sh --target "${PLUGINS[@]}" zv_e2e_tests >/dev/null

step "Package without building"
ZV_BUILD_DIR=$BUILD_DIR ZV_DIST_DIR=$WORK/dist bash scripts/package.sh --no-build >/dev/null
WIN=ZarvoVeldra-$VERSION-windows-x64
LINUX=ZarvoVeldra-$VERSION-linux-x86_64
listing=$(cd "$WORK/dist" && ls | LC_ALL=C sort | tr '\n' ' ')
[[ $listing == "SHA256SUMS $LINUX.tar.gz $WIN.zip " ]] || fail "dist/ holds: $listing"
(cd "$WORK/dist" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match"

step "Unpack"
mkdir -p "$WORK/win" "$WORK/linux"
unzip -q "$WORK/dist/$WIN.zip" -d "$WORK/win"
tar -xzf "$WORK/dist/$LINUX.tar.gz" -C "$WORK/linux"
for pair in "win/$WIN dll" "linux/$LINUX so"; do
  read -r dir ext <<<"$pair"
  want=$(printf '%s\n' CHANGELOG.md INSTALL.txt LICENSE-pose-landmark.txt LICENSE-selfie-segmentation.txt \
           LICENSE.txt NOTICE-pose-landmark.txt NOTICE-selfie-segmentation.txt "${PLUGINS[@]/%/.$ext}" |
         LC_ALL=C sort | tr '\n' ' ')
  got=$(cd "$WORK/$dir" && ls | LC_ALL=C sort | tr '\n' ' ')
  [[ $got == "$want" ]] || fail "$dir holds: $got (expected: $want)"
  grep -q "Zarvo Veldra $VERSION" "$WORK/$dir/INSTALL.txt" || fail "$dir/INSTALL.txt lacks the version"
  grep -Eq "^## ${VERSION//./\\.}"$'\r?$' "$WORK/$dir/CHANGELOG.md" ||
    fail "$dir/CHANGELOG.md has no $VERSION entry"
  grep -q "The Zarvo Veldra developers" "$WORK/$dir/LICENSE.txt" || fail "$dir/LICENSE.txt"
  # The bundled model's Apache-2.0 terms travel with it.
  grep -q "Apache License" "$WORK/$dir/LICENSE-selfie-segmentation.txt" ||
    fail "$dir/LICENSE-selfie-segmentation.txt is not the Apache-2.0 text"
  grep -q "The MediaPipe Authors" "$WORK/$dir/NOTICE-selfie-segmentation.txt" ||
    fail "$dir/NOTICE-selfie-segmentation.txt lacks the attribution"
  grep -q "Apache License" "$WORK/$dir/LICENSE-pose-landmark.txt" ||
    fail "$dir/LICENSE-pose-landmark.txt is not the Apache-2.0 text"
  grep -q "The MediaPipe Authors" "$WORK/$dir/NOTICE-pose-landmark.txt" ||
    fail "$dir/NOTICE-pose-landmark.txt lacks the attribution"
done
for t in INSTALL.txt NOTICE-selfie-segmentation.txt NOTICE-pose-landmark.txt; do
  grep -q $'\r$' "$WORK/win/$WIN/$t" || fail "the Windows texts should have CRLF line ends ($t)"
done
for plugin in "${PLUGINS[@]}"; do
  cmp -s "$WORK/linux/$LINUX/$plugin.so" "$BUILD_DIR/$plugin.so" || fail "$plugin.so is not the build's"
done

step "What each binary links against"
for plugin in "${PLUGINS[@]}"; do
  DUMP=$(x86_64-w64-mingw32-objdump -p "$WORK/win/$WIN/$plugin.dll")
  IMPORTS=$(awk '/DLL Name:/ {print $3}' <<<"$DUMP" | sort -f | tr '\n' ' ')
  echo "$plugin.dll imports: $IMPORTS"
  [[ -n $IMPORTS ]] || fail "no imports read from $plugin.dll"
  for dll in $IMPORTS; do
    case ${dll,,} in
      kernel32.dll | msvcrt.dll | opengl32.dll | user32.dll | gdi32.dll | advapi32.dll | \
        shell32.dll | ucrtbase.dll | api-ms-win-*.dll) ;;
      *) fail "$plugin.dll imports $dll, which is not part of Windows" ;;
    esac
  done
  SO=$WORK/linux/$LINUX/$plugin.so
  NEEDED=$(readelf -d "$SO" | awk '/\(NEEDED\)/ {gsub(/[][]/, "", $5); print $5}' | tr '\n' ' ')
  echo "$plugin.so needs: $NEEDED"
  [[ -n $NEEDED ]] || fail "no needed libraries read from $plugin.so"
  for lib in $NEEDED; do
    case $lib in
      libGLEW.so.* | libEGL.so.* | libGL.so.* | libGLX.so.* | libOpenGL.so.* | libstdc++.so.* | \
        libm.so.* | libgcc_s.so.* | libc.so.* | libdl.so.* | ld-linux-x86-64.so.*) ;;
      *) fail "$plugin.so needs $lib, which a user's system does not have as such" ;;
    esac
  done
  if readelf -d "$SO" | grep -Eq '\((RPATH|RUNPATH)\)'; then
    fail "$plugin.so carries a search path into the build machine"
  fi
done

# A few quick tests of each plug-in: identity, presentation and rendered frames
# (Zarvo Alpha's run its built-in network).
FILTER='Identity.*:ExtendedInfo.*:Thumbnail.*:Groups.*:ValueText.*:Frames.DrawsOnlyInsideTheHostViewport'
FILTER+=':ZarvoAlpha.TellsHostsWhatItIs:ZarvoAlpha.FindsThePersonOnThreeBackdrops'

step "Load the unpacked .so files"
ZV_PLUGIN_PATH=$WORK/linux/$LINUX/ZarvoVeldra.so ZV_ALPHA_PLUGIN_PATH=$WORK/linux/$LINUX/ZarvoAlpha.so \
  "$BUILD_DIR/tests/zv_e2e_tests" --gtest_filter="$FILTER" --gtest_brief=1 ||
  fail "the unpacked .so files did not pass"

step "Load the unpacked DLLs under wine"
mkdir -p "$WIN_OUT/wine-home"
export WINEPREFIX=$WIN_OUT/wine WINEDEBUG=-all HOME=$WIN_OUT/wine-home
export WINEDLLOVERRIDES="mscoree=;mshtml=" LC_ALL=C.UTF-8
winpath() { printf 'Z:%s' "${1//\//\\}"; }
ZV_PLUGIN_PATH=$(winpath "$WORK/win/$WIN/ZarvoVeldra.dll")
ZV_ALPHA_PLUGIN_PATH=$(winpath "$WORK/win/$WIN/ZarvoAlpha.dll")
export ZV_PLUGIN_PATH ZV_ALPHA_PLUGIN_PATH FILTER WIN_OUT WORK
xvfb-run -a -s "-screen 0 640x480x24" bash -c '
  [[ -f $WINEPREFIX/system.reg ]] || wineboot -i >/dev/null 2>&1
  timeout -k 10 600 wine "$WIN_OUT/tests/zv_e2e_tests.exe" --gtest_filter="$FILTER" \
    --gtest_brief=1 2>&1 | tr -d "\r" | tee "$WORK/wine.log"
  echo "${PIPESTATUS[0]}" >"$WORK/wine.rc"
  wineserver -w
' || true
[[ $(cat "$WORK/wine.rc" 2>/dev/null) == 0 ]] || fail "the unpacked DLLs did not pass under wine"
grep -Eq '^\[  PASSED  \] [1-9][0-9]* tests?' "$WORK/wine.log" || fail "no tests ran under wine"
step "Archives unpack and load"
