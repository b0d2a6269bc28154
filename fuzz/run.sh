#!/usr/bin/env bash
# Builds the fuzz target with clang and fuzzes the conversion for SECONDS (default 60), one job.
# New inputs go to <build>/corpus, faults to <build>/artifacts/; the seed corpus is only read.
# Usage: bash fuzz/run.sh [SECONDS] [extra libFuzzer options...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${1:-60}
shift || true

CXX=clang++ cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBUILD_FUZZER=ON -DBUILD_TESTING=OFF -DBUILD_CLI=OFF >/dev/null
cmake --build "$build_dir" -j2 --target conversion_fuzzer

mkdir -p "$build_dir/corpus" "$build_dir/artifacts"
exec "$build_dir/fuzz/conversion_fuzzer" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
  -artifact_prefix="$build_dir/artifacts/" -print_final_stats=1 "$@" \
  "$build_dir/corpus" "$root/fuzz/corpus"
