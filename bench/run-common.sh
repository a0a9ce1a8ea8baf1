#!/usr/bin/env bash
# What every benchmark's run.sh does first, sourced by them:
#
#   . "$(dirname "$0")/../run-common.sh"
#   bench_start bench_NAME "$@"; shift "$bench_shift"
#
# bench_start is bench_locate and then bench_build.

# Takes an optional leading "--build DIR" (default: the tree's build folder) and
# sets $repo, $build and $bench_shift (how many arguments it took).
bench_locate() {
  repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  build="$repo/build"
  bench_shift=0
  if [ "${1:-}" = "--build" ]; then
    build=$(cd "$2" && pwd)
    bench_shift=2
  fi
}

# Configures $build if it has never been, builds the benchmark and sets $bench (the
# program); answers --help / -h among the options from the program itself, without
# starting a run.
bench_build() {
  local target=$1
  shift
  [ -f "$build/build.ninja" ] || cmake -S "$repo" -B "$build" -G Ninja >/dev/null
  cmake --build "$build" --target "$target" >/dev/null
  bench="$build/bin/$target"
  case " $* " in
    *" --help "* | *" -h "*) exec "$bench" --help ;;
  esac
}

bench_start() {
  local target=$1
  shift
  bench_locate "$@"
  shift "$bench_shift"
  bench_build "$target" "$@"
}

# Runs $bench with the given options on SQLite, then on a throw-away PostgreSQL
# server (QV_PG_PORT chooses its port); fails when either run failed.
bench_both_engines() {
  local status=0
  "$bench" --engine sqlite "$@" || status=1
  echo
  # shellcheck disable=SC1091
  . "$repo/tests/support/start-postgres.sh"
  set +e +u +o pipefail
  "$bench" --engine postgres "$@" || status=1
  stop_test_postgres
  return $status
}
