#!/usr/bin/env bash
# Builds Kestrune and starts it on the built-in demo disc in a virtual drive.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh --target kestrune
exec build/kestrune --demo "$@"
