#!/usr/bin/env bash
# Builds the benchmarks on the CPU device and runs them, each printing the ratios it stands for.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh bench
cmake --preset bench
cmake --build --preset bench -j "$(nproc)"
# Extra arguments go to the Google Benchmark programs (a --benchmark_filter, say).
echo "== dbuff_bench"
./build/bench/bench/dbuff_bench --benchmark_color=false "$@"
# The value-code operations take nanoseconds, so other load on the machine shows: the fastest of
# five repetitions counts.
echo "== value_bench"
./build/bench/bench/value_bench --benchmark_color=false --benchmark_repetitions=5 "$@"
# The OpenMP peer loops wait passively, so that their threads and the CPU device's do not spin
# against each other.
echo "== exact_sum_bench"
OMP_WAIT_POLICY="${OMP_WAIT_POLICY:-passive}" ./build/bench/bench/exact_sum_bench --benchmark_color=false "$@"
echo "== selfcheck_memory_bench"
./build/bench/bench/selfcheck_memory_bench
