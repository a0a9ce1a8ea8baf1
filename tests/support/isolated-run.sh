#!/usr/bin/env bash
# Runs one test with XDG folders of its own and a private D-Bus session whose
# Secret Service is a freshly unlocked gnome-keyring.
#
# QV_TEST_LAUNCHER, when set, is put before the test's command (the ThreadSanitizer run
# starts tests without address randomisation, which its memory layout needs on some kernels).
# QV_TEST_TIMEOUT (seconds on an idle machine, default 120) bounds the test: when it runs out the test gets
# SIGABRT, so QTest prints the function it was in, well before ctest's own timeout.
# Whatever the test started (servers, browsers, the keyring, its D-Bus daemon) is ended
# when the test ends, also after a crash or a timeout: every process that inherited this
# run's QV_TEST_TMP is killed, including those that detached into a session of their own.
set -uo pipefail
tmp=$(mktemp -d "${TMPDIR:-/tmp}/qvtest.XXXXXX")

end_leftovers() {
  local marker="QV_TEST_TMP=$tmp" proc pid round
  # Children forked from here on must not carry the marker, or the scan would find them.
  unset QV_TEST_TMP
  for round in 1 2 3; do
    local found=0
    for proc in /proc/[0-9]*; do
      pid=${proc#/proc/}
      [ "$pid" = "$$" ] && continue
      if grep -qzxF -- "$marker" "$proc/environ" 2>/dev/null; then
        kill -KILL "$pid" 2>/dev/null && found=1
      fi
    done
    [ $found -eq 0 ] && break
    sleep 0.2
  done
}

cleanup() {
  end_leftovers
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

# Temporary files too: a test that crashes or is stopped cannot leave its scratch folders behind.
export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data" \
       XDG_CACHE_HOME="$tmp/cache" XDG_RUNTIME_DIR="$tmp/runtime" QV_TEST_TMP="$tmp" TMPDIR="$tmp/tmp"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR" "$TMPDIR"
chmod 700 "$XDG_RUNTIME_DIR"

limit=${QV_TEST_TIMEOUT:-120}
# The limit is for an idle machine. A machine with more work than cores stretches every test
# alike, so the limit grows with the load average when the test starts, up to four times;
# QV_TEST_TIME_SCALE sets the factor instead. QTest's limit for one function follows it.
scale=${QV_TEST_TIME_SCALE:-$(awk -v cores="$(nproc)" \
  '{ l = ($1 > $2 ? $1 : $2) / cores; if (l < 1) l = 1; if (l > 4) l = 4; printf "%.2f", l }' /proc/loadavg)}
limit=$(awk -v l="$limit" -v s="$scale" 'BEGIN { printf "%d", l * s + 0.5 }')
export QTEST_FUNCTION_TIMEOUT=$((limit * 1000))
read -r -a launcher <<<"${QV_TEST_LAUNCHER:-}"
# timeout puts the test in a process group of its own and signals the whole group. It runs
# in the background so that a TERM from ctest reaches the trap (and the clean-up) at once.
timeout --signal=ABRT --kill-after=20 "$limit" dbus-run-session -- bash -c '
  printf "qvtest" | gnome-keyring-daemon --daemonize --unlock --components=secrets >/dev/null 2>&1
  exec "$@"' isolated-run "${launcher[@]}" "$@" </dev/null &
wait $!
status=$?
if [ $status -eq 124 ] || [ $status -eq 137 ]; then
  echo "isolated-run: the test did not end within ${limit} s and was stopped" >&2
fi
exit $status
