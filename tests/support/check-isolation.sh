#!/usr/bin/env bash
# Checks isolated-run.sh itself: a test that hangs is stopped at its own time limit, and
# whatever a test leaves running (a detached daemon, a child holding the output pipe) is
# ended with it, so ctest never waits on a dead test's servers.
set -uo pipefail
runner="$(dirname "$0")/isolated-run.sh"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# 1. A hang ends at QV_TEST_TIMEOUT, stretched by the load factor (fixed here at 2), with the
#    runner's message, not at ctest's timeout.
start=$(date +%s)
out=$(QV_TEST_TIMEOUT=2 QV_TEST_TIME_SCALE=2 "$runner" bash -c 'sleep 300' 2>&1)
status=$?
elapsed=$(( $(date +%s) - start ))
[ $status -eq 124 ] || fail "a hanging test ended with status $status, expected 124"
# The bounds leave room for a loaded machine (starting the D-Bus session and the keyring
# took 31 s once at a load of 130) and stay far below the leftovers' own 300 s.
[ $elapsed -lt 120 ] || fail "a hanging test took ${elapsed} s to be stopped"
[ $elapsed -ge 4 ] || fail "a hanging test was stopped after ${elapsed} s, before its stretched limit"
grep -q "did not end within 4 s" <<<"$out" || fail "no time-limit message for the stretched limit: $out"

# 2. A test that dies leaves a daemon (own session, holding stderr) and a plain child:
#    both are gone when the runner returns, and the runner returns at once.
marker="qv-isolation-$$-$RANDOM"
start=$(date +%s)
# Command substitution waits for every holder of the pipe: it returns only once the
# leftovers are dead.
out=$("$runner" bash -c "setsid sleep 301 $marker & sleep 302 $marker & kill -SEGV \$\$" 2>&1)
status=$?
elapsed=$(( $(date +%s) - start ))
[ $status -ne 0 ] || fail "a crashed test reported success"
[ $elapsed -lt 120 ] || fail "the runner waited ${elapsed} s for a crashed test's leftovers"
if pgrep -f "$marker" >/dev/null; then
  fail "processes left running: $(pgrep -af "$marker")"
  pkill -KILL -f "$marker"
fi

# 3. A passing test passes, with its own HOME.
out=$("$runner" bash -c 'test "$HOME" != "'"$HOME"'" && test -d "$XDG_RUNTIME_DIR"' 2>&1) \
  || fail "a passing test failed: $out"

if [ $failures -eq 0 ]; then echo "isolation checks passed"; exit 0; fi
exit 1
