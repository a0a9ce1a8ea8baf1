#!/bin/sh
# Renders the design's pictures from their SVG sources with headless Chromium:
# sinfoto.png (the picture of products without one), ../estaticos/favicon.png
# and ../estaticos/asociacion.png. The generator decodes PNG, not SVG.
# With the folder of a generated site (quorvia-cli demo, then generate) it
# also renders preview.png from that site's home page.
set -e
site=""
[ -n "$1" ] && site=$(cd "$1" && pwd)
cd "$(dirname "$0")"
sandbox=""
[ "$(id -u)" = 0 ] && sandbox="--no-sandbox"
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
paint() { # source width height target
  chromium --headless $sandbox --disable-gpu --hide-scrollbars --user-data-dir="$profile" \
    --default-background-color=00000000 --window-size="$2,$3" --screenshot="$4" "file://$PWD/$1" 2>/dev/null
}
paint sinfoto.svg 800 600 sinfoto.png
paint favicon.svg 64 64 ../estaticos/favicon.png
paint asociacion.svg 256 256 ../estaticos/asociacion.png
if [ -n "$site" ]; then
  chromium --headless $sandbox --disable-gpu --hide-scrollbars --user-data-dir="$profile" \
    --virtual-time-budget=3000 --window-size=1280,960 --force-device-scale-factor=0.5 \
    --screenshot="$PWD/preview.png" "file://$site/index.html" 2>/dev/null
fi
