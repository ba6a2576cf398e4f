#!/usr/bin/env bash
# Lists the tests of the last CTest run in build folder $1 (default build/) that were skipped,
# each with the reason it gave. CTest's own summary names them only as "(Skipped)".
set -euo pipefail
cd "$(dirname "$0")/.."
log="${1:-build}/Testing/Temporary/LastTest.log"
[ -f "$log" ] || exit 0
# GoogleTest writes "file:line: Skipped" and the reason on the lines after it, up to "[  SKIPPED ]".
awk '
  /^[0-9]+\/[0-9]+ Testing: / { name = $0; sub(/^[0-9]+\/[0-9]+ Testing: /, "", name); grab = 0; next }
  /: Skipped$/ { grab = 1; reason = ""; next }
  grab && /^\[  SKIPPED \]/ { print "  " name ": " (reason == "" ? "(no reason given)" : reason); grab = 0; next }
  grab { reason = (reason == "" ? $0 : reason " " $0) }
' "$log" | sort -u >"${log}.skipped"
if [ -s "${log}.skipped" ]; then
  echo "Skipped tests and why:"
  cat "${log}.skipped"
fi
