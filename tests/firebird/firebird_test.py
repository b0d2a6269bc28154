#!/usr/bin/python3
"""Loads the outputs of dbf2ext-cli into an embedded Firebird 3 and compares what Firebird reads with the source.

The sources are written by independent writers (GDAL's ogr2ogr from a CSV, Python's dbf package), their records
are taken from the file's own header here, and every row Firebird returns must equal the source record as bytes,
character fields recoded where the mode says. Exit status 77 means Firebird is not installed (ctest skips).
"""

import csv
import datetime
import os
import re
import struct
import sys

from firebird_harness import RECODING, TestFailure, cutRecord, dbf, listPairs, main, octets, run, sqlString

DIALECTS = (3, 1)
# Each mode runs with another block size, so that one-record blocks and blocks cut short at the end are loaded too.
MODES = (("none", 1000), ("ansi-oem", 1), ("oem-ansi", 3))
SOURCES = ("gdal_cp1251", "gdal_no_eof_marker", "dbf_cp866", "dbf_padded_header")


def all1251(first, last):
    return "".join(bytes([b]).decode("cp1251") for b in range(first, last + 1) if b != 0x98)


def gdalRows():
    rows = [
        ("Иван Петров", "12", "3.50", "1980-05-17", "1", "ёлка Ёж №5", all1251(0x80, 0xBF), all1251(0xC0, 0xFF)),
        ('Smith, "John"', "-7", "1234.25", "2001-12-31", "0", "plain", "", "ASCII only"),
        ("", "", "", "", "", "", "", ""),
    ]
    for i in range(1, 41):
        rows.append((f"Запись {i}", str(i * 37), f"{i / 7:.2f}", f"2020-01-{i % 28 + 1:02d}", str(i % 2),
                     "Ъ" * (i % 13), "Съешь же ещё этих мягких французских булок" [: i], "да, выпей чаю"))
    return rows


def writeGdalSource(folder, name, withMarker):
    """ogr2ogr turns a UTF-8 CSV into a dBASE III table in code page 1251 (N, D and C fields; booleans become N(1))."""
    csvPath = os.path.join(folder, name + ".csv")
    with open(csvPath, "w", encoding="utf-8", newline="") as stream:
        writer = csv.writer(stream)
        writer.writerow(("NAME", "QTY", "PRICE", "BORN", "OK", "NOTE", "HIGH1", "HIGH2"))
        writer.writerows(gdalRows())
    with open(os.path.join(folder, name + ".csvt"), "w", encoding="ascii") as stream:
        stream.write('"String(24)","Integer(5)","Real(9.2)","Date","Integer(Boolean)","String(12)",'
                     '"String(64)","String(64)"\n')
    dbfPath = os.path.join(folder, name + ".dbf")
    command = ["ogr2ogr", "-f", "ESRI Shapefile", "-lco", "ENCODING=CP1251"]
    if not withMarker:
        command += ["-lco", "DBF_EOF_CHAR=NO"]
    run(command + [dbfPath, csvPath])
    return dbfPath, "cp1251"


def writeDbfSource(folder, name):
    """Python's dbf package writes a dBASE III table in code page 866 with C, N, D and L fields and a deleted
    record; a C field follows a numeric one."""
    path = os.path.join(folder, name + ".dbf")
    table = dbf.Table(path, "NAME C(16); QTY N(6,0); TOWN C(10); BORN D; OK L; PRICE N(8,2); NOTE C(254)",
                      dbf_type="db3", codepage="cp866")
    table.open(dbf.READ_WRITE)
    every866 = bytes(range(0x80, 0x100)).decode("cp866") + "."  # the dot keeps the no-break space from being stripped
    table.append(("Иван", 12, "Москва", datetime.date(1980, 5, 17), True, 3.5, every866))
    table.append(("Ёжик", -3, "Тверь", None, False, 1234.25, "plain"))
    table.append(("Удалённая", 1, "x", datetime.date(2000, 1, 1), None, 0, "будет помечена"))
    table.append(("Петров-Водкин", 99999, "Санкт-Пб", datetime.date(1999, 12, 31), True, -0.5, "щ" * 254))
    table.append(("ASCII", 0, "", None, None, 0, ""))
    dbf.delete(table[2])
    table.close()
    return path, "cp866"


def padHeader(path, padding):
    """Leaves `padding` zero bytes between the terminator and the first record, and says so in the header's
    header-length field, as some writers do."""
    with open(path, "rb") as stream:
        data = stream.read()
    headerLength = struct.unpack_from("<H", data, 8)[0]
    data = data[:8] + struct.pack("<H", headerLength + padding) + data[10:headerLength] + bytes(padding) \
        + data[headerLength:]
    with open(path, "wb") as stream:
        stream.write(data)


