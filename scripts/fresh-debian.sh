#!/usr/bin/env bash
# A new user's first run, repeated by hand: a minimal Debian 12 root made with debootstrap, a clean
# clone of this repository's committed HEAD bind-mounted into it, and the README's two commands
# run there as root, timed, then the consumer snippet of docs/cmake.md against the installed package. Needs root, debootstrap and network access to the Debian mirror.
#
#   scripts/fresh-debian.sh WORK [--cuda DIR]
#
# WORK keeps the debootstrap result (reused by later runs) and one scratch root per run. With
# --cuda, DIR (a CUDA toolkit, e.g. /usr/local/cuda) is bind-mounted read-only at /usr/local/cuda
# in the root. Before the two commands, a user without root or sudo runs the main job and must get
# the list of missing packages.
set -euo pipefail

work="${1:?usage: fresh-debian.sh WORK [--cuda DIR]}"
cuda=""
if [ "${2:-}" = "--cuda" ]; then
  cuda="$(readlink -f "${3:?--cuda needs a directory}")"
fi
mirror="${DEBIAN_MIRROR:-http://deb.debian.org/debian}"
repo="$(cd "$(dirname "$0")/.." && pwd)"
mkdir -p "$work"
work="$(cd "$work" && pwd)"

base="$work/bookworm-minbase.tar"
if [ ! -f "$base" ]; then
  echo "fresh-debian: debootstrap --variant=minbase bookworm from $mirror"
  rm -rf "$work/base"
  debootstrap --variant=minbase bookworm "$work/base" "$mirror"
  tar -C "$work/base" -cf "$base" .
  rm -rf "$work/base"
fi

run="$work/run-$(date +%s)"
root="$run/root"
mkdir -p "$root"
tar -C "$root" -xf "$base"
cp /etc/resolv.conf "$root/etc/resolv.conf"
git clone -q --no-checkout "$repo" "$run/zudediv"
git -C "$run/zudediv" checkout -q "$(git -C "$repo" rev-parse HEAD)"

mounts=()
bind() {
  mkdir -p "$root$2"
  mount --bind "$1" "$root$2"
  mounts=("$root$2" "${mounts[@]}")
  if [ "${3:-}" = ro ]; then mount -o remount,bind,ro "$root$2"; fi
}
cleanup() {
  for m in "${mounts[@]}"; do umount "$m" || echo "fresh-debian: could not unmount $m" >&2; done
}
trap cleanup EXIT
bind /proc /proc
bind /dev /dev
bind /sys /sys
bind "$run/zudediv" /src
[ -z "$cuda" ] || bind "$cuda" /usr/local/cuda ro

in_root() {
  chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    TERM=dumb "$@"
}

echo "fresh-debian: a user without root or sudo runs the main job"
echo "newcomer:x:1000:1000::/home/newcomer:/bin/bash" >>"$root/etc/passwd"
echo "newcomer:x:1000:" >>"$root/etc/group"
mkdir -p "$root/home/newcomer"
cp -r "$run/zudediv" "$root/home/newcomer/zudediv"
chown -R 1000:1000 "$root/home/newcomer"
if newcomer="$(chroot --userspec=1000:1000 "$root" /usr/bin/env -i HOME=/home/newcomer PATH=/usr/bin:/bin \
  bash /home/newcomer/zudediv/scripts/main.sh 2>&1)"; then
  echo "fresh-debian: the main job passed for a user without root on a bare system" >&2
  exit 1
fi
printf '%s\n' "$newcomer"
grep -q "missing Debian packages: cmake g++ make" <<<"$newcomer"

timed() {
  local start end
  start="$(date +%s)"
  in_root bash -c "cd /src && $1"
  end="$(date +%s)"
  echo "fresh-debian: '$1' took $((end - start)) s"
}
timed "bash scripts/main.sh" | tee "$run/main.log"
timed "bash scripts/test.sh" | tee "$run/test.log"
# Then a program of one's own: the consumer snippet of docs/cmake.md against the installed package.
timed "cmake --install build/all --prefix /opt/zudediv >/dev/null && cmake -S examples/mixed -B /tmp/mixed \
  -DCMAKE_PREFIX_PATH=/opt/zudediv && cmake --build /tmp/mixed && /tmp/mixed/mixed-cpu && ls /tmp/mixed" |
  tee "$run/consumer.log"
echo "fresh-debian: toolkit ${cuda:-not mounted}; logs in $run"
grep -h "^fresh-debian: '\|^== backends built" "$run/main.log" "$run/test.log" "$run/consumer.log"
