#!/usr/bin/env bash
# Configures and builds Kestrune into build/ (the program is build/kestrune).
# KESTRUNE_JOBS sets the number of parallel jobs (the machine's processors unless set).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/common.sh
jobs="$(kestrune_jobs)"
bash scripts/setup.sh
kestrune_configure build "${kestrune_generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --parallel "$jobs" "$@"
