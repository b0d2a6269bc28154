#!/usr/bin/env bash
# Times a run through the window's own handler (window_bench, off screen) against dbf2ext-cli on the
# same job, in paired runs taken alternately, and prints the median ratio window/cli with its spread
# and the number of times the progress bar was painted.
#
#   bash benchmarks/compare_window_with_cli.sh [MEBIBYTES...] [-- PAIRS]   (defaults: 256 1024 -- 9)
#
# Both sides are timed in-process, as the run alone: the window's run is the click on btnExe, timed
# inside window_bench; the console program's run is its whole-process wall time less the median
# wall time of `dbf2ext-cli --version` (starting, loading and ending the process), measured in the
# same session. The ratio of the two whole processes is printed too; the window's includes starting
# Qt and building the window. Sources and outputs live on tmpfs (/dev/shm) when there is one.
# BUILD_DIR chooses the build folder (default build-bench).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
sizes=()
pairs=9
while [ $# -gt 0 ]; do
  if [ "$1" = "--" ]; then
    pairs=${2:-9}
    break
  fi
  sizes+=("$1")
  shift
done
[ ${#sizes[@]} -gt 0 ] || sizes=(256 1024)
build_dir=${BUILD_DIR:-$root/build-bench}

bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DBUILD_GUI=ON \
  -DBUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build_dir" -j2 --target dbf2ext-cli make_source window_bench >/dev/null
cli=$build_dir/apps/cli/dbf2ext-cli
window=$build_dir/benchmarks/window_bench
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

work_root=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && work_root=/dev/shm
work=$(mktemp -d "$work_root/dbf2ext-winbench-XXXXXX")
trap 'rm -rf "$work"' EXIT

now_ns() { date +%s%N; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
spread() { sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%.2f-%.2f", lo, hi }'; }
column() { tr ' ' '\n' <<<"$1" | grep .; }

# The console program's fixed cost, to take from its whole-process times.
starts=""
for ((i = 0; i < 2 * pairs + 1; i++)); do
  start=$(now_ns)
  "$cli" --version >/dev/null
  starts+="$(($(now_ns) - start)) "
done
cli_start_ns=$(column "$starts" | median)

echo "$pairs pairs per case; $(nproc) processors; files in $work_root; QT_QPA_PLATFORM=$QT_QPA_PLATFORM"
echo "dbf2ext-cli --version takes $(awk -v t="$cli_start_ns" 'BEGIN { printf "%.1f ms", t / 1e6 }') (taken from its times)"
printf '\n%-8s %-5s %-8s %-16s %-11s %-16s %-9s %-9s %s\n' source mode records "median window/cli" spread \
  "whole processes" "cli run" "window run" paints
cases=("0 1" "1 1" "0 1000" "1 1000")
for size_mib in "${sizes[@]}"; do
  source_file=$work/source-$size_mib.dbf
  "$build_dir/benchmarks/make_source" "$source_file" "$size_mib" >/dev/null
  cat "$source_file" >/dev/null
  for c in "${cases[@]}"; do
    read -r mode records <<<"$c"
    ratios="" processes="" cli_runs="" window_runs="" paints=""
    for ((pair = 1; pair <= pairs; pair++)); do
      for side in window cli; do
        # The window first or second in turn, so that neither always meets the other's leftovers.
        if ((pair % 2 == 0)); then side=$([ "$side" = window ] && echo cli || echo window); fi
        start=$(now_ns)
        if [ "$side" = window ]; then
          window_s=""
          read -r window_s window_paints < <("$window" "$source_file" "$records" "$mode" "$work" 2>/dev/null) || true
          window_ns=$(($(now_ns) - start))
          [ -n "$window_s" ] || { echo "window_bench failed on mode $mode, $records per block" >&2; exit 1; }
        else
          "$cli" -q -m "$mode" -n "$records" -d "$work/cli.dat" -s "$work/cli.sql" "$source_file"
          cli_ns=$(($(now_ns) - start))
        fi
        rm -f "$work/window.dat" "$work/window.sql" "$work/cli.dat" "$work/cli.sql"
      done
      ratios+="$(awk -v w="$window_s" -v c="$cli_ns" -v s="$cli_start_ns" 'BEGIN { printf "%.4f", w * 1e9 / (c - s) }') "
      processes+="$(awk -v w="$window_ns" -v c="$cli_ns" 'BEGIN { printf "%.4f", w / c }') "
      cli_runs+="$(awk -v c="$cli_ns" -v s="$cli_start_ns" 'BEGIN { printf "%.4f", (c - s) / 1e9 }') "
      window_runs+="$window_s "
      paints+="$window_paints "
    done
    printf '%-8s %-5s %-8s %-16s %-11s %-16s %-9s %-9s %s\n' "$size_mib MiB" "$mode" "$records" \
      "$(printf '%.3f' "$(column "$ratios" | median)")" "$(column "$ratios" | spread)" \
      "$(printf '%.3f' "$(column "$processes" | median)")" \
      "$(printf '%.3f s' "$(column "$cli_runs" | median)")" "$(printf '%.3f s' "$(column "$window_runs" | median)")" \
      "$(column "$paints" | median)"
  done
  rm -f "$source_file"
done
