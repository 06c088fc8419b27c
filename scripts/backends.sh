#!/usr/bin/env bash
# Prints one line naming the backends a configured build tree builds: backends.sh BUILD_DIR.
set -euo pipefail
backends="$(sed -n 's/^ZUDEDIV_BACKENDS:INTERNAL=//p' "$1/CMakeCache.txt")"
echo "== backends built: ${backends:-unknown (not configured)}"
