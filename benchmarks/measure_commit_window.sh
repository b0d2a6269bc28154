#!/usr/bin/env bash
# Measures how long dbf2ext-cli holds the termination signals while it puts complete outputs in place
# over earlier ones, that is the window between "complete" and "renamed", and how long the whole run
# takes after the outputs are complete.
#
#   bash benchmarks/measure_commit_window.sh FOLDER [MEBIBYTES] [RUNS]    (defaults: 2048 and 5)
#
# The source (MEBIBYTES of generated records) and the outputs live in FOLDER; every run replaces a data
# file of the same size. The times come from strace -ttt -T: the window runs from the call that blocks
# SIGHUP, SIGINT and SIGTERM to the call that restores the signal mask; "after complete" runs from the
# close of the last output to the end of the process. BUILD_DIR chooses the build folder (default
# build-bench); CLI names another dbf2ext-cli to measure instead of building one.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
folder=${1:?usage: measure_commit_window.sh FOLDER [MEBIBYTES] [RUNS]}
size_mib=${2:-2048}
runs=${3:-5}
build_dir=${BUILD_DIR:-$root/build-bench}

command -v strace >/dev/null || { echo "strace is needed" >&2; exit 1; }
cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DBUILD_GUI=OFF \
  -DBUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build_dir" -j2 --target dbf2ext-cli make_source >/dev/null
cli=${CLI:-$build_dir/apps/cli/dbf2ext-cli}

work=$(mktemp -d "$folder/dbf2ext-window-XXXXXX")
trap 'rm -rf "$work"' EXIT
"$build_dir/benchmarks/make_source" "$work/source.dbf" "$size_mib"
"$cli" -q -d "$work/out.dat" -s "$work/out.sql" "$work/source.dbf"
echo "source: $(stat -c %s "$work/source.dbf") bytes in $(df --output=fstype "$work" | tail -n 1) ($folder)"

for ((run = 1; run <= runs; run++)); do
  strace -ttt -T -o "$work/trace" -e trace=rt_sigprocmask,close,rename,renameat,renameat2,unlink,unlinkat,exit_group \
    "$cli" -q -d "$work/out.dat" -s "$work/out.sql" "$work/source.dbf"
  awk '
    / rt_sigprocmask\(SIG_BLOCK, \[HUP INT TERM\]/ && !held { held = $1 }
    / rt_sigprocmask\(SIG_SETMASK/ && held && !released { released = $1 + substr($NF, 2) }
    / close\(/ && !held { complete = $1 }
    / exit_group\(/ { end = $1 }
    /rename/ { renames = renames sprintf(" %.1f", substr($NF, 2) * 1000) }
    /unlink/ { unlinks = unlinks sprintf(" %.1f", substr($NF, 2) * 1000) }
    END {
      printf "window %.1f ms; after complete %.1f ms; renames (ms):%s; removals (ms):%s\n",
             (released - held) * 1000, (end - complete) * 1000, renames, unlinks ? unlinks : " none"
    }' "$work/trace"
done
