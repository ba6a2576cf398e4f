#!/usr/bin/env bash
# Builds Kestrune with its tests and runs every test (unit, component, end-to-end, fuzz replays),
# then the extra builds of scripts/check-builds.sh: the unit tests and fuzz replays under the
# sanitizers, the program and unit tests with clang, and the Windows program and its tests under
# Wine. Installs what any of them needs first. Arguments go to the first CTest run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --for-tests
bash scripts/build.sh
ctest --test-dir build --output-on-failure --parallel "$(nproc)" --timeout 600 "$@"
bash scripts/check-builds.sh
