#!/usr/bin/env bash
# Builds the CPU-device backend and runs the driver and the self-check runner.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset cpu-device >/dev/null
cmake --build --preset cpu-device -j "$(nproc)"
./build/cpu-device/zudediv-host
cd build/cpu-device && ./zudediv-selfcheck-host "$@"
