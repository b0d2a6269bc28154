#!/usr/bin/env bash
# Times dbf2ext-cli against cp of the same source, in paired runs taken alternately, and prints the
# median ratio (with its spread) and the peak memory of each case.
#
#   bash benchmarks/compare_with_cp.sh [MEBIBYTES] [PAIRS]     (defaults: 1024 and 9)
#
# The source is generated once (Cyrillic text in character fields, numeric, date and logical fields,
# some deleted records); the cases marked "typed" also write the typed script, for which the copy decodes every
# record in user space to settle the script's guards. The source and the outputs live on tmpfs (/dev/shm) when there is one, so
# that the page cache is warm and no disk takes part. BUILD_DIR chooses the build folder
# (default build-bench).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
size_mib=${1:-1024}
pairs=${2:-9}
build_dir=${BUILD_DIR:-$root/build-bench}

bash "$root/scripts/install-deps.sh"
if [ ! -x /usr/bin/time ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y -q time >/dev/null
fi
cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DBUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build_dir" -j2 --target dbf2ext-cli make_source >/dev/null
cli=$build_dir/apps/cli/dbf2ext-cli

work_root=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && work_root=/dev/shm
work=$(mktemp -d "$work_root/dbf2ext-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
source_file=$work/source.dbf
"$build_dir/benchmarks/make_source" "$source_file" "$size_mib"
cat "$source_file" >/dev/null
echo "source: $(stat -c %s "$source_file") bytes in $work_root; $pairs pairs per case; $(nproc) processors"

now_ns() { date +%s%N; }
# Prints the wall time of one command in nanoseconds; its outputs are removed afterwards.
timed() {
  local start end
  start=$(now_ns)
  "$@" >/dev/null
  end=$(now_ns)
  rm -f "$work/out.dat" "$work/out.sql" "$work/out.cp" "$work/out.typed.sql"
  echo $((end - start))
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
spread() { sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%.2f-%.2f", lo, hi }'; }

cases=("0 1000" "1 1000" "2 1000" "0 1" "0 99999999" "1 1" "1 99999999" "0 1000 typed" "1 1000 typed")
# The options of a case's run: mode, records per block and, for a typed case, the typed script.
run_options() {
  local -a options=(-q -m "$1" -n "$2" -d "$work/out.dat" -s "$work/out.sql")
  [ -n "${3:-}" ] && options+=(--typed-script "$work/out.typed.sql")
  printf '%s\n' "${options[@]}"
}
declare -A ratios
for ((pair = 1; pair <= pairs; pair++)); do
  for c in "${cases[@]}"; do
    read -r mode records typed <<<"$c"
    mapfile -t options < <(run_options "$mode" "$records" "$typed")
    # cp first or second in turn, so that neither always meets the other's leftovers.
    if ((pair % 2)); then
      copy=$(timed cp "$source_file" "$work/out.cp")
      conv=$(timed "$cli" "${options[@]}" "$source_file")
    else
      conv=$(timed "$cli" "${options[@]}" "$source_file")
      copy=$(timed cp "$source_file" "$work/out.cp")
    fi
    ratios[$c]+="$(awk -v a="$conv" -v b="$copy" 'BEGIN { printf "%.4f", a / b }') "
    copies+="$copy "
  done
done

peak_kib() {
  /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1
  rm -f "$work/out.dat" "$work/out.sql" "$work/out.typed.sql"
}
printf '\n%-6s %-16s %-14s %-13s %-20s %s\n' mode records "median x cp" spread "x 1000 per block" "peak RSS"
declare -A medians
for c in "${cases[@]}"; do
  medians[$c]=$(tr ' ' '\n' <<<"${ratios[$c]}" | grep . | median)
done
for c in "${cases[@]}"; do
  read -r mode records typed <<<"$c"
  mapfile -t options < <(run_options "$mode" "$records" "$typed")
  relative=$(awk -v a="${medians[$c]}" -v b="${medians[$mode 1000]}" 'BEGIN { printf "%.2f", a / b }')
  kib=$(peak_kib "$cli" "${options[@]}" "$source_file")
  printf '%-6s %-16s %-14s %-13s %-20s %s\n' "$mode" "$records${typed:+ $typed}" "$(printf '%.3f' "${medians[$c]}")" \
    "$(tr ' ' '\n' <<<"${ratios[$c]}" | grep . | spread)" "$relative" "$((kib / 1024)) MiB"
done
cp_median=$(tr ' ' '\n' <<<"$copies" | grep . | median)
echo "median cp time: $(awk -v t="$cp_median" 'BEGIN { printf "%.3f s", t / 1e9 }'); peak RSS of cp: $(($(peak_kib cp "$source_file" "$work/out.dat") / 1024)) MiB"
