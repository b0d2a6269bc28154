#!/usr/bin/env bash
# Builds the fuzz targets with clang and fuzzes one for SECONDS (default 60), one job: the whole
# conversion, with FUZZ_TARGET=copier_fuzzer the chunked copier against the block-by-block copy, or with
# FUZZ_TARGET=memo_fuzzer memo files of every format.
# New inputs go to <build>/corpus (or <build>/copier_corpus), faults to <build>/artifacts/; the seed
# corpus is only read.
# Usage: [FUZZ_TARGET=copier_fuzzer] bash fuzz/run.sh [SECONDS] [extra libFuzzer options...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${1:-60}
shift || true

CXX=clang++ cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBUILD_FUZZER=ON -DBUILD_TESTING=OFF -DBUILD_CLI=OFF -DBUILD_GUI=OFF >/dev/null
target=${FUZZ_TARGET:-conversion_fuzzer}
case "$target" in
  conversion_fuzzer) corpus=corpus ;;
  copier_fuzzer) corpus=copier_corpus ;;
  memo_fuzzer) corpus=memo_corpus ;;
  *) echo "run.sh: unknown fuzz target $target" >&2; exit 64 ;;
esac
cmake --build "$build_dir" -j2 --target "$target"

mkdir -p "$build_dir/$corpus" "$build_dir/artifacts"
exec "$build_dir/fuzz/$target" -max_total_time="$seconds" -max_len=8192 -timeout=10 \
  -artifact_prefix="$build_dir/artifacts/" -print_final_stats=1 "$@" \
  "$build_dir/$corpus" "$root/fuzz/$corpus"
