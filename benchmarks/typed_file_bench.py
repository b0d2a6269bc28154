#!/usr/bin/python3
"""Times three inserts of the same dBASE III table into a typed table in an embedded Firebird 3, each in a fresh
database, the runs alternating: the typed script's INSERT ... SELECT over the external table of text columns; the
insert from the typed external file, whose values the program decoded itself (typed_file_tool writes it from the data
file); and Firebird's untyped floor, INSERT INTO t SELECT * FROM et into a table of the external table's own char
columns. Each insert is timed alone (isql's SET STATS), with forced writes on (as the database is created) and off
(gfix -write async). It also times typed_file_tool's decoding of the data file
against cp of the same file. Prints the medians as ratios.

    /usr/bin/python3 benchmarks/typed_file_bench.py --cli build/apps/cli/dbf2ext-cli \\
        --tool build/tests/typed_file_tool --rows 250000 --runs 5 [--before-cli OLD/dbf2ext-cli] [--dirty-share 0]

The table has 11 fields (C, N with and without decimals, a wide N, D, L), values of every kind, one in fifty dirty
unless --dirty-share says otherwise (0: every value plain but blank logicals and empty texts, so that the typed
script keeps no guard). --before-cli times the typed script another build writes for the same table too.
Firebird 3 (isql-fb and /usr/lib/<arch>/firebird/3.0) must be installed, as for the Firebird tests.
"""

import argparse
import datetime
import os
import random
import re
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "firebird"))
import firebird_harness as fb  # noqa: E402

FIELDS = (("NAME", "C", 30, 0), ("CODE", "C", 10, 0), ("QTY", "N", 6, 0), ("COUNT", "N", 10, 0),
          ("PRICE", "N", 12, 2), ("AMOUNT", "N", 15, 3), ("RATE", "N", 20, 6), ("BORN", "D", 8, 0),
          ("PAID", "D", 8, 0), ("OK", "L", 1, 0), ("NOTE", "C", 40, 0))
WORDS = ("Иван", "Петров", "Ёжик", "склад", "Moscow", "item", "запас", "Nord", "дом", "Ост")


def fieldText(generator, name, kind, width, decimals, dirty=0.02):
    if generator.random() < dirty:
        return b"*" * width if kind == "N" else b"?" * width if kind != "C" else b""
    if kind == "C":
        text = " ".join(generator.choice(WORDS) for _ in range(generator.randint(1, 4)))
        return text.encode("cp1251")[:width]
    if kind == "N":
        digits = width - decimals - (2 if decimals else 1)
        value = generator.randint(-10 ** min(digits, 15) + 1, 10 ** min(digits, 15) - 1)
        text = str(value) if not decimals else f"{value}.{generator.randint(0, 10 ** decimals - 1):0{decimals}d}"
        return text.encode()[-width:]
    if kind == "D":
        return (datetime.date(1950, 1, 1) + datetime.timedelta(days=generator.randint(0, 30000))).strftime(
            "%Y%m%d").encode()
    return generator.choice((b"T", b"F", b"Y", b"N", b" "))


def writeSource(path, rows, fields=FIELDS, dirty=0.02):
    """Writes the table: `rows` records of `fields` (name, kind, width, decimals), the share `dirty` of values
    dirty, one record in a hundred deleted, code page 1251."""
    generator = random.Random(1)
    recordLength = 1 + sum(width for _, _, width, _ in fields)
    header = struct.pack("<BBBBIHH", 3, 126, 1, 1, rows, 32 + 32 * len(fields) + 1, recordLength) + bytes(17) \
        + bytes([0xC9]) + bytes(2)
    descriptors = b"".join(name.encode().ljust(11, b"\0") + kind.encode() + bytes(4) + bytes([width, decimals])
                           + bytes(14) for name, kind, width, decimals in fields)
    with open(path, "wb") as stream:
        stream.write(header + descriptors + b"\x0d")
        for _ in range(rows):
            parts = [b"*" if generator.random() < 0.01 else b" "]
            for name, kind, width, decimals in fields:
                text = fieldText(generator, name, kind, width, decimals, dirty)
                parts.append(text.rjust(width) if kind == "N" else text.ljust(width))
            stream.write(b"".join(parts))
        stream.write(b"\x1a")


def statementOf(script, start):
    text = script[script.index(start):]
    return text[:text.index(";\r\n") + 1]


def runWithoutForcedWrites(firebird, body):
    """Runs `body` in a fresh database of dialect 3 whose forced writes gfix has switched off."""
    firebird.databases += 1
    name = f"db{firebird.databases}"
    database = firebird.database(name)
    try:
        firebird.isql(name + "-create", firebird.creation(3, database).encode() + b"COMMIT;\n")
        environment = dict(os.environ, FIREBIRD=firebird.root, FIREBIRD_LOCK=firebird.lock,
                           FIREBIRD_TMP=firebird.folder)
        subprocess.run(["gfix", "-write", "async", "-user", "SYSDBA", database], check=True, env=environment,
                       stdin=subprocess.DEVNULL, capture_output=True)
        connect = f"SET SQL DIALECT 3;\nSET NAMES NONE;\nCONNECT {fb.sqlString(database)} USER 'SYSDBA';\n"
        return firebird.isql(name, connect.encode() + body).decode("ascii")
    finally:
        if os.path.exists(database):
            os.remove(database)


