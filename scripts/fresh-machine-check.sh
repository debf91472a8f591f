#!/usr/bin/env bash
# Tries README's two commands as a new user would, in a clean Debian 12 root
# that has only the compiler, CMake, make, tmux, clang and git: the first
# command must build and start the program, the second build everything and
# pass every test. Needs root (debootstrap, mount, chroot).
#
#   scripts/fresh-machine-check.sh [CHECKOUT]
#
# CHECKOUT (default: this one) is cloned at its committed HEAD; changes not
# committed are not part of the check. The clean root is made once with
# debootstrap and kept as a tarball in MIRVO_FRESH_DIR (default
# /var/tmp/mirvo-fresh); MIRVO_FRESH_REBUILD=1 makes it again. The root of
# a failed check stays in MIRVO_FRESH_DIR/root for a look; the next run
# starts again from the tarball.
set -euo pipefail

checkout=$(cd "${1:-$(dirname "$0")/..}" && git rev-parse --show-toplevel)
fresh_dir=${MIRVO_FRESH_DIR:-/var/tmp/mirvo-fresh}
tarball=$fresh_dir/bookworm-minbase.tar.gz
root=$(realpath -m "$fresh_dir/root")
bootstrap=$(realpath -m "$fresh_dir/bootstrap")
clone=/usr/src/mirvo
# Long enough for apt-get and a full build on a slow machine; only a hung
# step ever reaches it.
first_command_limit=${MIRVO_FRESH_FIRST_LIMIT:-1800}

