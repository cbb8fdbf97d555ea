#!/usr/bin/env bash
# zarvo-measure on the real footage: the mean IoU over its sequences must
# hold the bound. Without the footage the test is skipped (exit 77).
#
#   people_test.sh TOOL PEOPLE_DIR MIN_IOU
set -euo pipefail
tool=$1 people=$2 bound=$3
if [[ ! -d $people ]]; then
  echo "skipped: no footage at $people"
  exit 77
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$tool" --quiet --csv "$scratch/scores.csv" "$people"
mean=$(awk -F, '$1 == "mean" {print $3}' "$scratch/scores.csv")
[[ -n $mean ]] || { echo "no mean row in the CSV" >&2; exit 1; }
if awk -v m="$mean" -v b="$bound" 'BEGIN {exit !(m >= b)}'; then
  echo "mean IoU $mean holds the bound $bound"
else
  echo "mean IoU $mean is below the bound $bound" >&2
  exit 1
fi
