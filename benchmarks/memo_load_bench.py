#!/usr/bin/python3
"""Times how memos of each size load into an embedded Firebird 3 (dialect 3, default character set NONE) through
the typed script, against the same bytes loaded as varchar rows and, when the blob_floor program is given, against
the same bytes written as BLOBs through the client library.

Each case is a FoxPro 2 table (code page 1251) with one text memo field: one memo of N MiB for each --sizes N, and
--small memos of 20 to 200 bytes. Each run converts nothing (the conversion is done once, untimed); it loads the
table script into a fresh database and times the typed script alone, wall clock around isql. The varchar floor
loads the memo bytes from an external file into a table of varchar(32000) (varchar(200) for small memos) in the
memos' character set, pieces of 32,000 bytes for long memos and one row per small memo, timed the same way. The
BLOB floor inserts one BLOB per memo through the client library, timed the same way around the program.
Runs alternate; the medians and the ratios to the varchar floor are printed, and the memo data file's size against
the memo text.

    /usr/bin/python3 benchmarks/memo_load_bench.py --cli build/apps/cli/dbf2ext-cli \\
        --floor build-bench/benchmarks/blob_floor --sizes 1 4 16 64 --small 200000 --runs 3

With --before and --after (two builds of dbf2ext-cli) it times `dbf2ext-cli --load` end to end instead (wall
clock from the start of the program to its exit: conversion, memo data file, typed file, database creation,
insert, commit) into a new embedded database, the two builds alternating, for a table of typed_file_bench.py's 11
fields and a text memo per record of 20 to 200 bytes (--rows records, one in fifty with no memo), and for the cases
above; it checks each summary's memos and bytes against those written.

    /usr/bin/python3 benchmarks/memo_load_bench.py --cli build/apps/cli/dbf2ext-cli \
        --before OLD/dbf2ext-cli --after build/apps/cli/dbf2ext-cli --rows 250000 --sizes 16 --small 200000 --runs 7

Firebird 3 (isql-fb and /usr/lib/<arch>/firebird/3.0) must be installed, as for the Firebird tests.
"""

import argparse
import os
import random
import statistics
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "firebird"))
import firebird_harness as fb  # noqa: E402
import load_bench as loadBench  # noqa: E402
import typed_file_bench as typedBench  # noqa: E402

TEXT = "Записка о поставке: Иван Петров, Санкт-Петербург. ".encode("cp1251")
BLOCK = 64
LONG_PIECE = 32000
SHORT_PIECE = 200


