#!/usr/bin/env bash
# Fetches the person-segmentation models again from their npm package and puts
# them here, each only if its SHA-256 is the pinned one. Nothing from the
# package is run: npm only downloads the tarball, and two files are taken out
# of it.
set -euo pipefail
cd "$(dirname "$0")"

PACKAGE=@mediapipe/selfie_segmentation
VERSION=0.1.1675465747
FILES=(selfie_segmentation_landscape.tflite selfie_segmentation.tflite)
SHA256S=(4aafe6223bb8dac6fac8ca8ed56852870a33051ef3f6238822d282a109962894
         8d13b7fae74af625c641226813616a2117bd6bca19eb3b75574621fc08557f27)

command -v npm >/dev/null || { echo "fetch.sh: npm is needed (Debian package npm)" >&2; exit 1; }
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT

(cd "$TMP" && npm pack --ignore-scripts --silent "$PACKAGE@$VERSION" >/dev/null) ||
  { echo "fetch.sh: npm pack $PACKAGE@$VERSION failed" >&2; exit 1; }
TARBALL=$(ls "$TMP"/*.tgz 2>/dev/null | head -n1)
[[ -n $TARBALL ]] || { echo "fetch.sh: npm pack left no tarball" >&2; exit 1; }

# Every file is checked before any is replaced.
for i in "${!FILES[@]}"; do
  FILE=${FILES[$i]}
  tar -xzf "$TARBALL" -C "$TMP" --no-same-owner --no-same-permissions "package/$FILE" ||
    { echo "fetch.sh: $FILE is not in the package" >&2; exit 1; }
  got=$(sha256sum "$TMP/package/$FILE" | cut -d' ' -f1)
  if [[ $got != "${SHA256S[$i]}" ]]; then
    echo "fetch.sh: $FILE from $PACKAGE@$VERSION has SHA-256 $got, expected ${SHA256S[$i]}; kept the old files" >&2
    exit 1
  fi
done
for i in "${!FILES[@]}"; do
  FILE=${FILES[$i]}
  chmod 644 "$TMP/package/$FILE"
  mv -f "$TMP/package/$FILE" "$FILE"
  echo "fetch.sh: $FILE ($(stat -c %s "$FILE") bytes) matches ${SHA256S[$i]}"
done
