#!/usr/bin/python3
"""Times the typed script's insert in an embedded Firebird 3: a table of one N(18,2) field, once with clean values
and once with dirty zero-filled ones (00000000000000000x), for each console program given. Each run loads the
table script into a fresh database, creates the typed table and times the INSERT ... SELECT alone (isql's SET
STATS); runs alternate between the programs and the medians are printed.

    /usr/bin/python3 benchmarks/typed_insert_bench.py --cli new=build/apps/cli/dbf2ext-cli \\
        --cli old=/path/to/older/dbf2ext-cli --rows 100000 --runs 5

Firebird 3 (isql-fb and /usr/lib/<arch>/firebird/3.0) must be installed, as for the Firebird tests.
"""

import argparse
import os
import random
import re
import statistics
import struct
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "firebird"))
import firebird_harness as fb  # noqa: E402

WIDTH = 18


def writeSource(path, values):
    """A dBASE III file of one field P N(18,2) holding the texts `values`, right-aligned."""
    recordLength = 1 + WIDTH
    header = struct.pack("<BBBBIHH", 3, 126, 1, 1, len(values), 32 + 32 + 1, recordLength) + bytes(20)
    descriptor = b"P".ljust(11, b"\0") + b"N" + bytes(4) + bytes([WIDTH, 2]) + bytes(14)
    with open(path, "wb") as stream:
        stream.write(header + descriptor + b"\x0D")
        stream.write(b"".join(b" " + value.rjust(WIDTH) for value in values))
        stream.write(b"\x1A")


def sources(folder, rows, dirtyRows):
    generator = random.Random(1)
    clean = [f"{generator.randint(-10 ** 9, 10 ** 9) / 100:.2f}".encode() for _ in range(rows)]
    paths = {"clean": os.path.join(folder, "clean.dbf"), "dirty": os.path.join(folder, "dirty.dbf")}
    writeSource(paths["clean"], clean)
    writeSource(paths["dirty"], [b"0" * (WIDTH - 1) + b"x"] * dirtyRows)
    return paths


def convert(cli, source, stem):
    fb.run([cli, "-q", "-d", stem + ".dat", "-s", stem + ".sql", "--typed-script", stem + "-typed.sql", source])
    with open(stem + "-typed.sql", encoding="utf-8", newline="") as stream:
        typed = stream.read()
    create = typed[:typed.index(";\r\n") + 1]
    insert = typed[typed.index("Insert into"):]
    insert = insert[:insert.index(";\r\n") + 1]
    return stem + ".sql", create, insert


def timeInsert(firebird, name, scriptPath, create, insert):
    """Seconds the insert took by isql's own count, and the rows and values the typed table then holds."""
    body = (f"INPUT {fb.sqlString(scriptPath)};\nCOMMIT;\n{create}\nCOMMIT;\nSET STATS ON;\n{insert}\nSET STATS OFF;\n"
            f"COMMIT;\nSET LIST ON;\nSELECT COUNT(*) AS ROWS_, COUNT(P) AS VALUES_ FROM et_data;\n")
    output = firebird.run(3, body.encode())
    elapsed = re.search(r"Elapsed time\s*=\s*([0-9.]+) sec", output)
    counts = dict(re.findall(r"^(ROWS_|VALUES_)\s+(\d+)", output, re.MULTILINE))
    if not elapsed or len(counts) != 2:
        raise fb.TestFailure(f"{name}: no timing or counts in isql's output:\n{output[-1000:]}")
    return float(elapsed.group(1)), int(counts["ROWS_"]), int(counts["VALUES_"])


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cli", action="append", required=True, metavar="NAME=PATH", help="a console program")
    parser.add_argument("--rows", type=int, default=100000, help="clean records (default 100000)")
    parser.add_argument("--dirty-rows", type=int, help="dirty records (default: as many as --rows)")
    parser.add_argument("--runs", type=int, default=5, help="runs per program and kind (default 5)")
    parser.add_argument("--kinds", default="clean,dirty", help="which values to time (default clean,dirty)")
    arguments = parser.parse_args()
    programs = dict(item.split("=", 1) for item in arguments.cli)
    home = fb.firebirdHome()
    if home is None:
        print("Firebird 3 is not installed")
        return 77
    dirtyRows = arguments.rows if arguments.dirty_rows is None else arguments.dirty_rows
    with tempfile.TemporaryDirectory(prefix="dbf2ext-typed-bench-") as folder:
        firebird = fb.TFirebird(home, folder)
        paths = sources(folder, arguments.rows, dirtyRows)
        scripts = {(name, kind): convert(cli, paths[kind], os.path.join(folder, f"{name}-{kind}"))
                   for name, cli in programs.items() for kind in arguments.kinds.split(",")}
        times = {key: [] for key in scripts}
        for run in range(arguments.runs):
            for key, (scriptPath, create, insert) in scripts.items():
                seconds, rows, values = timeInsert(firebird, f"{key} run {run + 1}", scriptPath, create, insert)
                times[key].append(seconds)
                print(f"{key[0]} {key[1]} run {run + 1}: {seconds:.3f} s, {rows} rows, {values} values", flush=True)
        print("\nprogram  values  rows     median s  spread s       ms per row")
        for (name, kind), values in times.items():
            rows = arguments.rows if kind == "clean" else dirtyRows
            median = statistics.median(values)
            print(f"{name:8} {kind:7} {rows:<8} {median:<9.3f} {min(values):.3f}-{max(values):<8.3f} "
                  f"{1000 * median / rows:.4f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
