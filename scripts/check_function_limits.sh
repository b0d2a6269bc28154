#!/usr/bin/env bash
# Checks the function limits in .clang-tidy over every source in src/ and apps/, with the compile
# commands of a build tree (default build/). Fails on the first function over a limit.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-$root/build}
[ -f "$build_dir/compile_commands.json" ] || { echo "no compile_commands.json in $build_dir" >&2; exit 2; }
cd "$root"
find src apps -name '*.cpp' -print0 |
  xargs -0 -P2 -n4 clang-tidy -p "$build_dir" --quiet --header-filter="^$root/(src|apps)/"
