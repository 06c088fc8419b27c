#!/usr/bin/env bash
# Builds everything this machine can build (the CUDA backend too when nvcc is present) and runs
# every test. CUDA test binaries report themselves skipped where no GPU answers.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset all >/dev/null
cmake --build --preset all -j "$(nproc)"
ctest --preset all -j "$(nproc)"
