#!/usr/bin/env bash
# Concurrency soak: builds bench_concurrency and runs it on SQLite and on a
# throw-away PostgreSQL server, 2 editors x 1,000 sequences each by default.
#
#   bench/concurrency/run.sh [--build DIR] [bench_concurrency options: --sequences N, --products N, --seed N]
set -eu
# shellcheck source-path=SCRIPTDIR source=../run-common.sh
. "$(dirname "$0")/../run-common.sh"
bench_start bench_concurrency "$@"
shift "$bench_shift"
bench_both_engines "$@"
