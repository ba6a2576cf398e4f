#!/usr/bin/env bash
# Builds Kestrune with its tests and runs every test (unit, component, end-to-end, fuzz replays),
# then the extra builds of scripts/check-builds.sh: the unit tests and fuzz replays under the
# sanitizers, the program and unit tests with clang, and the Windows program and its tests under
# Wine. Installs what any of them needs first. Arguments go to the first CTest run.
# KESTRUNE_JOBS sets the number of parallel jobs of every build and CTest run.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/common.sh
jobs="$(kestrune_jobs)"
bash scripts/setup.sh --for-tests
bash scripts/build.sh
status=0
ctest --test-dir build --output-on-failure --parallel "$jobs" --timeout 600 "$@" || status=$?
bash scripts/skip-reasons.sh build
[ "$status" -eq 0 ] || exit "$status"
bash scripts/check-builds.sh
