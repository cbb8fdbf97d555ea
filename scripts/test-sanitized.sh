#!/usr/bin/env bash
# Builds the tree with AddressSanitizer and UndefinedBehaviorSanitizer and runs
# the test suite against it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
BUILD_DIR=${ZV_ASAN_BUILD_DIR:-build-asan}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZV_SANITIZE=ON \
      -DZV_BUILD_BENCH=OFF -DZV_BUILD_TOOLS=ON >/dev/null
cmake --build "$BUILD_DIR" -j"${ZV_JOBS:-2}"
# intercept_tls_get_addr=0: the checker's own record of dynamically allocated
# TLS blocks (one here: the shader compiler's) guesses each block's extent from
# a header older C libraries wrote before it. When a block happens to start 16
# bytes into a page it takes garbage for the extent, and its tracer crashes at
# exit ("Tracer caught signal 11 ... LeakSanitizer has encountered a fatal
# error") in whichever process drew that address. This C library allocates
# those blocks on the heap and lists them from the thread's TLS, which the leak
# scan reads anyway, so without the record they are still reached and scanned.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}:intercept_tls_get_addr=0
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=suppressions=$PWD/tests/sanitizer/lsan.supp
# Mesa writes compiled shaders to its disk cache from a thread of its own,
# which it stops in an exit handler; the leak checker walking the threads at
# exit can crash on it mid-stop. The sanitizer run does not need the cache.
export MESA_SHADER_CACHE_DISABLE=true
# Without the cache every new instance compiles its programs again, seconds
# each here. The tests that only compare pictures, running the person network
# on many new instances, stay in the Release suite: they check pictures, not
# memory, and the code they run is run here by the other tests and the fuzzer.
# So do the crop models' comparisons with their float run (seconds of CPU
# reference each under the sanitizers; the layer tests run the same passes).
PICTURE_ONLY_TESTS=(
  'ZarvoAlpha\.(BeforeVeldraGivesVeldrasBuiltInPersonPictures|FindsThePersonOnThreeBackdrops|ThresholdSoftnessAndGrowShapeTheMatte|SmoothingSteadiesAStillEdgeAndFollowsAJump|EveryViewShowsTheSameMatte|ThresholdAndSoftnessLeaveThePersonOpaqueAndTheBackgroundClear|DropsASmallFigureApartFromThePerson)'
  'PersonMaskSource\.(FindsTheFigureOnAnyBackdrop|LooksLikeTheMattedClipUnderAlpha|SamePicturesAsTheLinuxBuild|DropsASmallFigureApartFromThePerson)'
  'RenderTool\.AlphaThenVeldraRendersWhatVeldrasPersonSourceRenders'
  'MeasureTool\.ScoresWhatTheRenderToolRenders'
  'Debris\.OnlyLiquidsDripFromAStillFigure'
  'PooledHost\.(FramesAreThePlainHostsWithTimeHeldAtZero|AReusedInstanceAtAnotherSizeIsAResizedOne|SixteenLiveInstancesEachRenderAsALoneOne)'
  'Pictures/(PoseNetwork|SquarePersonNetwork)\.GpuMatchesTheFloatReference/.*'
  'PoseNetworkOnFootage\..*'
)
PICTURE_ONLY="^($(IFS='|'; echo "${PICTURE_ONLY_TESTS[*]}"))\$"
# The live window's tests (label live) run zarvo-live on GLX under Xvfb; there
# the leak checker reports blocks whose only frame is an address it cannot put
# in any library (no symbol to suppress), even for a stand-in plug-in. They check
# pictures and exit codes and stay in the Release suite; what the window
# shares with the render tool runs here through the render tool's tests, and
# its script and camera readers through theirs (label live_lib).
ctest --test-dir "$BUILD_DIR" -j"${ZV_JOBS:-2}" --output-on-failure -LE 'nosan|^live$' \
      -E "$PICTURE_ONLY"
