#!/usr/bin/env bash
# Sets up the machine, builds the program and runs the whole test suite.
#   scripts/test.sh             normal build in build/
#   scripts/test.sh --sanitize  AddressSanitizer + UndefinedBehaviorSanitizer build in build-asan/
#   scripts/test.sh --thread    ThreadSanitizer build in build-tsan/, the tests whose code runs on
#                               several threads (label "threads")
# QV_WERROR=ON builds with warnings as errors (CI does).
set -euo pipefail
cd "$(dirname "$0")/.."

mode=normal
case "${1:-}" in
  --sanitize) mode=asan ;;
  --thread) mode=tsan ;;
  "") ;;
  *) echo "usage: $0 [--sanitize|--thread]" >&2; exit 2 ;;
esac

bash scripts/setup.sh

configure=(-G Ninja -DQV_WERROR="${QV_WERROR:-OFF}")
ctest_filter=()
case $mode in
  asan)
    build=${QV_BUILD_DIR:-build-asan}
    configure+=(-DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=ON)
    # strict_string_checks stays on for our code; asan.supp spares one library that keeps
    # unterminated buffers on purpose. No leak check: LeakSanitizer's stop-the-world step at
    # exit crashed ("Tracer caught signal 11") in processes whose tests had all passed, twice
    # in one run on a loaded machine, which no suppression can prevent.
    export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:handle_abort=1:suppressions=$PWD/tests/support/asan.supp"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    export LSAN_OPTIONS="suppressions=$PWD/tests/support/lsan.supp:print_suppressions=0"
    ;;
  tsan)
    build=${QV_BUILD_DIR:-build-tsan}
    configure+=(-DCMAKE_BUILD_TYPE=Debug -DQV_THREAD_SANITIZE=ON)
    export TSAN_OPTIONS="halt_on_error=1:abort_on_error=1:second_deadlock_stack=1:die_after_fork=0:handle_abort=1:suppressions=$PWD/tests/support/tsan.supp"
    ctest_filter=(-L threads)
    # Without address randomisation: on some kernels the sanitizer's fixed shadow layout
    # meets a randomised mapping and it fails to allocate at random.
    export QV_TEST_LAUNCHER="setarch $(uname -m) -R"
    ;;
  *)
    build=${QV_BUILD_DIR:-build}
    configure+=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
    ;;
esac
cmake -S . -B "$build" "${configure[@]}"
if [ $mode = tsan ]; then cmake --build "$build" --target threaded_tests; else cmake --build "$build"; fi

# The PostgreSQL catalog tests need a server: a throw-away cluster on a loopback port.
source tests/support/start-postgres.sh
trap stop_test_postgres EXIT
export QV_REQUIRE_PG=1

ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "${ctest_filter[@]}"
