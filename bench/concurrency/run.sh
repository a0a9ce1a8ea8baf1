#!/usr/bin/env bash
# Concurrency soak: builds bench_concurrency and runs it on SQLite and on a
# throw-away PostgreSQL server, 2 editors x 1,000 sequences each by default.
#
#   bench/concurrency/run.sh [--build DIR] [bench_concurrency options: --sequences N, --products N, --seed N]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build="$repo/build"
if [ "${1:-}" = "--build" ]; then
  build=$2
  shift 2
fi
[ -f "$build/build.ninja" ] || cmake -S "$repo" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target bench_concurrency >/dev/null
case " $* " in
  *" --help "*|*" -h "*) exec "$build/bin/bench_concurrency" --help ;;
esac
bench="$build/bin/bench_concurrency"
status=0
"$bench" --engine sqlite "$@" || status=1
echo
# shellcheck disable=SC1091
. "$repo/tests/support/start-postgres.sh"
set +e +u +o pipefail
"$bench" --engine postgres "$@" || status=1
stop_test_postgres
exit $status
