#!/usr/bin/env bash
# Builds the 64-bit Windows plug-ins and their Windows test programs with
# mingw-w64, checks what each DLL exports and imports, then runs the tests as
# Windows processes under wine on a virtual X server, where Mesa gives the
# WGL host a real OpenGL 4.1 core context:
#   zv_win_unit_tests  the platform layer's Windows side (perf log paths)
#   zv_e2e_tests       the headless host driving ZarvoVeldra.dll and
#                      ZarvoAlpha.dll through plugMain
#
# Environment: ZV_WIN_BUILD_DIR (default build-windows), ZV_WIN_E2E_FILTER
# (a gtest filter for the end-to-end run, default every test), and whatever
# scripts/build-windows.sh reads. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
export ZV_WIN_BUILD_DIR=${ZV_WIN_BUILD_DIR:-$ROOT/build-windows}
OUT=$ZV_WIN_BUILD_DIR
DLLS=("$OUT/ZarvoVeldra.dll" "$OUT/ZarvoAlpha.dll")

step() { printf '\n==> %s  (%d s so far)\n' "$*" "$SECONDS"; }
fail() { printf 'FAILED: %s\n' "$*" >&2; exit 1; }

step "Build (mingw-w64)"
# Tools and tests on even when the folder was configured without them before.
ZV_WIN_CMAKE_ARGS="${ZV_WIN_CMAKE_ARGS:-} -DZV_BUILD_TOOLS=ON -DZV_BUILD_TESTS=ON" \
  bash scripts/build-windows.sh --target ZarvoVeldra ZarvoAlpha zv_e2e_tests zv_win_unit_tests

for DLL in "${DLLS[@]}"; do
  name=${DLL##*/}
  step "Exports and imports of $DLL"
  DUMP=$(x86_64-w64-mingw32-objdump -p "$DLL")
  grep -q 'file format pei-x86-64' <<<"$DUMP" || fail "$name is not a 64-bit PE image"
  # The name table lists one "[index] name" line per exported name.
  EXPORTS=$(awk '/\[Ordinal\/Name Pointer\] Table/ {on = 1; next}
                 on && /^[[:space:]]*\[ *[0-9]+\]/ {print $NF; next}
                 on {on = 0}' <<<"$DUMP" | sort | tr '\n' ' ')
  echo "exports: $EXPORTS"
  [[ $EXPORTS == "SetLogCallback plugMain " ]] ||
    fail "$name must export exactly plugMain and SetLogCallback"
  IMPORTS=$(awk '/DLL Name:/ {print $3}' <<<"$DUMP" | sort -f | tr '\n' ' ')
  echo "imports: $IMPORTS"
  grep -qiw 'OPENGL32.dll' <<<"$IMPORTS" || fail "$name does not import OPENGL32"
  # Windows' own libraries only: no compiler runtime, no GLEW, no pthread DLL.
  for dll in $IMPORTS; do
    case ${dll,,} in
      kernel32.dll | msvcrt.dll | opengl32.dll | user32.dll | gdi32.dll | advapi32.dll | \
        ucrtbase.dll | api-ms-win-*.dll) ;;
      *) fail "$name imports $dll, which is not part of Windows" ;;
    esac
  done
done

step "Tests under wine"
LOGS=$OUT/test-logs
mkdir -p "$LOGS" "$OUT/wine-home"
rm -f "$LOGS"/*.log "$LOGS"/*.rc
# Everything wine keeps lives in the build folder; HOME too, so the prefix's
# Documents folder is its own and not linked to the user's.
export WINEPREFIX=$OUT/wine WINEDEBUG=-all HOME=$OUT/wine-home
# No Mono or Gecko installer prompts while a fresh prefix is created.
export WINEDLLOVERRIDES="mscoree=;mshtml="
# A UTF-8 locale: wine then uses the Western ANSI code page, which the tests of
# non-ASCII folder names rely on.
export LC_ALL=C.UTF-8
# The plug-ins as wine names them (drive Z: is the Unix root); the paths built
# into the tests are Unix ones, which a Windows process cannot load.
winpath() { printf 'Z:%s' "${1//\//\\}"; }
export ZV_PLUGIN_PATH=$(winpath "${DLLS[0]}")
export ZV_ALPHA_PLUGIN_PATH=$(winpath "${DLLS[1]}")
export ZV_WIN_E2E_FILTER=${ZV_WIN_E2E_FILTER:-*}
export OUT LOGS

# One X server for all runs; wineserver -w keeps it up until wine has finished.
set +e
xvfb-run -a -s "-screen 0 640x480x24" bash -c '
  run() {  # name, time limit in seconds, arguments
    local name=$1 limit=$2; shift 2
    timeout -k 10 "$limit" wine "$OUT/tests/$name.exe" "$@" 2>&1 | tr -d "\r" |
      tee "$LOGS/$name.log"
    local rc=${PIPESTATUS[0]}
    echo "$rc" >"$LOGS/$name.rc"
    if ((rc == 124 || rc == 137)); then wineserver -k; fi  # timed out: stop what is left
  }
  [[ -f $WINEPREFIX/system.reg ]] || wineboot -i >/dev/null 2>&1
  run zv_win_unit_tests 120
  run zv_e2e_tests 1200 --gtest_filter="$ZV_WIN_E2E_FILTER"
  wineserver -w
'
XVFB_RC=$?
set -e

step "Summary"
status=0
for name in zv_win_unit_tests zv_e2e_tests; do
  log=$LOGS/$name.log
  rc=$(cat "$LOGS/$name.rc" 2>/dev/null || echo "none")
  # gtest's closing lines: "[  PASSED  ] 7 tests." and the failed/skipped counts.
  counts=$(grep -E '^\[ *(PASSED|FAILED|SKIPPED) *\] [0-9]+ tests?' "$log" 2>/dev/null |
           sed -E 's/^\[ *([A-Z]+) *\] ([0-9]+) tests?.*/\2 \1/' | tr '\n' ' ')
  printf '%-18s exit %-5s %s\n' "$name" "$rc" "${counts:-no gtest summary}"
  # The failed tests as gtest lists them at the end (the lines without a time).
  grep -E '^\[  FAILED  \] [^0-9]' "$log" 2>/dev/null | grep -Ev ' \([0-9]+ ms\)$' |
    sed 's/^/    /' || true
  [[ $rc == 0 ]] || status=1
done
# A skipped Windows test means a path was not exercised here: count it as a failure.
if grep -q '^\[  SKIPPED \]' "$LOGS/zv_win_unit_tests.log" 2>/dev/null; then
  echo "zv_win_unit_tests skipped tests under wine" >&2
  status=1
fi
if [[ $XVFB_RC != 0 && $status == 0 ]]; then
  echo "xvfb-run exited with $XVFB_RC" >&2
  status=1
fi
((status == 0)) && echo "Windows tests passed ($SECONDS s)" || echo "Windows tests FAILED" >&2
exit $status
