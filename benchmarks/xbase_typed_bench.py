#!/usr/bin/python3
"""Times the typed script's insert of the same records from a Visual FoxPro table and from a dBASE III table in an
embedded Firebird 3, dialect 3. The Visual FoxPro table holds binary fields (I, Y, B, T), a V field and nullable
fields with their _NullFlags; the dBASE III table holds the same values as text (N, D, C), NULLs as blanks. Each
run loads the table script into a fresh database, creates the typed table and times the INSERT ... SELECT alone
(isql's SET STATS); runs alternate between the tables and the medians and their ratio are printed.

    /usr/bin/python3 benchmarks/xbase_typed_bench.py --cli build/apps/cli/dbf2ext-cli --rows 250000 --runs 5

Firebird 3 (isql-fb and /usr/lib/<arch>/firebird/3.0) must be installed, as for the Firebird tests.
"""

import argparse
import datetime
import decimal
import os
import random
import re
import statistics
import struct
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "firebird"))
import firebird_harness as fb  # noqa: E402
from typed_insert_bench import convert  # noqa: E402

NAME_WIDTH = 20
# name, Visual FoxPro type, width, flags (0x02 nullable), dBASE III type, width, decimals
FIELDS = (
    ("ID", "I", 4, 0x00, "N", 10, 0),
    ("QTY", "I", 4, 0x02, "N", 11, 0),
    ("CASH", "Y", 8, 0x02, "N", 18, 4),
    ("RATE", "B", 8, 0x02, "N", 18, 6),
    ("STAMP", "T", 8, 0x02, "D", 8, 0),
    ("NAME", "V", NAME_WIDTH, 0x02, "C", NAME_WIDTH, 0),
)
FIRST_DAY = 1721426
WORDS = ("Иван", "Пётр", "Мария", "Ёлка", "Anna", "Щука", "Юрий", "Эдуард")


def records(count):
    """The same random records for both tables: None is NULL, about one value in ten."""
    generator = random.Random(1)
    start = datetime.datetime(1990, 1, 1)

    def maybe(value):
        return None if generator.random() < 0.1 else value

    for number in range(1, count + 1):
        yield (number, maybe(generator.randint(-10 ** 9, 10 ** 9)),
               maybe(generator.randint(-10 ** 13, 10 ** 13)),  # ten-thousandths
               maybe(round(generator.uniform(-10 ** 6, 10 ** 6), 6)),
               maybe(start + datetime.timedelta(days=generator.randint(0, 12000))),
               maybe(f"{generator.choice(WORDS)} {generator.randint(0, 10 ** generator.randint(1, 9))}"))


def header(version, count, descriptors, recordLength, tail):
    headerLength = 32 + len(descriptors) + 1 + len(tail)
    return (struct.pack("<BBBBIHH", version, 126, 1, 1, count, headerLength, recordLength) + bytes(17) + b"\xC9"
            + bytes(2) + descriptors + b"\x0D" + tail)


def vfpRecord(values):
    flags = 0
    parts = [struct.pack("<i", values[0])]
    for bit, (value, kind) in enumerate(zip(values[1:5], "IYBT")):
        if value is None:
            flags |= 1 << bit
            parts.append(bytes(4 if kind == "I" else 8))
        elif kind == "I":
            parts.append(struct.pack("<i", value))
        elif kind == "Y":
            parts.append(struct.pack("<q", value))
        elif kind == "B":
            parts.append(struct.pack("<d", value))
        else:
            parts.append(struct.pack("<II", value.toordinal() + FIRST_DAY - 1, 0))
    name = values[5]
    if name is None:
        flags |= 1 << 5
        parts.append(bytes(NAME_WIDTH))
    else:
        text = name.encode("cp1251")
        if len(text) < NAME_WIDTH:
            flags |= 1 << 4
            text = text + bytes(NAME_WIDTH - 1 - len(text)) + bytes([len(text)])
        parts.append(text)
    return b" " + b"".join(parts) + bytes([flags])


def dbaseRecord(values):
    number, qty, cash, rate, stamp, name = values
    texts = (str(number).rjust(10), "" if qty is None else str(qty), "" if cash is None else str(decimal.Decimal(cash).scaleb(-4)),
             "" if rate is None else f"{rate:.6f}", "" if stamp is None else stamp.strftime("%Y%m%d"),
             "" if name is None else name)
    parts = [text.encode("cp1251").rjust(width) if kind == "N" else text.encode("cp1251").ljust(width)
             for text, (_, _, _, _, kind, width, _) in zip(texts, FIELDS)]
    return b" " + b"".join(parts)


