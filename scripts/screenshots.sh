#!/usr/bin/env bash
# Takes a PNG of every editor window on a fresh demo catalog under a virtual X server.
#   scripts/screenshots.sh [--manual] [OUTPUT_FOLDER]     (default: build/screenshots)
# --manual also copies the pictures the user manual shows into docs/manual/images
# (listed in docs/manual/images/pictures.txt), to be committed with the chapters.
# QV_BUILD_DIR names another build folder than build. Runs unattended (CI too) and
# exits non-zero when any step fails, a picture cannot be saved or the program shows a
# window nobody would answer (saved as unexpected-dialog.png).
# CMake reads CMAKE_CXX_COMPILER_LAUNCHER / CMAKE_C_COMPILER_LAUNCHER (e.g. ccache) when
# it configures a new build folder, and CMAKE_BUILD_PARALLEL_LEVEL for the job count.
# Settings, data and the keyring of the user are left alone: everything runs as the tests
# do (tests/support/isolated-run.sh), with XDG folders of its own, a private D-Bus session
# and a freshly unlocked keyring, all removed at the end with whatever they started.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

manual=0
if [ "${1:-}" = "--manual" ]; then
  manual=1
  shift
fi
build="${QV_BUILD_DIR:-build}"
out="${1:-$build/screenshots}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
rm -f "$out/unexpected-dialog.png"

bash scripts/setup.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
# The programs depend on the packed templates and sector file, so these build too.
cmake --build "$build" --target quorvia quorvia-cli quorvia-screenshots

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# The agency works in Spanish: prices and dates as it sees them.
unset LC_ALL LC_NUMERIC LC_MONETARY LC_TIME
export LANG=es_ES.UTF-8 LC_CTYPE=C.UTF-8
unset QT_QPA_PLATFORM
export QV_SHOTS_CLI="$root/$build/bin/quorvia-cli" QV_SHOTS_TOOL="$root/$build/bin/quorvia-screenshots"
export QV_SHOTS_DEMO="$work/demo" QV_SHOTS_OUT="$out"

# The tool ends by itself on any dialog it did not open and when its window thread stops
# answering; the time limit only guards against a hang of another kind.
QV_TEST_TIMEOUT=900 bash tests/support/isolated-run.sh bash -c '
  set -euo pipefail
  "$QV_SHOTS_CLI" demo "$QV_SHOTS_DEMO" >/dev/null
  xvfb-run -a -s "-screen 0 1280x800x24" "$QV_SHOTS_TOOL" -platform xcb "$QV_SHOTS_DEMO" "$QV_SHOTS_OUT"'

# The product sheet is a page for the browser: the tool leaves its path, Chromium draws it.
sheet="$(cat "$out/sheet-preview.path")"
rm -f "$out/sheet-preview.path"
sandbox=()
if [ "$(id -u)" = 0 ]; then sandbox=(--no-sandbox); fi
timeout --kill-after=30 120 chromium --headless --disable-gpu --no-first-run --hide-scrollbars \
  --disable-background-networking --disable-component-update "${sandbox[@]}" \
  --user-data-dir="$work/chromium" --window-size=900,1300 --virtual-time-budget=3000 \
  --screenshot="$out/sheet-preview.png" "file://$sheet" 2>/dev/null
test -s "$out/sheet-preview.png"
echo "saved $out/sheet-preview.png"
echo "Capturas en $out"
if [ $manual -eq 1 ]; then
  while read -r name; do
    case "$name" in '' | '#'*) continue ;; esac
    cp "$out/$name.png" "docs/manual/images/$name.png"
  done <docs/manual/images/pictures.txt
  echo "Imágenes del manual en docs/manual/images"
fi
