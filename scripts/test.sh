#!/usr/bin/env bash
# Sets up the machine, builds the program and runs the whole test suite.
#   scripts/test.sh             normal build in build/
#   scripts/test.sh --sanitize  AddressSanitizer + UndefinedBehaviorSanitizer build in build-asan/
set -euo pipefail
cd "$(dirname "$0")/.."

sanitize=0
[ "${1:-}" = "--sanitize" ] && sanitize=1

bash scripts/setup.sh

if [ $sanitize -eq 1 ]; then
  build=${QV_BUILD_DIR:-build-asan}
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=ON
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  export LSAN_OPTIONS="suppressions=$PWD/tests/support/lsan.supp:print_suppressions=0"
else
  build=${QV_BUILD_DIR:-build}
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build"

# The PostgreSQL catalog tests need a server: a throw-away cluster on a loopback port.
source tests/support/start-postgres.sh
trap stop_test_postgres EXIT
export QV_REQUIRE_PG=1

ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
