#!/usr/bin/env bash
# Builds everything this machine can build (the CUDA backend too when nvcc is present) and runs
# every test. CUDA test binaries report themselves skipped where no GPU answers.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh test
# shellcheck source=scripts/cuda-env.sh
. scripts/cuda-env.sh
cmake --preset all
cmake --build --preset all -j "$(nproc)"
bash scripts/backends.sh build/all
ctest --preset all -j "$(nproc)"
