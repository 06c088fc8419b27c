#!/usr/bin/env bash
# Builds the benchmarks on the CPU device and runs them, each printing its table against the
# fastest peer (named on each line) and the machine's load: the device-buffer operations and the
# exact sums on 1 core, 2 cores and all cores (taskset; the CPU device, oneTBB and OpenMP all size
# themselves from the affinity mask), the value code's times and its instruction counts
# (callgrind), the self-check's peak memory, and users' kernels (scripts/bench-kernels.sh).
# Environment: ZUDEDIV_BENCH_REPETITIONS (default 5) repetitions of each benchmark, whose median
# counts. Extra arguments go to the Google Benchmark programs (a --benchmark_filter, say).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh bench
cmake --preset bench
cmake --build --preset bench -j "$(nproc)"
repetitions="${ZUDEDIV_BENCH_REPETITIONS:-5}"
bin=./build/bench/bench
last=$(($(nproc) - 1))
# The machine may be shared: each table is printed with the load averages before and after its
# run (the programs print them too), so that a figure can be read against what else was running.
load() { cut -d' ' -f1-3 /proc/loadavg; }
# The OpenMP peer loops wait passively, so that their threads and the CPU device's do not spin
# against each other.
export OMP_WAIT_POLICY="${OMP_WAIT_POLICY:-passive}"
for cores in "0" "0-1" "0-${last}"; do
  echo "== dbuff_bench on CPUs ${cores} (load $(load))"
  taskset -c "${cores}" "${bin}/dbuff_bench" --benchmark_color=false --benchmark_repetitions="${repetitions}" \
    --benchmark_min_time=0.2 "$@"
  if [ -x "${bin}/exact_sum_bench" ]; then
    echo "== exact_sum_bench on CPUs ${cores} (load $(load))"
    taskset -c "${cores}" "${bin}/exact_sum_bench" --benchmark_color=false \
      --benchmark_repetitions="${repetitions}" "$@"
  fi
done
# The value-code operations take nanoseconds, so other load on the machine shows in their times;
# the instruction counts below do not depend on it.
echo "== value_bench"
"${bin}/value_bench" --benchmark_color=false --benchmark_repetitions="${repetitions}" "$@"
echo "== value_instructions"
if command -v valgrind >/dev/null 2>&1; then
  programs=("${bin}/value_instructions")
  [ -x "${bin}/value_instructions_haswell" ] && programs+=("${bin}/value_instructions_haswell")
  /usr/bin/python3 bench/value_instructions.py "${programs[@]}"
else
  echo "valgrind not installed: instruction counts skipped"
fi
echo "== selfcheck_memory_bench"
"${bin}/selfcheck_memory_bench"
echo "== kernels_bench (users' kernels against OpenMP loops, 1 core, 2 cores, all cores)"
ZUDEDIV_KERNELS_BENCH="${bin}/kernels_bench" bash scripts/bench-kernels.sh "$@"