say() { echo "fresh-machine-check: $*"; }
fail() { echo "fresh-machine-check: $*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || fail "needs root (debootstrap, mount and chroot)"
for tool in debootstrap chroot findmnt git tar; do
  command -v "$tool" >/dev/null || fail "needs $tool"
done

# The Debian archive apt already uses here, from either format of sources.
mirror() {
  local files=()
  [ -f /etc/apt/sources.list ] && files+=(/etc/apt/sources.list)
  for f in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && files+=("$f")
  done
  [ ${#files[@]} -gt 0 ] || return 0
  awk '
    /^[ \t]*deb[ \t]/ {
      i = 2; if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
      if ($(i + 1) == "bookworm") { print $i; exit }
    }
    /^URIs:/ { uri = $2 }
    /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == "bookworm" && uri != "") { print uri; exit } }
    /^[ \t]*$/ { uri = "" }
  ' "${files[@]}"
}

# Long steps run in the background so that a signal reaches its trap at
# once rather than when the step ends.
child=
run() {
  "$@" &
  child=$!
  local rc=0
  wait "$child" || rc=$?
  child=
  return $rc
}

in_root() {
  run chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=xterm-256color \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"
}

# Everything still running inside a root holds its mounts: tmux, the
# program, a daemon a package started, debootstrap's dpkg.
stop_processes_in() {
  local pids=() link p
  for p in /proc/[0-9]*; do
    link=$(readlink "$p/root" 2>/dev/null) || continue
    [ "$link" = "$1" ] && pids+=("${p#/proc/}")
  done
  [ ${#pids[@]} -gt 0 ] || return 0
  kill "${pids[@]}" 2>/dev/null || true
  sleep 1
  kill -9 "${pids[@]}" 2>/dev/null || true
}

unmount_under() {
  [ -d "$1" ] || return 0
  stop_processes_in "$1"
  local target
  # Deepest first: dev/pts before dev.
  findmnt -rn -o TARGET | { grep -E "^$1(/|$)" || true; } | sort -r | while read -r target; do
    umount "$target" || umount -l "$target"
  done
}

unmount_root() { unmount_under "$root"; }

status=1
finish() {
  if [ -n "$child" ]; then
    kill "$child" 2>/dev/null || true
    wait "$child" 2>/dev/null || true
  fi
  unmount_under "$bootstrap"
  unmount_root
  if [ $status -eq 0 ]; then
    rm -rf "$root"
  elif [ -d "$root" ]; then
    echo "fresh-machine-check: the root of the failed check stays in $root" >&2
  fi
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

mkdir -p "$fresh_dir"
unmount_root
rm -rf "$root"

if [ ! -f "$tarball" ] || [ "${MIRVO_FRESH_REBUILD:-0}" = 1 ]; then
  archive=$(mirror)
  [ -n "$archive" ] || fail "no bookworm archive in /etc/apt/sources.list or /etc/apt/sources.list.d/"
  say "making a clean Debian 12 root from $archive"
  started=$SECONDS
  unmount_under "$bootstrap"
  rm -rf "$bootstrap"
  run debootstrap --variant=minbase --include=g++,cmake,make,tmux,clang,git,ca-certificates \
    bookworm "$bootstrap" "$archive" >"$fresh_dir/debootstrap.log" 2>&1 ||
    fail "debootstrap failed, see $fresh_dir/debootstrap.log"
  run tar -C "$bootstrap" -czf "$tarball.part" .
  mv "$tarball.part" "$tarball"
  rm -rf "$bootstrap"
  say "debootstrap and tarball took $((SECONDS - started)) s"
fi

mkdir -p "$root"
run tar -C "$root" -xzf "$tarball"
# The root's / is a mount point, as on a machine: unshare and ip netns
# change its propagation, which a plain directory refuses.
mount --bind "$root" "$root"
# Nothing mounted in it reaches the machine's own mounts, nor back.
mount --make-private "$root"
mount -t proc proc "$root/proc"
# slurmd learns the processor's topology from /sys, refuses to start
# without the cgroup file systems under it, and finds its address from the
# host name in /etc/hosts. As a slave, the root's /sys takes the machine's
# mounts and unmounts, and gives back none of its own.
mount --rbind /sys "$root/sys"
mount --make-rslave "$root/sys"
cp /etc/hosts "$root/etc/hosts"
mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"
cp -L /etc/resolv.conf "$root/etc/resolv.conf"
# apt in the root uses this machine's sources instead of debootstrap's own
# line, which would name the archive twice.
rm -f "$root/etc/apt/sources.list"
[ -f /etc/apt/sources.list ] && cp /etc/apt/sources.list "$root/etc/apt/sources.list"
for f in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] && cp "$f" "$root/etc/apt/sources.list.d/"
done
# Packages installed in the root must not start their daemons there.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod +x "$root/usr/sbin/policy-rc.d"

if [ -n "$(git -C "$checkout" status --porcelain --untracked-files=no)" ]; then
  say "note: $checkout has changes that are not committed; the check uses its HEAD"
fi
git -C "$checkout" bundle create "$root/tmp/mirvo.bundle" HEAD 2>/dev/null
in_root git -c advice.detachedHead=false clone -q /tmp/mirvo.bundle "$clone"
say "cloned $(git -C "$checkout" rev-parse --short HEAD) into $clone"

readme_command() {
  awk '/^```sh$/{inblock=1; next} /^```$/{inblock=0} inblock{print}' "$root$clone/README.md" | sed -n "$1p"
}
first_command=$(readme_command 1)
second_command=$(readme_command 2)
[ -n "$first_command" ] && [ -n "$second_command" ] || fail "README has not two sh commands at its start"

# Without root, the set-up script names the packages and the sudo line, and
# fails before anything is built.
if out=$(run chroot --userspec=65534:65534 "$root" /usr/bin/env -i HOME=/tmp PATH=/usr/bin:/bin \
  bash -c "cd $clone && scripts/setup program" 2>&1); then
  fail "scripts/setup program succeeded without root on a machine that lacks packages: $out"
fi
grep -q "sudo apt-get update && sudo apt-get install" <<<"$out" ||
  fail "scripts/setup program without root did not print the sudo line: $out"
say "without root, scripts/setup prints: $(grep sudo <<<"$out")"

# The first command ends by starting the program: run it in a detached tmux
# of 80 x 25 and wait for the welcome screen, then end the program with
# Alt+X from the main menu.
say "+ $first_command"
started=$SECONDS
tmux_in_root() { in_root tmux -L fresh -f /tmp/fresh.tmux.conf "$@"; }
printf 'set -g default-terminal tmux-256color\nset -g history-limit 100000\n' >"$root/tmp/fresh.tmux.conf"
tmux_in_root new-session -d -s first -x 80 -y 25 \
  "cd $clone && { $first_command; }; echo \$? >/tmp/first.rc; sleep 600"
screen_text() { tmux_in_root capture-pane -p -t first -S - 2>/dev/null || true; }
until screen_text | grep -q "Welcome to the simulation program"; do
  if [ -f "$root/tmp/first.rc" ] || [ $((SECONDS - started)) -gt "$first_command_limit" ]; then
    screen_text >&2
    fail "the first command did not show the welcome screen"
  fi
  sleep 2
done
say "the welcome screen shows after $((SECONDS - started)) s"
tmux_in_root send-keys -t first a
sleep 1
tmux_in_root send-keys -t first M-x
for _ in $(seq 50); do
  [ -f "$root/tmp/first.rc" ] && break
  sleep 0.2
done
[ "$(cat "$root/tmp/first.rc" 2>/dev/null)" = 0 ] || {
  screen_text >&2
  fail "the program did not end with 0 after Alt+X"
}
tmux_in_root kill-server
say "the first command took $((SECONDS - started)) s"

say "+ $second_command"
started=$SECONDS
# The root shares this machine's network: a Slurm port given here keeps the
# tests' cluster off one that already runs on the default port.
slurm_env=()
[ -n "${MIRVO_SLURM_PORT:-}" ] && slurm_env+=(MIRVO_SLURM_PORT="$MIRVO_SLURM_PORT")
in_root "${slurm_env[@]}" bash -c "cd $clone && { $second_command; } 2>&1 | tee /tmp/second.log; exit \${PIPESTATUS[0]}" ||
  fail "the second command failed"
say "the second command took $((SECONDS - started)) s"
# A test that skips passes, so the skipped ones are named: each lacks
# something this root has not.
skipped=$(sed -n '/^The following tests did not run:/,/^$/p' "$root/tmp/second.log")
if [ -n "$skipped" ]; then sed 's/^/fresh-machine-check: /' <<<"$skipped"; else say "no test skipped"; fi

# README's install lines for the R package and the Python module.
readme_line() { awk '/^```sh$/{inblock=1; next} /^```$/{inblock=0} inblock' "$root$clone/README.md" | grep -m1 -e "$1"; }
for pattern in '^R CMD INSTALL r$' '^python3 -m venv ' 'bin/pip install ' 'bin/python -c "import mirvo'; do
  line=$(readme_line "$pattern") || fail "README has no sh line matching $pattern"
  say "+ $line"
  started=$SECONDS
  in_root bash -c "cd $clone && { $line; }" || fail "README's line failed: $line"
  say "that took $((SECONDS - started)) s"
done
say "+ library(mirvo); print(mirvo_design())"
in_root Rscript -e 'library(mirvo); print(mirvo_design())' || fail "the installed R package does not load"

status=0
say "README's two commands and its install lines work on a fresh Debian 12 machine"
