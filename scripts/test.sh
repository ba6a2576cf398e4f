#!/usr/bin/env bash
# Builds Kestrune with its tests and runs every test (unit, component, end-to-end, fuzz replays),
# then the unit tests and fuzz replays again under the sanitizers, and the build with clang
# (scripts/check-builds.sh). Arguments go to the first CTest run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
ctest --test-dir build --output-on-failure --parallel "$(nproc)" --timeout 600 "$@"
bash scripts/check-builds.sh
