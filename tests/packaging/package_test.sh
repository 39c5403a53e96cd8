#!/usr/bin/env bash
# Builds the .deb from a finished build and checks what it holds, what it depends on, and that
# the programs start from the unpacked tree with their private libraries.
# Usage: package_test.sh BUILD_DIR VERSION LIBDIR
set -euo pipefail
build=$1 version=$2 libdir=$3
for tool in cpack dpkg-deb dpkg-shlibdeps; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (scripts/setup.sh installs it)"
    exit 77
  fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || {
  cat "$work/cpack.log"
  exit 1
}
debs=("$work"/out/vantorra_"$version"-*_*.deb)
[[ -f ${debs[0]} && ${#debs[@]} -eq 1 ]] || { echo "no single vantorra_$version .deb in $work/out"; ls "$work/out"; exit 1; }
deb=${debs[0]}
fail=0

info=$(dpkg-deb --info "$deb")
field() { sed -n "s/^ $1: //p" <<<"$info"; }
[[ $(field Package) == vantorra ]] || { echo "Package: $(field Package)"; fail=1; }
[[ $(field Version) == "$version"-* ]] || { echo "Version: $(field Version)"; fail=1; }
[[ $(field Architecture) == "$(dpkg --print-architecture)" ]] || { echo "Architecture: $(field Architecture)"; fail=1; }
depends=$(field Depends)
# Package names alone, one a line ("libc6 (>= 2.34), a | b" -> libc6, a, b).
depnames=$(tr ',|' '\n\n' <<<"$depends" | awk '{print $1}')
# From the linked libraries (shlibdeps) and from what runs at run time.
for dep in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 libqt6dbus6 \
  libqt6svg6 libqt6keychain1 libsqlite3-0 libssl3 libzip4 zlib1g coreutils libsecret-1-0; do
  grep -Fxq "$dep" <<<"$depnames" || { echo "Depends lacks $dep: $depends"; fail=1; }
done
if grep -q vantorra <<<"$depends"; then echo "Depends names a private library: $depends"; fail=1; fi

# Files only (folders and links aside), against the layout the install must produce.
actual=$(dpkg-deb --contents "$deb" | awk '$1 ~ /^-/ {print $NF}' | sed 's|^\./|/|' | sort)
expected=$(
  {
    printf '%s\n' /usr/bin/vantorra /usr/bin/vantorra-cli \
      "/usr/$libdir/vantorra/libvantorra_app.so" "/usr/$libdir/vantorra/libvantorra_core.so" \
      /usr/share/applications/io.vantorra.Vantorra.desktop \
      /usr/share/metainfo/io.vantorra.Vantorra.metainfo.xml \
      /usr/share/icons/hicolor/scalable/apps/io.vantorra.Vantorra.svg \
      /usr/share/man/man1/vantorra.1.gz /usr/share/man/man1/vantorra-cli.1.gz \
      /usr/share/doc/vantorra/README.md
    for size in 16 22 24 32 48 64 128 256 512; do
      echo "/usr/share/icons/hicolor/${size}x${size}/apps/io.vantorra.Vantorra.png"
    done
  } | sort
)
if [[ $actual != "$expected" ]]; then
  echo "package contents differ from the expected layout (< expected, > actual):"
  diff <(echo "$expected") <(echo "$actual") || true
  fail=1
fi

# The unpacked programs must find their libraries inside the tree, not in the build.
dpkg-deb -x "$deb" "$work/root"
for prog in vantorra vantorra-cli; do
  bin="$work/root/usr/bin/$prog"
  core=$(realpath -m "$(ldd "$bin" | awk '$1 == "libvantorra_core.so" {print $3}')")
  [[ $core == "$work/root/usr/$libdir/vantorra/libvantorra_core.so" ]] || { echo "$prog loads libvantorra_core.so from '${core}'"; fail=1; }
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$bin" --version) || { echo "$prog --version failed"; fail=1; }
  [[ $out == "$prog $version" ]] || { echo "$prog --version printed '$out'"; fail=1; }
done
exit "$fail"