def memoTexts(case, count):
    if case == "small":
        generator = random.Random(25)
        return [(TEXT * 5)[:generator.randint(20, SHORT_PIECE)] for _ in range(count)]
    size = int(case) << 20
    return [(TEXT * (size // len(TEXT) + 1))[:size]]


def memoFile(texts):
    """A FoxPro .fpt of the memos, and the memo field of each (its block number, blank for a memo that is None)."""
    memo = bytearray(struct.pack(">IHH", 0, 0, BLOCK).ljust(512, b"\0"))
    blocks = []
    for text in texts:
        blocks.append(b" " * 10 if text is None else str(len(memo) // BLOCK).rjust(10).encode())
        if text is not None:
            memo += struct.pack(">II", 1, len(text)) + text
            memo += bytes(-len(memo) % BLOCK)
    struct.pack_into(">I", memo, 0, len(memo) // BLOCK)
    return memo, blocks


def writeTable(folder, name, fields, values, texts):
    """A 0xF5 table (code page 1251) of `fields` (name, type, width, decimals), the last a memo field, and its .fpt:
    each record the bytes of its `values`, then its memo's block."""
    memo, blocks = memoFile(texts)
    records = b"".join(b" " + value + block for value, block in zip(values, blocks))
    descriptors = b"".join(fieldName.encode().ljust(11, b"\0") + kind.encode() + bytes(4) + bytes([width, decimals])
                           + bytes(14) for fieldName, kind, width, decimals in fields)
    recordLength = 1 + sum(width for _, _, width, _ in fields)
    header = struct.pack("<BBBBIHH", 0xF5, 126, 1, 1, len(texts), 32 + len(descriptors) + 1, recordLength) \
        + bytes(17) + b"\xc9" + bytes(2)
    path = os.path.join(folder, name + ".dbf")
    with open(path, "wb") as stream:
        stream.write(header + descriptors + b"\x0d" + records + b"\x1a")
    with open(path[:-4] + ".fpt", "wb") as stream:
        stream.write(memo)
    return path


def writeSource(folder, name, texts):
    """A table of NOTE M alone, one text memo per record."""
    return writeTable(folder, name, (("NOTE", "M", 10, 0),), [b""] * len(texts), texts)


def writeFieldsSource(folder, name, rows):
    """A table of typed_file_bench.py's 11 fields and NOTE M, a memo of 20 to 200 bytes in each record but one in
    fifty, whose field holds no block; the memos written."""
    generator = random.Random(7)
    values = []
    texts = []
    for _ in range(rows):
        values.append(b"".join(typedBench.fieldText(generator, *field).ljust(field[2]) for field in typedBench.FIELDS))
        texts.append(None if generator.random() < 0.02 else (TEXT * 5)[:generator.randint(20, SHORT_PIECE)])
    path = writeTable(folder, name, typedBench.FIELDS + (("NOTE", "M", 10, 0),), values, texts)
    return path, [text for text in texts if text is not None]


def compareLoads(arguments, folder):
    """--load of each case by the two builds, alternating; the medians and their ratio."""
    cases = [("fields", None)] + [(str(size), None) for size in arguments.sizes] \
        + ([("small", None)] if arguments.small else [])
    print(f"{arguments.runs} alternating runs per case, {os.cpu_count()} processors; --load end to end")
    print("case                      records   memo text   before (s)   after (s)   before/after")
    for case, _ in cases:
        # Each case's table is called bench, as load_bench.py's timing takes it, in a folder of its own.
        name = f"load_{case}"
        caseFolder = os.path.join(folder, name)
        os.mkdir(caseFolder)
        if case == "fields":
            source, texts = writeFieldsSource(caseFolder, "bench", arguments.rows)
        else:
            texts = memoTexts(case, arguments.small)
            source = writeSource(caseFolder, "bench", texts)
        times = {"before": [], "after": []}
        for run in range(arguments.runs):
            for build in times:
                seconds, told = loadBench.timeLoad(getattr(arguments, build), source, caseFolder, f"{build}-{run}")
                times[build].append(seconds)
                if build == "after" and f"{len(texts)} memo" not in told:
                    sys.exit(f"{name}: the summary does not count {len(texts)} memos: {told}")
                if build == "after" and f"of {sum(len(text) for text in texts)} byte" not in told:
                    sys.exit(f"{name}: the summary does not count {sum(len(text) for text in texts)} bytes: {told}")
                print(f"  run {run + 1}, {build}: {seconds:.2f} s: {told}", flush=True)
        before, after = statistics.median(times["before"]), statistics.median(times["after"])
        label = {"fields": "11 fields + a small memo", "small": f"{len(texts)} small memos"}.get(case, f"{case} MiB")
        records = arguments.rows if case == "fields" else len(texts)
        print(f"{label:24s} {records:9d} {sum(len(text) for text in texts):11d} {before:12.2f} {after:11.2f} "
              f"{before / after:14.2f}   (before {min(times['before']):.2f}-{max(times['before']):.2f}, after "
              f"{min(times['after']):.2f}-{max(times['after']):.2f})", flush=True)


def writeFloorSources(folder, name, texts):
    """The memo bytes as an external file of varchar pieces (a 5-digit length, then the piece), and as the
    blob_floor program's input (a 4-byte length, then the memo). Returns both paths and the piece width."""
    width = SHORT_PIECE if max(len(text) for text in texts) <= SHORT_PIECE else LONG_PIECE
    pieces = os.path.join(folder, name + ".pieces.dat")
    blobs = os.path.join(folder, name + ".blobs")
    with open(pieces, "wb") as stream:
        for text in texts:
            for at in range(0, max(len(text), 1), width):
                piece = text[at:at + width]
                stream.write(str(len(piece)).rjust(5).encode() + piece.ljust(width, b"\0"))
    with open(blobs, "wb") as stream:
        for text in texts:
            stream.write(struct.pack("<I", len(text)) + text)
    return pieces, blobs, width


def timedIsql(firebird, name, setup, timed):
    database = firebird.database(name)
    firebird.isql(name + "-setup", (fb.TFirebird.creation(3, database) + setup).encode())
    start = time.perf_counter()
    firebird.isql(name, (f"CONNECT {fb.sqlString(database)} USER 'SYSDBA';\n" + timed).encode())
    elapsed = time.perf_counter() - start
    os.remove(database)
    return elapsed


def typedLoad(firebird, name, stem):
    return timedIsql(firebird, name, f"INPUT {fb.sqlString(stem + '.sql')};\n",
                     f"INPUT {fb.sqlString(stem + '.typed.sql')};\n")


def varcharFloor(firebird, name, pieces, width):
    setup = (f"CREATE TABLE pieces EXTERNAL FILE {fb.sqlString(pieces)} (len CHAR(5) CHARACTER SET NONE, "
             f"chunk CHAR({width}) CHARACTER SET OCTETS);\n"
             f"CREATE TABLE v (piece VARCHAR({width}) CHARACTER SET WIN1251);\nCOMMIT;\n")
    timed = (f"INSERT INTO v SELECT CAST(SUBSTRING(chunk FROM 1 FOR CAST(len AS INTEGER)) AS VARCHAR({width}) "
             f"CHARACTER SET WIN1251) FROM pieces;\nCOMMIT;\n")
    return timedIsql(firebird, name, setup, timed)


def blobFloor(firebird, floor, name, blobs):
    database = firebird.database(name)
    firebird.isql(name + "-setup", (fb.TFirebird.creation(3, database)
                                    + "CREATE TABLE b (c BLOB SUB_TYPE TEXT CHARACTER SET WIN1251);\nCOMMIT;\n").encode())
    environment = dict(os.environ, FIREBIRD=firebird.root, FIREBIRD_LOCK=firebird.lock, FIREBIRD_TMP=firebird.folder)
    start = time.perf_counter()
    subprocess.run([floor, database, "b", blobs], capture_output=True, env=environment, check=True)
    elapsed = time.perf_counter() - start
    os.remove(database)
    return elapsed


def checkLoaded(firebird, name, stem, texts):
    """The typed table holds every memo whole: as many, with as many bytes, as written."""
    database = firebird.database(name)
    firebird.isql(name + "-load", (fb.TFirebird.creation(3, database) + f"INPUT {fb.sqlString(stem + '.sql')};\n"
                                   + f"INPUT {fb.sqlString(stem + '.typed.sql')};\n").encode())
    output = firebird.isql(name, (f"CONNECT {fb.sqlString(database)} USER 'SYSDBA';\nSET LIST ON;\n"
                                  "SELECT count(NOTE) AS MEMOS, sum(octet_length(NOTE)) AS BYTES FROM et_data;\n")
                           .encode()).decode()
    os.remove(database)
    got = [int(value) for _, value in fb.listPairs(output)]
    if got != [len(texts), sum(len(text) for text in texts)]:
        sys.exit(f"{name}: the typed table holds {got} memos and bytes where {len(texts)} and "
                 f"{sum(len(text) for text in texts)} were written")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cli", required=True)
    parser.add_argument("--floor", help="the blob_floor program (built with -DBUILD_BENCHMARKS=ON)")
    parser.add_argument("--sizes", type=int, nargs="*", default=[1, 4, 16, 64], help="MiB of each long memo")
    parser.add_argument("--small", type=int, default=200000, help="how many small memos (0: none)")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--before", help="dbf2ext-cli before a change: times --load against --after")
    parser.add_argument("--after", help="dbf2ext-cli after the change")
    parser.add_argument("--rows", type=int, default=250000, help="records of the table of fields and memos")
    arguments = parser.parse_args()
    home = fb.firebirdHome()
    if home is None:
        sys.exit("Firebird 3 is not installed")
    if arguments.before or arguments.after:
        if not (arguments.before and arguments.after):
            sys.exit("--before and --after go together")
        with tempfile.TemporaryDirectory(prefix="dbf2ext-memo-load-") as folder:
            compareLoads(arguments, folder)
        return
    cases = [str(size) for size in arguments.sizes] + (["small"] if arguments.small else [])
    with tempfile.TemporaryDirectory(prefix="dbf2ext-memo-load-") as folder:
        firebird = fb.TFirebird(home, folder)
        print(f"{arguments.runs} runs per case, {os.cpu_count()} processors")
        print("case            memo text   memo data file   typed (s)   varchar (s)   BLOB floor (s)   typed/varchar"
              "   BLOB/varchar   typed/BLOB")
        for case in cases:
            name = f"memo_{case}"
            texts = memoTexts(case, arguments.small)
            source = writeSource(folder, name, texts)
            subprocess.run([arguments.cli, "-q", "--typed", source], check=True)
            stem = source[:-4]
            pieces, blobs, width = writeFloorSources(folder, name, texts)
            checkLoaded(firebird, name + "-check", stem, texts)
            typed, floor, blob = [], [], []
            for run in range(arguments.runs):
                typed.append(typedLoad(firebird, f"{name}-t{run}", stem))
                floor.append(varcharFloor(firebird, f"{name}-v{run}", pieces, width))
                if arguments.floor:
                    blob.append(blobFloor(firebird, arguments.floor, f"{name}-b{run}", blobs))
            t, v = statistics.median(typed), statistics.median(floor)
            b = statistics.median(blob) if blob else float("nan")
            text = sum(len(one) for one in texts)
            label = f"{len(texts)} small" if case == "small" else f"{case} MiB"
            print(f"{label:14s} {text:10d} {os.path.getsize(stem + '.memo.dat'):16d} {t:11.2f} {v:13.2f} {b:16.2f} "
                  f"{t / v:15.2f} {b / v:14.2f} {t / b:12.2f}", flush=True)


if __name__ == "__main__":
    main()
