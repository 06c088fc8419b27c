# Sourced by the build scripts: nvcc installed outside PATH (as CUDA installs by default, in
# /usr/local/cuda/bin) still builds the CUDA backend, through CUDACXX.
# shellcheck shell=bash
if ! command -v nvcc >/dev/null 2>&1 && [ -z "${CUDACXX:-}" ] && [ -x /usr/local/cuda/bin/nvcc ]; then
  export CUDACXX=/usr/local/cuda/bin/nvcc
fi
