#!/usr/bin/env bash
# Short fuzz runs, as CI makes them: builds both libFuzzer harnesses with clang in a
# build folder of their own and runs each for about a minute on its seeds, at once,
# under the limits that make a decode taking too much memory or time a finding.
#
#   fuzz/run-short.sh [BUILD_FOLDER] [SECONDS]     (defaults: build-fuzz, 60)
#
# Exits non-zero on any finding (crash, sanitizer report, leak, more than 512 MB, an
# input over 10 s); the input is kept as BUILD_FOLDER/findings-<harness>/<kind>-<id>
# and replays with BUILD_FOLDER/fuzz/<harness> <file>.
set -uo pipefail

source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-build-fuzz}
seconds=${2:-60}
jobs=${QV_FUZZ_JOBS:-4}

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
mkdir -p "$build"
CC=clang CXX=clang++ cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQV_FUZZ=ON -DQV_BUILD_TESTS=OFF "${launcher[@]}" >"$build/configure.log" 2>&1 || {
  cat "$build/configure.log" >&2; echo "fuzz: configuring $build failed" >&2; exit 2; }
cmake --build "$build" --target fuzz_template fuzz_photo -j"$jobs" || { echo "fuzz: build failed" >&2; exit 2; }

# run NAME MAX_LEN SEED_FOLDER...: new inputs go to a working corpus in the build folder,
# which later runs start from; the seed folders are only read.
run() {
  local name=$1 max_len=$2
  shift 2
  mkdir -p "$build/corpus-$name" "$build/findings-$name"
  QT_QPA_PLATFORM=offscreen "$build/fuzz/$name" -max_total_time="$seconds" -max_len="$max_len" \
    -rss_limit_mb=512 -timeout=10 -print_final_stats=1 -artifact_prefix="$build/findings-$name/" \
    "$build/corpus-$name" "$@" >"$build/$name.log" 2>&1
}

run fuzz_template 32768 "$source_dir/fuzz/corpus/template" &
template_pid=$!
run fuzz_photo 65536 "$source_dir/fuzz/corpus/photo" "$source_dir/tests/fixtures/photos" &
photo_pid=$!

status=0
for name in fuzz_template fuzz_photo; do
  pid=$template_pid
  [ "$name" = fuzz_photo ] && pid=$photo_pid
  if wait "$pid"; then
    echo "fuzz: $name: no finding in ${seconds} s ($(grep -o 'stat::number_of_executed_units: [0-9]*' "$build/$name.log" | grep -o '[0-9]*$') inputs)"
  else
    status=1
    echo "fuzz: $name found a problem; its log:" >&2
    tail -n 60 "$build/$name.log" >&2
    ls "$build/findings-$name" >&2
  fi
done
exit $status
