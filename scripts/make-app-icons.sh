#!/usr/bin/env bash
# Rebuilds the application icons (app/resources/icons/*.ico) from their SVG sources in app/icons.
# Needs rsvg-convert (librsvg2-bin) and ImageMagick's convert, installed by hand: the .ico files are
# committed, so neither is a build dependency.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for name in app-graphite app-cloud; do
  pngs=()
  for size in 16 24 32 48 64 256; do
    rsvg-convert -w "$size" -h "$size" "$root/app/icons/$name.svg" -o "$work/$name-$size.png"
    pngs+=("$work/$name-$size.png")
  done
  convert "${pngs[@]}" "$root/app/resources/icons/$name.ico"
done
