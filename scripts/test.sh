#!/usr/bin/env bash
# Installs what is missing, checks that the C++ sources are formatted, builds, and runs every test;
# then builds everything again with AddressSanitizer and UndefinedBehaviorSanitizer into build-asan/
# (or $SANITIZE_BUILD_DIR) and runs every test there too. With clang the sanitizer build also holds
# the fuzz target, which replays its seed corpus and every input that once exposed a fault.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${BUILD_DIR:-$root/build}
sanitize_dir=${SANITIZE_BUILD_DIR:-$root/build-asan}
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/format.sh" --check

# One test per processor, at most eight, so that the window's timing tests are not starved of time.
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -ge 2 ] || jobs=2
[ "$jobs" -le 8 ] || jobs=8

BUILD_DIR=$build_dir bash "$root/scripts/build.sh"
(cd "$build_dir" && ctest --output-on-failure -j"$jobs")

compiler=g++
fuzzer=OFF
if command -v clang++ >/dev/null; then
  compiler=clang++
  fuzzer=ON
fi
CXX=$compiler BUILD_DIR=$sanitize_dir bash "$root/scripts/build.sh" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSANITIZE=ON -DBUILD_FUZZER=$fuzzer
cd "$sanitize_dir"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  LSAN_OPTIONS=suppressions=$root/tests/sanitizers/lsan.supp ctest --output-on-failure -j"$jobs"
