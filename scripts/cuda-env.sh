# Sourced by the build scripts: nvcc installed outside PATH (as CUDA installs by default, in
# /usr/local/cuda/bin) is named by CUDACXX. The project's configure finds it there by itself; the
# scripts' own checks for a toolkit (.ci/run) need the name.
# shellcheck shell=bash
if ! command -v nvcc >/dev/null 2>&1 && [ -z "${CUDACXX:-}" ] && [ -x /usr/local/cuda/bin/nvcc ]; then
  export CUDACXX=/usr/local/cuda/bin/nvcc
fi
