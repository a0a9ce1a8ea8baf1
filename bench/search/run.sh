#!/usr/bin/env bash
# Search benchmark: builds bench_search and runs it on SQLite and on a throw-away
# PostgreSQL server, with 2,000, 10,000 and 50,000 products by default.
#
#   bench/search/run.sh [--build DIR] [bench_search options: --sizes A,B,..., --rounds N]
set -eu
# shellcheck source-path=SCRIPTDIR source=../run-common.sh
. "$(dirname "$0")/../run-common.sh"
bench_start bench_search "$@"
shift "$bench_shift"
bench_both_engines "$@"