def timeInsert(firebird, setup, insert, table, forcedWrites):
    """Seconds the insert took by isql's own count, and the rows the table then holds."""
    body = f"{setup}\nCOMMIT;\nSET STATS ON;\n{insert}\nSET STATS OFF;\nCOMMIT;\nSET LIST ON;\n" \
           f"SELECT COUNT(*) AS ROWS_ FROM {table};\n"
    output = firebird.run(3, body.encode()) if forcedWrites else runWithoutForcedWrites(firebird, body.encode())
    elapsed = re.search(r"Elapsed time\s*=\s*([0-9.]+) sec", output)
    rows = re.search(r"^ROWS_\s+(\d+)", output, re.MULTILINE)
    if not elapsed or not rows:
        raise fb.TestFailure(f"no timing or count in isql's output:\n{output[-1000:]}")
    return float(elapsed.group(1)), int(rows.group(1))


def timed(command):
    start = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cli", required=True, help="dbf2ext-cli")
    parser.add_argument("--tool", required=True, help="typed_file_tool")
    parser.add_argument("--rows", type=int, default=250000, help="records (default 250000)")
    parser.add_argument("--runs", type=int, default=5, help="runs of each insert (default 5)")
    parser.add_argument("--before-cli", help="an older dbf2ext-cli whose typed script is timed too")
    parser.add_argument("--dirty-share", type=float, default=0.02,
                        help="the share of dirty values in each field (default 0.02)")
    arguments = parser.parse_args()
    home = fb.firebirdHome()
    if home is None:
        print("Firebird 3 is not installed")
        return 77
    with tempfile.TemporaryDirectory(prefix="dbf2ext-typed-file-bench-") as folder:
        firebird = fb.TFirebird(home, folder)
        source = os.path.join(folder, "bench.dbf")
        writeSource(source, arguments.rows, dirty=arguments.dirty_share)
        stem = os.path.join(folder, "bench")
        fb.run([arguments.cli, "-q", "-d", stem + ".dat", "-s", stem + ".sql", "--typed-script", stem + "-typed.sql",
                source])
        decodeCommand = [arguments.tool, "--typed-table", "et_data", source, stem + ".dat", stem + ".tdat",
                         stem + "-fast.sql"]
        subprocess.run(decodeCommand, check=True, stdout=subprocess.DEVNULL)
        with open(stem + "-typed.sql", encoding="utf-8", newline="") as stream:
            typed = stream.read()
        with open(stem + "-fast.sql", encoding="utf-8", newline="") as stream:
            fast = stream.read()
        with open(stem + ".sql", encoding="utf-8", newline="") as stream:
            table = stream.read()
        create = statementOf(typed, "Create table")
        floorCreate = re.sub(r"^Create table et external file '(?:[^']|'')*'", "Create table t",
                             statementOf(table, "Create table"))
        cases = {
            "typed script": (f"INPUT {fb.sqlString(stem + '.sql')};\n{create}", statementOf(typed, "Insert into"),
                             "et_data"),
            "typed file": (f"{statementOf(fast, 'Create table')}\n{create}", statementOf(fast, "Insert into"),
                           "et_data"),
            "untyped floor": (f"INPUT {fb.sqlString(stem + '.sql')};\n{floorCreate}", "INSERT INTO t SELECT * FROM et;",
                              "t"),
        }
        if arguments.before_cli:
            before = os.path.join(folder, "before")
            fb.run([arguments.before_cli, "-q", "-d", before + ".dat", "-s", before + ".sql", "--typed-script",
                    before + "-typed.sql", source])
            with open(before + "-typed.sql", encoding="utf-8", newline="") as stream:
                beforeTyped = stream.read()
            cases["script before"] = (f"INPUT {fb.sqlString(stem + '.sql')};\n{statementOf(beforeTyped, 'Create table')}",
                                      statementOf(beforeTyped, "Insert into"), "et_data")
        times = {(name, forced): [] for forced in (True, False) for name in cases}
        decode = []
        copy = []
        for run in range(arguments.runs):
            for (name, forced) in times:
                setup, insert, tableName = cases[name]
                seconds, rows = timeInsert(firebird, setup, insert, tableName, forced)
                times[(name, forced)].append(seconds)
                print(f"run {run + 1}: {name}, forced writes {'on' if forced else 'off'}: {seconds:.3f} s, "
                      f"{rows} rows", flush=True)
            decode.append(timed(decodeCommand))
            copy.append(timed(["cp", stem + ".dat", stem + ".copy"]))
        medians = {key: statistics.median(values) for key, values in times.items()}
        print(f"\n{arguments.rows} records, {os.path.getsize(stem + '.dat')} bytes of data file, "
              f"{arguments.runs} alternating runs; medians as ratios to the untyped floor with the same forced writes:")
        for forced in (True, False):
            floor = medians[("untyped floor", forced)]
            print(f"forced writes {'on' if forced else 'off'}:")
            for name in cases:
                values = times[(name, forced)]
                print(f"  {name:14} {medians[(name, forced)] / floor:.2f}  (spread {min(values) / floor:.2f}-"
                      f"{max(values) / floor:.2f})")
            print(f"  typed script / typed file: {medians[('typed script', forced)] / medians[('typed file', forced)]:.2f}")
        print(f"untyped floor, forced writes off / on: "
              f"{medians[('untyped floor', False)] / medians[('untyped floor', True)]:.2f}")
        print(f"decoding and writing the typed file / cp of the data file: "
              f"{statistics.median(decode) / statistics.median(copy):.1f} (typed file "
              f"{os.path.getsize(stem + '.tdat')} bytes)")
        shutil.rmtree(firebird.root, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
