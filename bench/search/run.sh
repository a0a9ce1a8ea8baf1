#!/usr/bin/env bash
# Search benchmark: builds bench_search and runs it on SQLite and on a throw-away
# PostgreSQL server, with 2,000, 10,000 and 50,000 products by default.
#
#   bench/search/run.sh [--build DIR] [bench_search options: --sizes A,B,..., --rounds N]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build="$repo/build"
if [ "${1:-}" = "--build" ]; then
  build=$2
  shift 2
fi
[ -f "$build/build.ninja" ] || cmake -S "$repo" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target bench_search >/dev/null
bench="$build/bin/bench_search"
case " $* " in
  *" --help "*|*" -h "*) exec "$bench" --help ;;
esac
status=0
"$bench" --engine sqlite "$@" || status=1
echo
# shellcheck disable=SC1091
. "$repo/tests/support/start-postgres.sh"
set +e +u +o pipefail
"$bench" --engine postgres "$@" || status=1
stop_test_postgres
exit $status
