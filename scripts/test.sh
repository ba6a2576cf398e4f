#!/usr/bin/env bash
# Builds Kestrune with its tests and runs every test (unit, component, end-to-end, fuzz replays).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
ctest --test-dir build --output-on-failure --parallel "$(nproc)" --timeout 600 "$@"