def writeSources(folder, count):
    vfpDescriptors = b""
    dbaseDescriptors = b""
    displacement = 1
    for name, kind, width, flags, dbaseKind, dbaseWidth, decimals in FIELDS:
        vfpDescriptors += (name.encode().ljust(11, b"\0") + kind.encode() + struct.pack("<I", displacement)
                           + bytes([width, 4 if kind == "Y" else 0, flags]) + bytes(13))
        displacement += width
        dbaseDescriptors += (name.encode().ljust(11, b"\0") + dbaseKind.encode() + bytes(4)
                             + bytes([dbaseWidth, decimals]) + bytes(14))
    vfpDescriptors += b"_NULLFLAGS\0" + b"0" + struct.pack("<I", displacement) + bytes([1, 0, 0x05]) + bytes(13)
    vfpLength = displacement + 1
    dbaseLength = 1 + sum(field[5] for field in FIELDS)
    paths = {"vfp": os.path.join(folder, "vfp.dbf"), "dbase3": os.path.join(folder, "dbase3.dbf")}
    with open(paths["vfp"], "wb") as vfp, open(paths["dbase3"], "wb") as dbase:
        vfp.write(header(0x30, count, vfpDescriptors, vfpLength, bytes(263)))
        dbase.write(header(0x03, count, dbaseDescriptors, dbaseLength, b""))
        for values in records(count):
            vfp.write(vfpRecord(values))
            dbase.write(dbaseRecord(values))
        vfp.write(b"\x1A")
        dbase.write(b"\x1A")
    return paths


def timeInsert(firebird, scriptPath, create, insert):
    """Seconds the insert took by isql's own count, and the rows and non-NULL values the typed table then holds."""
    # A blank C field is an empty string, where Visual FoxPro has a NULL.
    counted = ", ".join(f"COUNT(NULLIF({name}, '')) AS {name}_" if kind == "V" else f"COUNT({name}) AS {name}_"
                        for name, kind, *_ in FIELDS)
    body = (f"INPUT {fb.sqlString(scriptPath)};\nCOMMIT;\n{create}\nCOMMIT;\nSET STATS ON;\n{insert}\nSET STATS OFF;\n"
            f"COMMIT;\nSET LIST ON;\nSELECT COUNT(*) AS ROWS_, {counted} FROM et_data;\n")
    output = firebird.run(3, body.encode())
    elapsed = re.search(r"Elapsed time\s*=\s*([0-9.]+) sec", output)
    counts = dict(re.findall(r"^([A-Z]+_)\s+(\d+)", output, re.MULTILINE))
    if not elapsed or len(counts) != len(FIELDS) + 1:
        raise fb.TestFailure(f"no timing or counts in isql's output:\n{output[-1000:]}")
    return float(elapsed.group(1)), counts


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cli", required=True, help="the console program")
    parser.add_argument("--rows", type=int, default=250000, help="records (default 250000)")
    parser.add_argument("--runs", type=int, default=5, help="runs per table (default 5)")
    arguments = parser.parse_args()
    home = fb.firebirdHome()
    if home is None:
        print("Firebird 3 is not installed")
        return 77
    with tempfile.TemporaryDirectory(prefix="dbf2ext-xbase-bench-") as folder:
        firebird = fb.TFirebird(home, folder)
        paths = writeSources(folder, arguments.rows)
        scripts = {kind: convert(arguments.cli, path, os.path.join(folder, kind)) for kind, path in paths.items()}
        times = {kind: [] for kind in scripts}
        counted = {}
        for run in range(arguments.runs):
            for kind, (scriptPath, create, insert) in scripts.items():
                seconds, counts = timeInsert(firebird, scriptPath, create, insert)
                times[kind].append(seconds)
                counted[kind] = counts
                print(f"{kind} run {run + 1}: {seconds:.3f} s, {counts}", flush=True)
        if counted["vfp"] != counted["dbase3"]:
            print(f"the typed tables differ in their counts: {counted}")
            return 1
        print("\ntable    rows      median s  spread s        us per row")
        for kind, values in times.items():
            median = statistics.median(values)
            print(f"{kind:8} {arguments.rows:<9} {median:<9.3f} {min(values):.3f}-{max(values):<9.3f} "
                  f"{1e6 * median / arguments.rows:.2f}")
        print(f"Visual FoxPro / dBASE III: {statistics.median(times['vfp']) / statistics.median(times['dbase3']):.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
