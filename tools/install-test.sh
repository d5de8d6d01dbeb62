#!/usr/bin/env bash
# The packages on a fresh machine: a minimal Debian 12 root file system (debootstrap), where
# `apt-get install ./velmora-*.deb` must pull every dependency; then each program's --version,
# velmora-reduce on the example flight, `man -w` for the three pages, and velmora-hq started
# with its unit's command line, as an unprivileged user with the unit's capability, answering
# a pilot's greeting and a web request (in a network namespace of its own, so port 83 is free).
# Needs root, debootstrap and the packages of tools/package.sh (in build-deb/, or the folder
# given). Exit 77 (skipped) when root or debootstrap is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
debs="$(cd "${1:-build-deb}" && pwd)"
mirror="${VELMORA_DEBIAN_MIRROR:-http://deb.debian.org/debian}"
if [ "$(id -u)" -ne 0 ]; then echo "install test skipped: needs root"; exit 77; fi
if ! command -v debootstrap >/dev/null; then echo "install test skipped: needs debootstrap"; exit 77; fi
packages=()
for p in velmora-plotter velmora-reduce velmora-hq; do
  f=$(ls "$debs"/${p}_*.deb 2>/dev/null | head -1)
  [ -n "$f" ] || { echo "no $p package in $debs: run tools/package.sh first"; exit 1; }
  packages+=("$f")
done
start=$SECONDS
root="$(mktemp -d /var/tmp/velmora-install.XXXXXX)"
chmod 0755 "$root"  # apt's own user must reach its lists
cleanup() {
  umount -l "$root/proc" 2>/dev/null || true
  umount -l "$root/dev" 2>/dev/null || true
  rm -rf --one-file-system "$root"
}
trap cleanup EXIT
step() { echo "== $* ($((SECONDS - start)) s)"; }
fail() { echo "FAIL: $*"; exit 1; }

step "debootstrap bookworm (minbase)"
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$root.log" 2>&1 || { tail -20 "$root.log"; rm -f "$root.log"; exit 1; }
rm -f "$root.log"
mount -t proc proc "$root/proc"
mount --bind /dev "$root/dev"
cp /etc/resolv.conf "$root/etc/resolv.conf"
mkdir -p "$root/tmp/debs"
cp "${packages[@]}" "$root/tmp/debs/"
cp examples/glider-flight.txt "$root/tmp/"
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }

step "apt-get install ./velmora-*.deb"
in_root apt-get update -qq
# man-db is what a user has who types "man"; everything else must come from the packages' Depends.
in_root sh -c 'DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends man-db /tmp/debs/*.deb' \
  >"$root/tmp/apt.log" 2>&1 || { tail -30 "$root/tmp/apt.log"; fail "apt-get install"; }

step "--version"
for p in velmora-plotter velmora-reduce velmora-hq; do
  v=$(in_root "$p" --version) || fail "$p --version"
  echo "$v"
  case "$v" in "$p "[0-9]*) ;; *) fail "$p --version said: $v" ;; esac
done

step "velmora-reduce on the example flight"
in_root velmora-reduce /tmp/glider-flight.txt -r 10 -o /tmp/reduced.tab || fail "velmora-reduce"
[ -s "$root/tmp/reduced.tab" ] || fail "no reduced file"

step "man -w"
for page in velmora-plotter velmora-reduce "8 velmora-hq"; do
  # shellcheck disable=SC2086
  in_root man -w $page || fail "man -w $page"
done

step "velmora-hq with the unit's command line and user"
unit="$root/lib/systemd/system/velmora-hq.service"
exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
[ -n "$exec_start" ] || fail "no ExecStart in the unit"
# What systemd would do: a user of its own, the state folder, the credentials as private copies.
uid=61234
creds=/run/credentials/velmora-hq.service
echo "velmora-install-test-token-$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')" >"$root/etc/velmora-hq/token"
chmod 0600 "$root/etc/velmora-hq/token"
# The office turns on the web page as velmora-hq.conf says.
sed -i 's/^# http = 8080/http = 8080/; s|^# http-token-file = |http-token-file = |' "$root/etc/velmora-hq/velmora-hq.conf"
mkdir -p "$root$creds" "$root/var/lib/velmora-hq"
cp "$root/etc/velmora-hq/velmora-hq.conf" "$root$creds/velmora-hq.conf"
cp "$root/etc/velmora-hq/token" "$root$creds/token"
chown -R "$uid:$uid" "$root$creds" "$root/var/lib/velmora-hq"
chmod 0400 "$root$creds"/*
command_line=${exec_start//%d/$creds}
cat >"$root/tmp/serve.sh" <<SERVE
cd /var/lib/velmora-hq
setpriv --reuid=$uid --regid=$uid --clear-groups --inh-caps=+net_bind_service --ambient-caps=+net_bind_service \\
  $command_line 2>/tmp/hq.log &
hq=\$!
for i in \$(seq 50); do grep -q 'web page at' /tmp/hq.log && break; sleep 0.1; done
greeting= status=
exec 3<>/dev/tcp/127.0.0.1/83
printf Helau >&3
IFS= read -r -t 5 -n 8 greeting <&3 || true
exec 3<&-
exec 4<>/dev/tcp/127.0.0.1/8080
printf 'GET /login HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n' >&4
IFS= read -r -t 5 status <&4 || true
exec 4<&-
kill -TERM \$hq
# A server that does not stop within ten seconds of SIGTERM fails the test instead of hanging it.
for i in \$(seq 100); do kill -0 \$hq 2>/dev/null || break; sleep 0.1; done
kill -KILL \$hq 2>/dev/null && echo "velmora-hq did not stop within 10 s of SIGTERM"
wait \$hq && stopped=0 || stopped=\$?
echo "greeting: \$greeting"
echo "web: \$status"
echo "stop status: \$stopped"
cat /tmp/hq.log
[ "\$greeting" = "Login OK" ] && [ "\${status%% *}" = HTTP/1.1 ] && [ "\$(echo "\$status" | cut -d' ' -f2)" = 200 ] && [ \$stopped = 0 ]
SERVE
# ip is not in a minimal root: the namespace's loopback is brought up from outside.
unshare --net sh -c "ip link set lo up && chroot '$root' /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin bash /tmp/serve.sh" \
  || fail "velmora-hq"
step "passed"
