#!/usr/bin/python3
"""Times the typed script of a dBASE III table with a memo field in an embedded Firebird 3, dialect 3: once with
its memos (the memo data file and the block that assembles them), once with the memo field left out (the data file
on a path nothing may be put beside, so that no memo data file is written), for memos of each size asked for.
Each run loads the table script into a fresh database and times the typed script alone, wall clock around isql;
runs alternate and the medians, their ratio and the memo bytes per second are printed.

    /usr/bin/python3 benchmarks/memo_typed_bench.py --cli build/apps/cli/dbf2ext-cli --rows 20000 --sizes 100 2000 \\
        --runs 3

Firebird 3 (isql-fb and /usr/lib/<arch>/firebird/3.0) must be installed, as for the Firebird tests.
"""

import argparse
import os
import statistics
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "firebird"))
import firebird_harness as fb  # noqa: E402

TEXT = "Записка о поставке: Иван Петров, Санкт-Петербург. ".encode("cp866")


def writeSource(folder, rows, size):
    """A 0x83 table of NAME C(20) and NOTE M, and its .dbt with one memo of `size` bytes per record."""
    memo = bytearray(struct.pack("<I", 0).ljust(512, b"\0"))
    records = bytearray()
    for number in range(rows):
        block = len(memo) // 512
        text = (TEXT * (size // len(TEXT) + 1))[:size]
        memo += text + b"\x1a\x1a" + bytes(-(len(text) + 2) % 512)
        records += b" " + f"row {number}".encode().ljust(20) + str(block).rjust(10).encode()
    struct.pack_into("<I", memo, 0, len(memo) // 512)
    fields = b"NAME".ljust(11, b"\0") + b"C" + bytes(4) + bytes([20]) + bytes(15)
    fields += b"NOTE".ljust(11, b"\0") + b"M" + bytes(4) + bytes([10]) + bytes(15)
    header = struct.pack("<BBBBIHH", 0x83, 126, 1, 1, rows, 32 + len(fields) + 1, 31) + bytes(17) + b"\x26" + bytes(2)
    path = os.path.join(folder, f"memo{size}.dbf")
    with open(path, "wb") as stream:
        stream.write(header + fields + b"\x0d" + records + b"\x1a")
    with open(path[:-4] + ".dbt", "wb") as stream:
        stream.write(memo)
    return path


def timedLoad(firebird, name, tableScript, typedScript):
    database = firebird.database(name)
    firebird.isql(name + "-table", (fb.TFirebird.creation(3, database) + f"INPUT {fb.sqlString(tableScript)};\n").encode())
    text = f"CONNECT {fb.sqlString(database)} USER 'SYSDBA';\nINPUT {fb.sqlString(typedScript)};\n"
    start = time.perf_counter()
    firebird.isql(name + "-typed", text.encode())
    elapsed = time.perf_counter() - start
    os.remove(database)
    return elapsed


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cli", required=True)
    parser.add_argument("--rows", type=int, default=20000)
    parser.add_argument("--sizes", type=int, nargs="+", default=[100, 2000])
    parser.add_argument("--runs", type=int, default=3)
    arguments = parser.parse_args()
    home = fb.firebirdHome()
    if home is None:
        sys.exit("Firebird 3 is not installed")
    with tempfile.TemporaryDirectory(prefix="dbf2ext-memo-bench-") as folder:
        firebird = fb.TFirebird(home, folder)
        print(f"{arguments.rows} records, {arguments.runs} runs per case, {os.cpu_count()} processors")
        print("memo bytes   with memos (s)   memo field left out (s)   ratio   memo MB/s")
        for size in arguments.sizes:
            source = writeSource(folder, arguments.rows, size)
            stem = source[:-4]
            subprocess.run([arguments.cli, "-q", "--typed", source], check=True)
            left = stem + ".left.typed.sql"
            subprocess.run([arguments.cli, "-q", "-d", "/dev/null", "-s", stem + ".left.sql", "--typed-script", left,
                            source], check=True, capture_output=True)
            withMemos, without = [], []
            for run in range(arguments.runs):
                withMemos.append(timedLoad(firebird, f"m{size}-{run}", stem + ".sql", stem + ".typed.sql"))
                without.append(timedLoad(firebird, f"l{size}-{run}", stem + ".sql", left))
            a, b = statistics.median(withMemos), statistics.median(without)
            print(f"{size:10d}   {a:14.2f}   {b:23.2f}   {a / b:5.2f}   {arguments.rows * size / a / 1e6:9.1f}")


if __name__ == "__main__":
    main()
