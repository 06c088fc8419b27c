#!/usr/bin/env bash
# The main job: builds the CPU-device backend with the driver and the self-check runner, nothing
# else, and runs both. Arguments name self-checks to run alone (e.g. test_dprg32).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh main
cmake --preset main
cmake --build --preset main -j "$(nproc)"
bash scripts/backends.sh build/cpu-device
./build/cpu-device/zudediv-host
cd build/cpu-device && ./zudediv-selfcheck-host "$@"
