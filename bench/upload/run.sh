#!/usr/bin/env bash
# Upload benchmark: builds bench_upload and runs it, once per connection count.
#
#   bench/upload/run.sh [--build DIR] [bench_upload options: --files N, --tls, ...]
#
# Without --connections it runs with 1, 2 and 4 connections, over FTP and then FTPS
# (only FTPS with --tls).
set -eu
command -v lftp >/dev/null 2>&1 || { echo "Falta lftp (paquete lftp)" >&2; exit 1; }
# shellcheck source-path=SCRIPTDIR source=../run-common.sh
. "$(dirname "$0")/../run-common.sh"
bench_start bench_upload "$@"
shift "$bench_shift"
case " $* " in
  *" --connections "*) exec "$bench" "$@" ;;
esac
case " $* " in
  *" --tls "*) securities="--tls" ;;
  *) securities="plain --tls" ;;
esac
for security in $securities; do
  for n in 1 2 4; do
    if [ "$security" = plain ]; then
      "$bench" --connections "$n" "$@"
    else
      "$bench" --connections "$n" "$@" --tls
    fi
    echo
  done
done
