#!/bin/sh
# Photo benchmark: builds bench_photos and runs it with its work folder (the
# cached test photos, the catalog it makes) inside the build folder.
#
#   bench/photos/run.sh [--build DIR] [--clean] [bench_photos options: --quick, --photos N, ...]
#
# --clean removes the cached photos and everything else the benchmark made.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build="$repo/build"
if [ "${1:-}" = "--build" ]; then
  build=$(cd "$2" && pwd)
  shift 2
fi
work="$build/bench-data"
if [ "${1:-}" = "--clean" ]; then
  rm -rf "$work"
  echo "Borrado $work"
  exit 0
fi
command -v vipsthumbnail >/dev/null 2>&1 || echo "Aviso: no se encuentra vipsthumbnail (paquete libvips-tools); use --no-vips" >&2
cmake --build "$build" --target bench_photos >/dev/null
exec "$build/bin/bench_photos" --work "$work" "$@"
