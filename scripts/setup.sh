#!/usr/bin/env bash
# Installs the Debian packages a job needs, when any is missing. Each profile adds to the one before:
#   setup.sh main    a C++ compiler, CMake, make and Boost.Context (the CPU device's fibers):
#                    what the main job builds with
#   setup.sh bench   Google Benchmark and the peers it measures against (oneTBB, GLM, Eigen),
#                    and valgrind for the value code's instruction counts (bench.sh only)
#   setup.sh test    GoogleTest, and Python with numpy and matplotlib for the tools' tests
#   setup.sh ci      what .ci/run uses besides: clang with its sanitizer and fuzzer runtimes,
#                    clang-tidy, clang-format, cppcheck, shellcheck, Doxygen, git, OpenMPI
#                    for the MPI example, pkg-config for its consumer, and python3-venv for
#                    the cuobjdump that checks the GPU images (PyPI's nvidia-cuda-cuobjdump)
# Run as root, or as a user with sudo; anyone else gets the list of what is missing. Another apt or
# dpkg at work (unattended upgrades on a fresh VM) is waited for, up to ZUDEDIV_APT_LOCK_WAIT
# seconds (default 600).
set -euo pipefail

profile="${1:-test}"
packages=(cmake g++ make libboost-context-dev)
case "$profile" in
  main) ;;
  bench | test | ci)
    packages+=(libbenchmark-dev libtbb-dev libglm-dev libeigen3-dev)
    if [ "$profile" = bench ]; then
      packages+=(valgrind)
    fi
    if [ "$profile" != bench ]; then
      packages+=(libgtest-dev python3 python3-numpy python3-matplotlib)
    fi
    if [ "$profile" = ci ]; then
      packages+=(clang libclang-rt-dev clang-tidy-14 clang-format-14 cppcheck shellcheck doxygen git openmpi-bin
                 libopenmpi-dev pkgconf python3-venv)
    fi
    ;;
  *)
    echo "setup: unknown profile '$profile' (main, bench, test or ci)" >&2
    exit 2
    ;;
esac

if ! command -v dpkg-query >/dev/null 2>&1 || ! command -v apt-get >/dev/null 2>&1; then
  echo "setup: not a Debian system; make sure these (Debian's names) are installed: ${packages[*]}"
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: the ${#packages[@]} packages of profile '$profile' are installed"
  exit 0
fi

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "setup: missing Debian packages: ${missing[*]}"
    echo "setup: install them as root (apt-get install --no-install-recommends ${missing[*]}) and run this again"
    exit 1
  fi
  as_root=(sudo)
fi

# apt waits for the dpkg and list locks itself when given a timeout (and names the holder while it
# waits); this line comes first, where fuser (psmisc) can tell that the lock is held.
lock_wait="${ZUDEDIV_APT_LOCK_WAIT:-600}"
lock=(-o "DPkg::Lock::Timeout=${lock_wait}")
say_if_locked() {
  if command -v fuser >/dev/null 2>&1 && "${as_root[@]}" fuser "$@" >/dev/null 2>&1; then
    echo "setup: another apt or dpkg holds the package lock; waiting for it (up to ${lock_wait} s)"
  fi
}
say_if_locked /var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock
echo "setup: updating the package lists"
"${as_root[@]}" apt-get update -q "${lock[@]}"
total="$(apt-get install -s --no-install-recommends "${missing[@]}" | grep -c '^Inst ' || true)"
echo "setup: installing ${#missing[@]} packages, ${total} with what they need: ${missing[*]}"
# The download and disk sizes, then one line per package downloaded and per package set up,
# numbered, instead of apt's three per package; errors reach the terminal unfiltered.
say_if_locked /var/lib/dpkg/lock-frontend /var/lib/dpkg/lock
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -q --no-install-recommends \
  -o Dpkg::Use-Pty=0 "${lock[@]}" "${missing[@]}" |
  {
    set_up=0
    while IFS= read -r line; do
      case "$line" in
        "Need to get "* | "After this operation"*) echo "setup: $line" ;;
        Get:*) echo "setup: downloading $line" ;;
        "Setting up "*)
          set_up=$((set_up + 1))
          echo "setup: [$set_up/$total] $line"
          ;;
      esac
    done
  }
echo "setup: done"
