#!/usr/bin/env bash
# Photo benchmark: builds bench_photos and runs it with its work folder (the
# cached test photos, the catalog it makes) inside the build folder.
#
#   bench/photos/run.sh [--build DIR] [--clean] [bench_photos options: --quick, --photos N, ...]
#
# --clean removes the cached photos and everything else the benchmark made.
set -eu
# shellcheck source-path=SCRIPTDIR source=../run-common.sh
. "$(dirname "$0")/../run-common.sh"
bench_locate "$@"
shift "$bench_shift"
work="$build/bench-data"
if [ "${1:-}" = "--clean" ]; then
  rm -rf "$work"
  echo "Borrado $work"
  exit 0
fi
bench_build bench_photos "$@"
command -v vipsthumbnail >/dev/null 2>&1 || echo "Aviso: no se encuentra vipsthumbnail (paquete libvips-tools); use --no-vips" >&2
exec "$bench" --work "$work" "$@"
