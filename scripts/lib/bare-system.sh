# shellcheck shell=bash
# Minimal Debian systems made with debootstrap, for the scripts that check the project on them
# (scripts/check-bare-systems, scripts/check-cross). Sourced, not run.
#
# The caller keeps the system in use in `root` and, while a check runs in it, that check's process
# group in `check`; bare_clean_up, which the caller's traps run on every way out, ends what still
# runs inside, undoes the mounts and removes the system. Needs root: debootstrap, chroot, mount.

root=""
check=""

# The mirror of the Debian archive behind this machine's own release: apt knows it already, and
# nothing else is reached.
bare_mirror() {
  local host_release mirror
  host_release="$(. /etc/os-release && echo "$VERSION_CODENAME")"
  mirror="$(apt-get indextargets --format '$(RELEASE) $(COMPONENT) $(REPO_URI)' |
    awk -v release="$host_release" '$1 == release && $2 == "main" { print $3; exit }')"
  if [ -z "$mirror" ]; then
    echo "$(basename "$0"): apt uses no mirror for $host_release main on this machine" >&2
    return 2
  fi
  echo "$mirror"
}

# bare_debootstrap RELEASE DIR MIRROR: a minimal system in DIR, which every user can enter; the
# log of debootstrap goes to DIR.log and is shown on failure.
bare_debootstrap() {
  chmod 755 "$2"
  if ! debootstrap --variant=minbase "$1" "$2" "$3" >"$2.log" 2>&1; then
    cat "$2.log" >&2
    return 1
  fi
}

# bare_debootstrap_foreign RELEASE ARCH DIR MIRROR: the same for another architecture, whose second
# stage runs under qemu-user through binfmt_misc (registered with flag F, so that the emulator is
# found from inside DIR).
bare_debootstrap_foreign() {
  chmod 755 "$3"
  if ! debootstrap --variant=minbase --arch="$2" --foreign "$1" "$3" "$4" >"$3.log" 2>&1 ||
    ! chroot "$3" /debootstrap/debootstrap --second-stage >>"$3.log" 2>&1; then
    cat "$3.log" >&2
    return 1
  fi
}

# bare_check_installed DIR DEB FAKE_SERVICE REPO: in the fresh system DIR (mounted), the package
# DEB installs as a user installs it (`apt-get install ./DEB`, with the zone database that the
# demo's TZ needs), and the installed /usr/bin/sampleapp, run by REPO's demo/check against
# FAKE_SERVICE (a fake_iss_service built for DIR's architecture), prints demo/expected.
bare_check_installed() {
  local dir="$1" deb="$2" fake="$3" repo="$4"
  mkdir -p "$dir/root/installed/bin" "$dir/root/installed/demo"
  cp "$deb" "$dir/root/installed/"
  cp "$fake" "$dir/root/installed/bin/fake_iss_service"
  ln -s /usr/bin/sampleapp "$dir/root/installed/bin/sampleapp"
  cp "$repo/demo/run" "$repo/demo/check" "$repo/demo/expected" "$dir/root/installed/demo/"
  bare_chroot "$dir" "export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends /root/installed/${deb##*/} tzdata >/dev/null
    bash /root/installed/demo/check /root/installed/bin >/dev/null"
}

# bare_mount DIR: proc, sys and dev, and a policy-rc.d that keeps any service that a package
# installs inside from starting: it would listen on this machine.
bare_mount() {
  mount -t proc proc "$1/proc"
  mount -t sysfs sysfs "$1/sys"
  mount --rbind /dev "$1/dev"
  mount --make-rslave "$1/dev"
  printf '#!/bin/sh\nexit 101\n' >"$1/usr/sbin/policy-rc.d"
  chmod 755 "$1/usr/sbin/policy-rc.d"
}

# bare_clone REPO DIR: a clone of REPO's HEAD in DIR/root/sampleapp.
bare_clone() {
  git clone --quiet --no-checkout "$1" "$2/root/sampleapp"
  git -C "$2/root/sampleapp" checkout --quiet --detach "$(git -C "$1" rev-parse HEAD)"
}

# bare_chroot DIR COMMAND: COMMAND in bash inside DIR, as root with a clean environment; any
# failing step ends it.
bare_chroot() {
  env -i HOME=/root LANG=C.UTF-8 TERM=dumb PATH=/usr/sbin:/usr/bin:/sbin:/bin \
    chroot "$1" /bin/bash -euo pipefail -c "$2"
}

# bare_run FUNCTION ARGS...: FUNCTION in a subshell in the background, so that a signal reaches
# the traps at once instead of after the check, and in a process group of its own, so that
# bare_clean_up can end all of it. Its status goes to `bare_status`: bare_run itself must not be
# called where a failure is tested (`if`, `||`), since bash then ignores `set -e` in the subshell
# as well and a failing step would not end it.
bare_run() {
  set -m
  (
    set -e
    "$@"
  ) &
  check=$!
  set +m
  bare_status=0
  wait "$check" || bare_status=$?
  check=""
}

bare_mounts_below() {
  findmnt --list --noheadings --output TARGET | grep "^$1/" | sort -r || true
}

# Ends what still runs inside the system in `root`, undoes its mounts, deepest first, and removes
# it with its log; the files are removed only when nothing is mounted below it any more.
bare_clean_up() {
  [ -n "$root" ] || return 0
  local signal pid target
  for signal in TERM KILL; do
    if [ -n "$check" ]; then kill "-$signal" -- "-$check" 2>/dev/null || true; fi
    for pid in /proc/[0-9]*; do
      if [ "$pid/root" -ef "$root" ]; then kill "-$signal" "${pid#/proc/}" 2>/dev/null || true; fi
    done
    sleep 1
  done
  for target in $(bare_mounts_below "$root"); do
    umount "$target" 2>/dev/null || umount --lazy "$target" 2>/dev/null || true
  done
  if [ -n "$(bare_mounts_below "$root")" ]; then
    echo "$(basename "$0"): $root still has mounts below it; left in place" >&2
  else
    rm -rf --one-file-system "$root" "$root.log"
  fi
  root=""
}
