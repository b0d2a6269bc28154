#!/usr/bin/env bash
# Times one dbf2ext-cli call on a batch of small tables against cp of the same files, in runs taken
# alternately, and prints the median of each and their ratio.
#
#   bash benchmarks/compare_batch_with_cp.sh [TABLES] [RUNS]     (defaults: 5000 and 9)
#
# Every table is about 600 bytes (5 records of 76 bytes, Cyrillic text in code page 866); the batch is
# converted with derived outputs beside the sources (`dbf2ext-cli -q -m oem-ansi *.dbf`) and copied by
# `cp *.dbf` into another folder. Outputs and copies are removed between runs, untimed. Everything lives
# on tmpfs (/dev/shm) when there is one. BUILD_DIR chooses the build folder (default build-bench); CLI
# names another dbf2ext-cli to time instead of building one.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tables=${1:-5000}
runs=${2:-9}
build_dir=${BUILD_DIR:-$root/build-bench}

if [ -z "${CLI:-}" ]; then
  bash "$root/scripts/install-deps.sh"
  cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DBUILD_GUI=OFF >/dev/null
  cmake --build "$build_dir" -j2 --target dbf2ext-cli >/dev/null
fi
cli=${CLI:-$build_dir/apps/cli/dbf2ext-cli}

work_root=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && work_root=/dev/shm
work=$(mktemp -d "$work_root/dbf2ext-batch-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/tables" "$work/copies"

# One table written with the standard library alone, then copied under every name.
python3 - "$work/tables/t00000.dbf" <<'EOF'
import struct, sys
fields = [(b"NAME", b"C", 30, 0), (b"CITY", b"C", 20, 0), (b"QTY", b"N", 6, 0), (b"PRICE", b"N", 10, 2),
          (b"BORN", b"D", 8, 0), (b"OK", b"L", 1, 0)]
record_length = 1 + sum(f[2] for f in fields)
rows = [("Иванов Петр", "Москва", "12", "3.50", "19800131", "T"),
        ("Сидоренко Мария", "Новосибирск", "-7", "1200.00", "20240229", "F"),
        ("Ёлкин", "Тверь", "0", "0.10", "19991231", "Y"),
        ("Щукина", "Омск", "345", "99.99", "20010101", "N"),
        ("Юрьевич", "Казань", "5", "1.00", "19700615", "T")]
header_length = 32 + 32 * len(fields) + 1
out = bytearray(struct.pack("<BBBBIHH20x", 3, 124, 1, 1, len(rows), header_length, record_length))
out[29] = 0x26
for name, kind, length, decimals in fields:
    out += struct.pack("<11sc4xBB14x", name, kind, length, decimals)
out += b"\r"
for row in rows:
    out += b" "
    for (name, kind, length, decimals), value in zip(fields, row):
        text = value.encode("cp866")
        out += text.ljust(length) if kind == b"C" else text.rjust(length)
out += b"\x1a"
open(sys.argv[1], "wb").write(out)
EOF
for ((i = 1; i < tables; i++)); do printf '%s/tables/t%05d.dbf\n' "$work" "$i"; done |
  xargs -n 500 -P 1 sh -c 'for f; do cp "$0" "$f"; done' "$work/tables/t00000.dbf"
cat "$work"/tables/* >/dev/null
echo "$tables tables of $(stat -c %s "$work/tables/t00000.dbf") bytes in $work_root; $runs runs each; $(nproc) processors"

now_ns() { date +%s%N; }
convert() { (cd "$work/tables" && "$cli" -q -m oem-ansi -- *.dbf); }
copy() { (cd "$work/tables" && cp -- *.dbf "$work/copies/"); }
# Prints the wall time of one command in nanoseconds, then removes what it wrote.
timed() {
  local start end
  start=$(now_ns)
  "$@" >/dev/null
  end=$(now_ns)
  find "$work/tables" -name '*.dat' -delete -o -name '*.sql' -delete
  find "$work/copies" -type f -delete
  echo $((end - start))
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

conversions=""
copies=""
ratios=""
for ((run = 1; run <= runs; run++)); do
  # cp first or second in turn, so that neither always meets the other's leftovers.
  if ((run % 2)); then
    b=$(timed copy)
    a=$(timed convert)
  else
    a=$(timed convert)
    b=$(timed copy)
  fi
  conversions+="$a "
  copies+="$b "
  ratios+="$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.4f", a / b }') "
done
conversion_median=$(tr ' ' '\n' <<<"$conversions" | grep . | median)
copy_median=$(tr ' ' '\n' <<<"$copies" | grep . | median)
ratio_median=$(tr ' ' '\n' <<<"$ratios" | grep . | median)
awk -v a="$conversion_median" -v b="$copy_median" -v r="$ratio_median" 'BEGIN {
  printf "dbf2ext-cli: median %.3f s; cp: median %.3f s; ratio of the medians %.2f; median of the paired ratios %.2f\n",
         a / 1e9, b / 1e9, a / b, r }'
