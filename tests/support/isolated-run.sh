#!/usr/bin/env bash
# Runs one test with XDG folders of its own and a private D-Bus session whose
# Secret Service is a freshly unlocked gnome-keyring.
set -euo pipefail
tmp=$(mktemp -d "${TMPDIR:-/tmp}/qvtest.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data" \
       XDG_CACHE_HOME="$tmp/cache" XDG_RUNTIME_DIR="$tmp/runtime" QV_TEST_TMP="$tmp"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
exec dbus-run-session -- bash -c '
  printf "qvtest" | gnome-keyring-daemon --daemonize --unlock --components=secrets >/dev/null 2>&1
  exec "$@"' isolated-run "$@"
