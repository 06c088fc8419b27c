#!/usr/bin/env bash
# Users' kernels on the CPU device against OpenMP loops of the same work (bench/kernels_bench.cu),
# on 1 core, 2 cores and all cores of those the script may run on (its affinity mask: under
# `taskset -c 2-14` that is CPU 2, CPUs 2-3 and CPUs 2-14; taskset: the CPU device and OpenMP both
# size themselves from the affinity mask), each run printing its ratios and the machine's load
# average.
# Environment: ZUDEDIV_BENCH_REPETITIONS (default 1) repetitions of each benchmark, whose median
# counts; ZUDEDIV_KERNELS_BENCH, a kernels_bench binary to run instead of building one. Extra
# arguments go to the benchmark program (a --benchmark_filter, say).
set -euo pipefail
cd "$(dirname "$0")/.."
bin="${ZUDEDIV_KERNELS_BENCH:-}"
if [ -z "${bin}" ]; then
  bash scripts/setup.sh bench
  cmake --preset bench
  cmake --build --preset bench -j "$(nproc)" --target kernels_bench
  bin=./build/bench/bench/kernels_bench
fi
if [ ! -x "${bin}" ]; then
  echo "kernels_bench not built (it needs OpenMP for the host compiler)"
  exit 0
fi
repetitions="${ZUDEDIV_BENCH_REPETITIONS:-1}"
# The CPUs of the affinity mask, in order ("0-3,8" is 0 1 2 3 8).
cpus=()
IFS=, read -r -a ranges <<<"$(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status)"
for range in "${ranges[@]}"; do
  for ((c = ${range%-*}; c <= ${range#*-}; ++c)); do cpus+=("$c"); done
done
all=$(IFS=,; echo "${cpus[*]}")
two="${cpus[0]}"
if [ "${#cpus[@]}" -gt 1 ]; then two="${cpus[0]},${cpus[1]}"; fi
# The OpenMP loops wait passively, so that their threads and the CPU device's do not spin against
# each other.
export OMP_WAIT_POLICY="${OMP_WAIT_POLICY:-passive}"
for cores in "${cpus[0]}" "${two}" "${all}"; do
  echo "== kernels_bench on CPUs ${cores}"
  taskset -c "${cores}" "${bin}" --benchmark_color=false --benchmark_repetitions="${repetitions}" "$@"
done
