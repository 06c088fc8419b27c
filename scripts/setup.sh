#!/usr/bin/env bash
# Installs the Debian packages zudediv builds, tests and benchmarks with, when any is missing.
set -euo pipefail
packages=(cmake g++ make libgtest-dev libbenchmark-dev python3 python3-numpy python3-matplotlib
          libglm-dev libeigen3-dev libboost-context-dev clang-14 libclang-rt-14-dev clang-tidy-14 clang-format-14 cppcheck)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
