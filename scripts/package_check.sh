#!/usr/bin/env bash
# Installs the package into a clean Debian 12 system and runs it there: debootstrap from the
# Debian mirror into a temporary chroot, `apt-get install ./vantorra_*.deb` (so every dependency
# must come from the archive), then both programs. Run by hand as root; it downloads a minimal
# Debian and about a hundred packages (7 minutes on the 2-core VM), so no test runs it.
# Usage: package_check.sh [DEB]   (default: the newest build/package/vantorra_*.deb)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}
security=${DEBIAN_SECURITY_MIRROR:-http://deb.debian.org/debian-security}
deb=${1:-$(ls -t "$root"/build/package/vantorra_*.deb 2>/dev/null | head -n1)}
[[ -f $deb ]] || { echo "no package: run scripts/package.sh first, or name the .deb"; exit 2; }
[[ $(id -u) -eq 0 ]] || { echo "run as root (debootstrap and chroot)"; exit 2; }
if ! command -v debootstrap >/dev/null; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap
fi

target=$(mktemp -d /var/tmp/vantorra-chroot.XXXXXX)
cleanup() {
  umount "$target/proc" 2>/dev/null || true
  rm -rf --one-file-system "$target"
}
trap cleanup EXIT

echo "== debootstrap bookworm into $target"
debootstrap --variant=minbase bookworm "$target" "$mirror" >"$target.log" 2>&1 ||
  { tail -n 30 "$target.log"; exit 1; }
rm -f "$target.log"
# The same suites as an installed system, so libraries built against updates resolve.
cat >"$target/etc/apt/sources.list" <<SOURCES
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb $security bookworm-security main
SOURCES
mount -t proc proc "$target/proc"
cp "$deb" "$target/tmp/"
in_chroot() { chroot "$target" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }

echo "== apt-get install ./$(basename "$deb")"
in_chroot apt-get update -qq
in_chroot env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "/tmp/$(basename "$deb")"

echo "== run"
in_chroot vantorra-cli --version
in_chroot vantorra --version
in_chroot sh -c 'mkdir -p /tmp/tree/cache && head -c 4096 /dev/zero > /tmp/tree/cache/blob &&
  vantorra-cli scan /tmp/tree --db /tmp/tree.db'
in_chroot dpkg -s vantorra | grep -E '^(Version|Depends|Recommends):'
echo "== installed and ran in a clean Debian 12"
