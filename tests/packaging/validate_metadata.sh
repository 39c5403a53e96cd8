#!/usr/bin/env bash
# Validates the desktop entry or the AppStream metainfo the way software centres read them.
# Usage: validate_metadata.sh desktop|metainfo SOURCE_DIR VERSION
set -euo pipefail
what=$1 src=$2 version=$3
id=io.vantorra.Vantorra
need() {
  command -v "$1" >/dev/null && return
  echo "SKIP: $1 is not installed (scripts/setup.sh installs it)"
  exit 77
}

case $what in
desktop)
  need desktop-file-validate
  # Warnings do not change its exit status, so any output fails.
  out=$(desktop-file-validate "$src/host/$id.desktop" 2>&1) || true
  [[ -z $out ]] || { echo "$out"; exit 1; }
  ;;
metainfo)
  need appstreamcli
  file=$src/packaging/$id.metainfo.xml
  rc=0
  out=$(appstreamcli validate --pedantic --no-net --no-color "$file" 2>&1) || rc=$?
  # The id is reverse-DNS with the name capitalised, as the desktop file's name; the pedantic
  # hint about that upper-case letter is the only one accepted.
  issues=$(grep -E '^[EWIP]: ' <<<"$out" | grep -v ' cid-contains-uppercase-letter ' || true)
  if ((rc != 0)) || [[ -n $issues ]]; then
    echo "$out"
    exit 1
  fi
  newest=$(grep -o -m1 '<release version="[^"]*"' "$file" | cut -d'"' -f2)
  [[ $newest == "$version" ]] || { echo "newest release $newest, project version $version"; exit 1; }
  # Screenshots are published from docs/screenshots.
  while read -r url; do
    [[ -f $src/docs/screenshots/${url##*/} ]] || { echo "no docs/screenshots/${url##*/} for $url"; exit 1; }
  done < <(grep -o 'https://vantorra.app/screenshots/[^<]*' "$file")
  ;;
*)
  echo "usage: $0 desktop|metainfo SOURCE_DIR VERSION"
  exit 2
  ;;
esac
