#!/usr/bin/env bash
# Sets the machine up, builds, and runs every test tier.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/check-layers.sh
bash scripts/build.sh
ctest --test-dir "${ZV_BUILD_DIR:-build}" -j"${ZV_JOBS:-2}" --output-on-failure