def makeSource(folder, name):
    if name == "gdal_cp1251":
        return writeGdalSource(folder, name, withMarker=True)
    if name == "gdal_no_eof_marker":
        return writeGdalSource(folder, name, withMarker=False)
    if name == "dbf_cp866":
        return writeDbfSource(folder, name)
    if name == "dbf_padded_header":
        path, codePage = writeDbfSource(folder, name)
        padHeader(path, 263)
        return path, codePage
    raise ValueError(name)


class TSource:
    """The fields and records of a dBASE III file, taken from its own header: record count, header length and
    record length, and the 32-byte descriptors up to the 0x0D terminator."""

    def __init__(self, path):
        with open(path, "rb") as stream:
            data = stream.read()
        count, headerLength, recordLength = struct.unpack_from("<IHH", data, 4)
        self.fields = []
        offset = 32
        while data[offset] != 0x0D:
            name = data[offset:offset + 11].split(b"\0")[0].decode("ascii")
            self.fields.append((name, chr(data[offset + 11]), data[offset + 16]))
            offset += 32
        if 1 + sum(length for _, _, length in self.fields) != recordLength:
            raise TestFailure(f"{path}: the fields do not fill the record length {recordLength}")
        end = headerLength + count * recordLength
        if len(data) not in (end, end + 1) or (len(data) == end + 1 and data[end] != 0x1A):
            raise TestFailure(f"{path}: {len(data)} bytes do not hold {count} records of {recordLength} after "
                              f"a header of {headerLength}")
        self.recordLength = recordLength
        self.records = [data[headerLength + i * recordLength:headerLength + (i + 1) * recordLength]
                        for i in range(count)]
        self.hasMarker = len(data) == end + 1

    def columns(self, record):
        """The record cut into the deletion flag and one byte string per field."""
        return cutRecord(record, [length for _, _, length in self.fields])

    def expectedColumns(self, record, mode):
        parts = self.columns(record)
        table = RECODING[mode]
        return [parts[0]] + [part.translate(table) if fieldType == "C" else part
                             for part, (_, fieldType, _) in zip(parts[1:], self.fields)]


def crossCheck(source, path, codePage):
    """Makes sure the records cut from the header are the ones the dbf package reads, so that an error in the
    cutting cannot pass as a fault of the conversion or hide one."""
    table = dbf.Table(path, codepage=codePage)
    table.open(dbf.READ_ONLY)
    try:
        if len(table) != len(source.records):
            raise TestFailure(f"{path}: dbf reads {len(table)} records, the header says {len(source.records)}")
        for index, (row, record) in enumerate(zip(table, source.records)):
            parts = source.columns(record)
            if dbf.is_deleted(row) != (parts[0] == b"*"):
                raise TestFailure(f"{path}: record {index}: deletion flag {parts[0]!r} disagrees with dbf")
            for (name, fieldType, length), part in zip(source.fields, parts[1:]):
                if fieldType == "C" and row[name.lower()].encode(codePage).ljust(length) != part:
                    raise TestFailure(f"{path}: record {index}, field {name}: {part!r} disagrees with dbf")
    finally:
        table.close()


def loadQuery(source, scriptPath):
    """Reads the generated script, selects every row column by column, then appends one row through Firebird and
    reads it back: a data file that does not end on a record boundary shifts the appended row."""
    names = ["isDelete"] + [name for name, _, _ in source.fields]
    lengths = [1] + [length for _, _, length in source.fields]
    columns = ", ".join(octets(name, length, f"F{i}") for i, (name, length) in enumerate(zip(names, lengths)))
    probe = probeRecord(source)
    probeValues = ", ".join(sqlString(part.decode("ascii")) for part in source.columns(probe))
    total = len(source.records) + 1
    return (f"INPUT {sqlString(scriptPath)};\nCOMMIT;\nSET LIST ON;\n"
            f"SELECT MON$SQL_DIALECT AS DIALECT FROM MON$DATABASE;\n"
            f"SELECT COUNT(*) AS ROWCOUNT FROM et;\n"
            f"SELECT {columns} FROM et;\n"
            f"INSERT INTO et VALUES ({probeValues});\nCOMMIT;\n"
            f"SELECT COUNT(*) AS APPENDED FROM et;\n"
            f"SELECT {octets(' || '.join(names), source.recordLength, 'LASTROW')} FROM et ROWS {total} TO {total};\n"
            ).encode()


def probeRecord(source):
    return b" " + b"".join(bytes([0x61 + i % 26]) * length for i, (_, _, length) in enumerate(source.fields))


