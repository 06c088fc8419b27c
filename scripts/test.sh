#!/usr/bin/env bash
# Builds everything this machine can build (the CUDA backend too when nvcc is present) and runs
# every test. CUDA test binaries report themselves skipped where no GPU answers.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# nvcc installed outside PATH (as CUDA installs by default) still builds the CUDA backend.
if ! command -v nvcc >/dev/null 2>&1 && [ -z "${CUDACXX:-}" ] && [ -x /usr/local/cuda/bin/nvcc ]; then
  export CUDACXX=/usr/local/cuda/bin/nvcc
fi
cmake --preset all >/dev/null
cmake --build --preset all -j "$(nproc)"
ctest --preset all -j "$(nproc)"
