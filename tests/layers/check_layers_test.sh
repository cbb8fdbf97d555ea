#!/usr/bin/env bash
# The layering check on small planted trees: each case is a file, the include
# it makes, and whether the check must pass. A failing case must name the file
# and line.
set -uo pipefail
check=${1:?usage: check_layers_test.sh path/to/check-layers.sh}

# file | include | expect
CASES='
gl/quad.h|platform/platform.h|pass
ffglkit/plugin.h|gl/shader_program.h|pass
fields/mask.cpp|ffglkit/ffgl_abi.h|pass
framework/fxbase.h|fields/analysis_fields.h|pass
plugins/veldra/info.cpp|effects/kova.h|pass
plugins/veldra/info.cpp|plugins/plugin_definition.h|pass
plugins/exports.cpp|ffglkit/dispatch.h|pass
plugins/exports.cpp|effects/kova.h|fail
plugins/veldra/info.cpp|plugins/alpha/info.h|fail
plugins/alpha/info.cpp|plugins/veldra/info.h|fail
effects/alpha.cpp|net/person_matte.h|pass
effects/alpha.cpp|debris/stage.h|fail
tools/render/main.cpp|ffhost/plugin.h|pass
fields/analysis_fields.h|framework/fxbase.h|fail
ffglkit/plugin.h|framework/time_source.h|fail
debris/stage.h|fields/analysis_fields.h|fail
fields/mask.cpp|ffglkit/plugin.h|fail
gl/quad.h|ffglkit/param.h|fail
platform/platform.h|gl/gl.h|fail
effects/kova.cpp|gl/gl.h|fail
tools/render/main.cpp|ffglkit/ffgl_abi.h|fail
tools/ffhost/plugin.cpp|effects/kova.h|fail
'

failures=0
while IFS='|' read -r file include expect; do
  [[ -n $file ]] || continue
  tree=$(mktemp -d)
  mkdir -p "$tree/$(dirname "$file")" "$tree/tools/ffhost"
  touch "$tree/tools/ffhost/plugin.h"
  printf '#pragma once\n#include "%s"\n' "$include" >"$tree/$file"
  out=$(bash "$check" "$tree" 2>&1); rc=$?
  if [[ $expect == pass && $rc -ne 0 ]]; then
    echo "FAIL: $file -> $include should pass: $out"; failures=$((failures + 1))
  elif [[ $expect == fail && ( $rc -eq 0 || $out != *"$file:2: includes \"$include\""* ) ]]; then
    echo "FAIL: $file -> $include should fail naming $file:2: $out"; failures=$((failures + 1))
  fi
  rm -rf "$tree"
done <<<"$CASES"
((failures == 0)) && echo "check-layers cases: all as expected"
exit $((failures > 0))
