#!/bin/sh
# Upload benchmark: builds bench_upload and runs it, once per connection count.
#
#   bench/upload/run.sh [--build DIR] [bench_upload options: --files N, --tls, ...]
#
# Without --connections it runs with 1, 2 and 4 connections, over FTP and then FTPS
# (only FTPS with --tls).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build="$repo/build"
if [ "${1:-}" = "--build" ]; then
  build=$2
  shift 2
fi
command -v lftp >/dev/null 2>&1 || { echo "Falta lftp (paquete lftp)" >&2; exit 1; }
[ -f "$build/build.ninja" ] || cmake -S "$repo" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target bench_upload >/dev/null
case " $* " in
  *" --help "*|*" -h "*) exec "$build/bin/bench_upload" --help ;;
esac
case " $* " in
  *" --connections "*) exec "$build/bin/bench_upload" "$@" ;;
esac
case " $* " in
  *" --tls "*) securities="--tls" ;;
  *) securities="plain --tls" ;;
esac
for security in $securities; do
  for n in 1 2 4; do
    if [ "$security" = plain ]; then
      "$build/bin/bench_upload" --connections "$n" "$@"
    else
      "$build/bin/bench_upload" --connections "$n" "$@" --tls
    fi
    echo
  done
done
