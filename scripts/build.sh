#!/usr/bin/env bash
# Configures and builds everything into build/ (or $BUILD_DIR), one job per processor (two at least).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release "$@"
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -ge 2 ] || jobs=2
cmake --build "$build_dir" -j"$jobs"
