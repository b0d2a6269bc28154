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

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "firebird"))
import firebird_harness as fb  # noqa: E402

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


def writeSource(folder, name, texts):
    """A 0xF5 table of NOTE M (code page 1251) and its .fpt, one text memo per record."""
    memo = bytearray(struct.pack(">IHH", 0, 0, BLOCK).ljust(512, b"\0"))
    records = bytearray()
    for text in texts:
        records += b" " + str(len(memo) // BLOCK).rjust(10).encode()
        memo += struct.pack(">II", 1, len(text)) + text
        memo += bytes(-len(memo) % BLOCK)
    struct.pack_into(">I", memo, 0, len(memo) // BLOCK)
    fields = b"NOTE".ljust(11, b"\0") + b"M" + bytes(4) + bytes([10]) + bytes(15)
    header = struct.pack("<BBBBIHH", 0xF5, 126, 1, 1, len(texts), 32 + len(fields) + 1, 11) + bytes(17) \
        + b"\xc9" + bytes(2)
    path = os.path.join(folder, name + ".dbf")
    with open(path, "wb") as stream:
        stream.write(header + fields + b"\x0d" + records + b"\x1a")
    with open(path[:-4] + ".fpt", "wb") as stream:
        stream.write(memo)
    return path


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
    arguments = parser.parse_args()
    home = fb.firebirdHome()
    if home is None:
        sys.exit("Firebird 3 is not installed")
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
