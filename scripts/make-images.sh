#!/bin/sh
# Regenerates the committed images from their SVG sources: web/emblem.png, web/logo.png and
# host/windows/sorvel.ico, and the theme icons of the Linux package in package/icons. Needs rsvg-convert (librsvg2-bin) and python3. The build never runs
# this; run it after editing an SVG and commit what it writes.
set -eu
cd "$(dirname "$0")/.."

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

rsvg-convert -w 192 -h 192 web/emblem.svg -o web/emblem.png
rsvg-convert -w 256 -h 256 web/logo.svg -o web/logo.png

# The icon: the full logo down to 48 pixels, below that the redrawings made for each grid.
for size in 64 48; do
  rsvg-convert -w $size -h $size web/logo.svg -o "$tmp/logo-$size.png"
done
for size in 32 24 16; do
  rsvg-convert -w $size -h $size web/logo-$size.svg -o "$tmp/logo-$size.png"
done

python3 scripts/pngopt.py web/emblem.png web/logo.png "$tmp"/logo-*.png
python3 scripts/make-ico.py host/windows/sorvel.ico web/logo.png \
  "$tmp/logo-64.png" "$tmp/logo-48.png" "$tmp/logo-32.png" "$tmp/logo-24.png" "$tmp/logo-16.png"
for size in 64 48 32 24 16; do
  cp "$tmp/logo-$size.png" "package/icons/sorvel-$size.png"
done
