#!/usr/bin/env bash
# zarvo-measure on the real footage at the defaults: the means over its
# sequences must hold the bounds (IoU at least MIN_IOU; stray matte and
# see-through, in percent, at most MAX_STRAY and MAX_SEE_THROUGH). Without
# the footage the test is skipped (exit 77).
#
#   people_test.sh TOOL PEOPLE_DIR MIN_IOU MAX_STRAY MAX_SEE_THROUGH
set -euo pipefail
tool=$1 people=$2 min_iou=$3 max_stray=$4 max_see=$5
if [[ ! -d $people ]]; then
  echo "skipped: no footage at $people"
  exit 77
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$tool" --quiet --csv "$scratch/scores.csv" "$people"
read -r iou stray see < <(awk -F, '$1 == "mean" {print $3, $6, $7}' "$scratch/scores.csv")
[[ -n ${see:-} ]] || { echo "no mean row in the CSV" >&2; exit 1; }
failed=0
check() {  # name value bound direction(ge|le)
  if awk -v v="$2" -v b="$3" -v d="$4" 'BEGIN {exit !(d == "ge" ? v >= b : v <= b)}'; then
    echo "mean $1 $2 holds the bound $3"
  else
    echo "mean $1 $2 is $([[ $4 == ge ]] && echo below || echo above) the bound $3" >&2
    failed=1
  fi
}
check IoU "$iou" "$min_iou" ge
check "stray %" "$stray" "$max_stray" le
check "see-through %" "$see" "$max_see" le
exit $failed
