#!/bin/sh
# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

# Enters a throwaway root: unpacks it from its tarball, gives it /proc,
# /sys, /dev (with a /dev/shm of its own), this machine's name servers and,
# in /src/yeshello, the source tar given (the commit's, or the checkout's
# as cmake/root.cmake packs it), binds what is asked
# read-only, runs the command there as the user given, in that copy, with a
# clean environment, and packs what is asked into the tar ROOT_OUT,
# whatever the command's end, for cmake/root.cmake to unpack as data.
# cmake/root.cmake (yeshello_root_run) runs it in namespaces of its own,
# with the command as its arguments and the rest in variables (lists are
# lines):
#   ROOT_TARBALL ROOT_DIR ROOT_OUT ROOT_SOURCE ROOT_USER
#   ROOT_BINDS and ROOT_KEYS (outside, inside, ...) ROOT_COPIES ROOT_ENV ROOT_HARDENED
set -eu
tarball=$ROOT_TARBALL root=$ROOT_DIR user=$ROOT_USER out=$ROOT_OUT
binds=${ROOT_BINDS-} keys=${ROOT_KEYS-} copies=${ROOT_COPIES-} envs=${ROOT_ENV-} hardened=${ROOT_HARDENED-}
# The root's folders are made as Debian makes them, whatever the user's
# umask (which what is unpacked from it keeps).
umask 022
mkdir -p "$root"
tar -C "$root" --numeric-owner --exclude='./dev/*' -xpf "$tarball"
mount --bind "$root" "$root"
if [ -n "$hardened" ]; then
  # No set-user-ID program, no device of the machine's but the harmless
  # few, and no /sys.
  mount -o remount,bind,nosuid "$root"
  mount -t proc -o nosuid,nodev,noexec proc "$root/proc"
  mount -t tmpfs -o mode=755,nosuid,noexec tmpfs "$root/dev"
  for node in null zero full random urandom tty; do
    touch "$root/dev/$node"
    mount --bind "/dev/$node" "$root/dev/$node"
  done
  ln -s /proc/self/fd "$root/dev/fd"
  ln -s /proc/self/fd/0 "$root/dev/stdin"
  ln -s /proc/self/fd/1 "$root/dev/stdout"
  ln -s /proc/self/fd/2 "$root/dev/stderr"
  mkdir "$root/dev/shm" "$root/dev/pts"
else
  mount -t proc proc "$root/proc"
  mount --rbind /sys "$root/sys"
  mount --rbind /dev "$root/dev"
fi
mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$root/dev/shm"
cat /etc/resolv.conf > "$root/etc/resolv.conf" 2>/dev/null || true
src=/src/yeshello
mkdir -p "$root$src"
tar -C "$root$src" --strip-components=1 -xf "$ROOT_SOURCE"
chroot "$root" chown -R "$user:" "$src"
# Pairs of paths, read-only inside; each made first as what it will hold.
bind() {
  printf '%s' "$1" | while IFS= read -r outside && IFS= read -r inside; do
    mkdir -p "$(dirname "$root$inside")"
    if [ -d "$outside" ]; then mkdir -p "$root$inside"; else touch "$root$inside"; fi
    mount --bind "$outside" "$root$inside"
    mount -o remount,bind,ro,nosuid,nodev "$root$inside"
  done
}
bind "$binds"
home=$(chroot "$root" getent passwd "$user" | cut -d: -f6)
group=$(chroot "$root" id -g "$user")
# The keys go in last, once nothing but the command is left to run from
# the root's files, and come out before anything else does.
bind "$keys"
set +e -f
IFS='
'
as_user="setpriv
--reuid=$user
--regid=$group
--clear-groups"
if [ -n "$hardened" ]; then as_user="$as_user
--no-new-privs"; fi
# Entered by pivot_root, not chroot, in a mount namespace of its own: only
# there may the command make user namespaces (roots of its own) in turn.
unshare --mount --propagation private \
  sh -c 'cd "$0" && pivot_root . . && umount -l . && exec "$@"' "$root" \
  /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  LC_ALL=C.UTF-8 HOME="$home" $envs \
  $as_user \
  sh -c 'cd "$0" && exec "$@"' "$src" "$@"
status=$?
printf '%s' "$keys" | while IFS= read -r outside && IFS= read -r inside; do
  umount "$root$inside" || exit 1
done || exit 1
# What the user made is packed by that user, in the root, into one tar that
# cmake/root.cmake unpacks as data: no link it planted is followed.
list=${out%/*}/copies
printf '%s' "$copies" | { while IFS= read -r path; do
  [ -z "$path" ] || ! chroot "$root" $as_user sh -c 'cd "$0" && test -e "$1"' "$src" "$path" ||
    printf '%s\n' "$path"
done; } > "$list"
if [ -s "$list" ]; then
  chroot "$root" $as_user tar -C "$src" -cf - -T - < "$list" > "$out" || status=1
fi
exit $status
