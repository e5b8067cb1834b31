#!/bin/sh
# Regenerates the committed images from their SVG sources: web/emblem.png, web/logo.png and
# host/windows/sorvel.ico, and the theme icons of the Linux package in package/icons. Needs
# rsvg-convert, optipng and icotool (`scripts/deps images`). The build never runs this; run it after
# editing an SVG and commit what it writes.
set -eu
cd "$(dirname "$0")/.."

for tool in rsvg-convert optipng icotool; do
  command -v $tool >/dev/null || { echo "make-images: $tool is missing; run scripts/deps images" >&2; exit 1; }
done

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

# Lossless and smaller; 8-bit RGBA is kept (-nc -nb), which is what icon entries want.
optipng -quiet -o7 -nc -nb -strip all web/emblem.png web/logo.png "$tmp"/logo-*.png

# An icon of PNG entries, largest first, each stored byte for byte.
icotool -c -o host/windows/sorvel.ico --raw=web/logo.png --raw="$tmp/logo-64.png" \
  --raw="$tmp/logo-48.png" --raw="$tmp/logo-32.png" --raw="$tmp/logo-24.png" --raw="$tmp/logo-16.png"
for size in 64 48 32 24 16; do
  cp "$tmp/logo-$size.png" "package/icons/sorvel-$size.png"
done
