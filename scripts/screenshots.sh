#!/usr/bin/env bash
# Takes a PNG of every editor window on a fresh demo catalog under a virtual X server.
#   scripts/screenshots.sh [OUTPUT_FOLDER]     (default: build/screenshots)
# QV_BUILD_DIR names another build folder than build. Runs unattended (CI too) and
# exits non-zero when any step fails, a picture cannot be saved or the program shows a
# window nobody would answer (saved as unexpected-dialog.png).
# CMake reads CMAKE_CXX_COMPILER_LAUNCHER / CMAKE_C_COMPILER_LAUNCHER (e.g. ccache) when
# it configures a new build folder, and CMAKE_BUILD_PARALLEL_LEVEL for the job count.
# Settings, data and the keyring of the user are left alone: the program runs with
# XDG folders of its own, removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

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
mkdir -p "$work/config" "$work/data" "$work/cache" "$work/runtime"
chmod 700 "$work/runtime"
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
export XDG_RUNTIME_DIR="$work/runtime"
# The agency works in Spanish: prices and dates as it sees them.
unset LC_ALL LC_NUMERIC LC_MONETARY LC_TIME
export LANG=es_ES.UTF-8 LC_CTYPE=C.UTF-8
unset QT_QPA_PLATFORM

"$root/$build/bin/quorvia-cli" demo "$work/demo"

# The tool ends by itself on any dialog it did not open; the time limit only guards
# against a hang of another kind.
timeout --kill-after=30 900 xvfb-run -a -s "-screen 0 1280x800x24" \
  "$root/$build/bin/quorvia-screenshots" -platform xcb "$work/demo" "$out"
echo "Capturas en $out"
