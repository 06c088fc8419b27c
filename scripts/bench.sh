#!/usr/bin/env bash
# Builds the benchmarks on the CPU device and runs them, each printing the ratios it stands for.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset bench >/dev/null
cmake --build --preset bench -j "$(nproc)"
for b in dbuff_bench value_bench selfcheck_memory_bench; do
  echo "== $b"
  ./build/bench/bench/$b --benchmark_color=false "$@" 2>/dev/null || ./build/bench/bench/$b
done