def difference(got, expected):
    at = next((i for i, (a, b) in enumerate(zip(got, expected)) if a != b), min(len(got), len(expected)))
    return (f"Firebird returned {len(got)} bytes, {len(expected)} expected; from byte {at} Firebird has "
            f"{got[at:at + 12].hex()} where {expected[at:at + 12].hex()} is expected")


def checkLoad(source, dialect, mode, output):
    """Compares isql's output with the source; returns the differences found."""
    # Every value here is a number or hexadecimal.
    pairs = listPairs(output, value="[0-9A-F]+")
    values = {}
    rows = []
    for key, value in pairs:
        if key == "F0":
            rows.append([])
        if re.fullmatch(r"F\d+", key):
            rows[-1].append(bytes.fromhex(value))
        else:
            values[key] = value
    problems = []
    if values.get("DIALECT") != str(dialect):
        problems.append(f"the database has dialect {values.get('DIALECT')}, not {dialect}")
    count = len(source.records)
    if values.get("ROWCOUNT") != str(count) or len(rows) != count:
        problems.append(f"Firebird counts {values.get('ROWCOUNT')} rows and returns {len(rows)}; the source has "
                        f"{count} records")
    names = ["isDelete"] + [name for name, _, _ in source.fields]
    for index, (row, record) in enumerate(zip(rows, source.records)):
        for name, got, expected in zip(names, row, source.expectedColumns(record, mode)):
            if got != expected:
                problems.append(f"record {index}, column {name}: {difference(got, expected)}")
    if values.get("APPENDED") != str(count + 1):
        problems.append(f"after appending one row Firebird counts {values.get('APPENDED')} rows, not {count + 1}")
    if "LASTROW" not in values:
        problems.append(f"Firebird has no row {count + 1} after appending one")
    elif (lastRow := bytes.fromhex(values["LASTROW"])) != probeRecord(source):
        problems.append(f"the appended row reads back wrong: {difference(lastRow, probeRecord(source))}")
    return [f"dialect {dialect}, mode {mode}: {problem}" for problem in problems]


def convert(cli, sourcePath, mode, recordsPerBlock, dataPath, scriptPath):
    run([cli, "-q", "-m", mode, "-n", str(recordsPerBlock), "-d", dataPath, "-s", scriptPath, sourcePath])


def checkSource(cli, firebird, folder, name):
    sourcePath, codePage = makeSource(folder, name)
    source = TSource(sourcePath)
    crossCheck(source, sourcePath, codePage)
    problems = []
    for dialect in DIALECTS:
        for mode, recordsPerBlock in MODES:
            stem = os.path.join(folder, f"{name}-{dialect}-{mode}")
            try:
                convert(cli, sourcePath, mode, recordsPerBlock, stem + ".dat", stem + ".sql")
                output = firebird.run(dialect, loadQuery(source, stem + ".sql"))
            except TestFailure as failure:
                problems.append(f"dialect {dialect}, mode {mode}: {failure}")
                continue
            problems += checkLoad(source, dialect, mode, output)
    kinds = "".join(sorted({fieldType for _, fieldType, _ in source.fields}))
    print(f"{name}: {len(source.records)} records, field types {kinds}, end-of-file marker "
          f"{'present' if source.hasMarker else 'absent'}; {len(DIALECTS) * len(MODES)} loads")
    return problems


def checkQuotedDataPath(cli, firebird, folder):
    """A data path holding quotes and spaces must reach Firebird unaltered."""
    sourcePath, codePage = makeSource(folder, "gdal_cp1251")
    source = TSource(sourcePath)
    crossCheck(source, sourcePath, codePage)
    outputs = os.path.join(folder, "O'Brien's \"data\"")
    os.mkdir(outputs)
    problems = []
    for dialect in DIALECTS:
        dataPath = os.path.join(outputs, f"it's {dialect}.dat")
        scriptPath = os.path.join(folder, f"quoted-{dialect}.sql")
        try:
            convert(cli, sourcePath, "none", 1000, dataPath, scriptPath)
            output = firebird.run(dialect, loadQuery(source, scriptPath))
        except TestFailure as failure:
            problems.append(f"dialect {dialect}: {failure}")
            continue
        problems += checkLoad(source, dialect, "none", output)
    print(f"quoted data path {outputs!r}: {len(DIALECTS)} loads")
    return problems


def checkCase(cli, firebird, folder, case):
    if case == "quoted_data_path":
        return checkQuotedDataPath(cli, firebird, folder)
    return checkSource(cli, firebird, folder, case)


if __name__ == "__main__":
    sys.exit(main(__doc__, SOURCES + ("quoted_data_path",), checkCase))
