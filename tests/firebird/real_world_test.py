#!/usr/bin/python3
"""Loads the scripts dbf2ext-cli writes for sources shaped like the ones users have into an embedded Firebird 3.

The sources have field names that are reserved words in any letter case, Cyrillic names in UTF-8, 866 and 1251,
hyphens, collisions, empty names, fields of length 0 and descriptors closed by 0x0A or 0x00; they are dBASE III
tables written by GDAL's ogr2ogr, Python's dbf package and by hand, and dBASE III with memo, FoxPro 2, Visual
FoxPro (every type the dbf package writes, nullable) and Clipper (a C field of 300 bytes) tables written by the
dbf package, and a Visual FoxPro table with varchar and varbinary written by hand. Every script is loaded into databases of dialect 3 and 1 whose
default character set is NONE, WIN1251 and UTF8, several scripts per database (the first written with every
default, as the window writes it), and every row Firebird returns must equal the source record as bytes. The case
utf8_connection reads DOS866 and WIN1251 columns through a UTF8 connection and compares the text with the source's.
Exit status 77 means Firebird is not installed (ctest skips).
"""

import csv
import datetime
import decimal
import os
import re
import struct
import sys

from firebird_harness import (RECODING, TFirebird, TestFailure, cutRecord, dbf, listPairs, main, octets, run,
                              sqlString)

DATABASE_KINDS = [(dialect, charset) for dialect in (3, 1) for charset in ("NONE", "WIN1251", "UTF8")]
CYRILLIC = ["Иван Петров", "Ёжик в тумане", "Щука", "ЪЫЬЭЮЯ эюя", "Санкт-Петербург"]


def writeCsv(folder, name, header, types, rows):
    csvPath = os.path.join(folder, name + ".csv")
    with open(csvPath, "w", encoding="utf-8", newline="") as stream:
        writer = csv.writer(stream)
        writer.writerow(header)
        writer.writerows(rows)
    with open(os.path.join(folder, name + ".csvt"), "w", encoding="ascii") as stream:
        stream.write(",".join(f'"{kind}"' for kind in types) + "\n")
    return csvPath


def gdalSource(folder, name, encoding, header, types, rows):
    """ogr2ogr turns a UTF-8 CSV into a dBASE III table whose names and text are in `encoding`."""
    csvPath = writeCsv(folder, name, header, types, rows)
    path = os.path.join(folder, name + ".dbf")
    run(["ogr2ogr", "-f", "ESRI Shapefile", "-lco", f"ENCODING={encoding}", path, csvPath])
    return path


def gdalReserved(folder):
    header = ("DATE", "Time", "boolean", "USER", "Sum", "MONTH", "year", "GROUP", "plan", "ADMIN", "marker-col",
              "Имя")
    types = ("Date", "String(5)", "Integer(Boolean)", "String(12)", "Real(8.2)", "Integer(2)", "Integer(4)",
             "String(3)", "String(4)", "String(5)", "String(6)", "String(16)")
    rows = [(f"2020-01-{i + 1:02d}", f"1{i}:00", str(i % 2), text[:12], f"{i * 1.5:.2f}", str(i + 1), str(2000 + i),
             "grp", "plan", "admin", "mark", text) for i, text in enumerate(CYRILLIC)]
    return gdalSource(folder, "gdal_reserved_cp1251", "CP1251", header, types, rows)


def gdalNames(folder, encoding):
    header = ("Город", "Цена", "date", "Ёлка-2", "КОД")
    types = ("String(20)", "Real(9.2)", "Date", "String(8)", "Integer(5)")
    rows = [(text, f"{i * 10.25:.2f}", f"1999-12-{i + 1:02d}", "ёлка", str(i)) for i, text in enumerate(CYRILLIC)]
    name = "gdal_names_utf8" if encoding == "UTF-8" else "gdal_names_cp866"
    return gdalSource(folder, name, encoding, header, types, rows)


def dbfSource(folder, name, codePage, spec, rows):
    path = os.path.join(folder, name + ".dbf")
    table = dbf.Table(path, spec, dbf_type="db3", codepage=codePage)
    table.open(dbf.READ_WRITE)
    for row in rows:
        table.append(row)
    dbf.delete(table[1])
    table.close()
    return path


def dbfReserved866(folder):
    rows = [(datetime.date(1980 + i, 5, 17), text[:5], i * 2.5, text[:10], "г" + str(i)) for i, text in enumerate(CYRILLIC)]
    return dbfSource(folder, "dbf_reserved_cp866", "cp866", "date D; time C(5); sum N(6,1); user C(10); group C(2)",
                     rows)


def dbfNames1251(folder):
    rows = [(text, i + 0.5, datetime.date(2001, 1, i + 1)) for i, text in enumerate(CYRILLIC)]
    return dbfSource(folder, "dbf_names_cp1251", "cp1251", "ИМЯ C(20); Цена N(6,2); date D", rows)


def withTerminator(path, terminator, name):
    """A copy of a dBASE file whose descriptors end with another byte; the header length stays right."""
    with open(path, "rb") as stream:
        data = bytearray(stream.read())
    headerLength = struct.unpack_from("<H", data, 8)[0]
    if data[headerLength - 1] != 0x0D:
        raise TestFailure(f"{path}: no terminator before byte {headerLength}")
    data[headerLength - 1] = terminator
    copy = os.path.join(os.path.dirname(path), name + ".dbf")
    with open(copy, "wb") as stream:
        stream.write(data)
    return copy


def handSource(folder, name, languageDriver, fields, rows):
    """A dBASE III file written here byte by byte: fields are (name bytes, type, length)."""
    recordLength = 1 + sum(length for _, _, length in fields)
    headerLength = 32 + 32 * len(fields) + 1
    header = struct.pack("<BBBBIHH", 3, 126, 1, 1, len(rows), headerLength, recordLength) + bytes(17) \
        + bytes([languageDriver]) + bytes(2)
    descriptors = b"".join(fieldName.ljust(11, b"\0")[:11] + fieldType.encode() + bytes(4) + bytes([length])
                           + bytes(15) for fieldName, fieldType, length in fields)
    records = b""
    for deleted, values in rows:
        records += b"*" if deleted else b" "
        for (_, _, length), value in zip(fields, values):
            records += value.ljust(length, b" ")[:length]
    path = os.path.join(folder, name + ".dbf")
    with open(path, "wb") as stream:
        stream.write(header + descriptors + b"\x0D" + records + b"\x1A")
    return path


def handNames(folder):
    """Names that collide, are empty, start with a digit or hold spaces, and a field of length 0, in 1251."""
    fields = [(b"NAME", "C", 12), (b"GAP", "C", 0), (b"name", "C", 6), ("Цена".encode("cp1251"), "C", 8),
              (b"", "N", 3), (b"1ST", "C", 2), (b"A B", "C", 2), (b"isDelete", "C", 1), (b"Select", "N", 4)]
    rows = [(i == 2, [text.encode("cp1251")[:12], b"", b"x" * i, "руб.".encode("cp1251"), str(i).encode(), b"1a",
                      b"ab", b"Y", str(i * 7).rjust(4).encode()]) for i, text in enumerate(CYRILLIC)]
    return handSource(folder, "hand_names_cp1251", 0xC9, fields, rows)


def handNames866(folder):
    """Cyrillic names in 866 named by the language driver 0x65, and text in 866."""
    fields = [("ФАМИЛИЯ".encode("cp866"), "C", 16), ("Щит".encode("cp866"), "C", 4), (b"OK", "L", 1)]
    rows = [(False, [text.encode("cp866")[:16], "щит".encode("cp866"), b"T"]) for text in CYRILLIC]
    return handSource(folder, "hand_names_cp866", 0x65, fields, rows)


def dbfTable(folder, name, kind, codePage, spec, rows):
    """A table of another xBase version written by Python's dbf package, memo file and all."""
    path = os.path.join(folder, name + ".dbf")
    table = dbf.Table(path, spec, dbf_type=kind, codepage=codePage)
    table.open(dbf.READ_WRITE)
    for row in rows:
        table.append(row)
    table.close()
    return path


def dbfDbase3Memo(folder):
    rows = [(text, text * 3, i) for i, text in enumerate(CYRILLIC)]
    return dbfTable(folder, "dbf_db3_memo_cp866", "db3", "cp866", "ИМЯ C(20); NOTE M; QTY N(5,0)", rows)


def dbfFoxPro(folder):
    rows = [(text, i * 1.5, text, datetime.date(2000, 1, i + 1), i % 2 == 0) for i, text in enumerate(CYRILLIC)]
    return dbfTable(folder, "dbf_foxpro_cp1251", "fp", "cp1251", "NAME C(20); RATE F(10,3); NOTE M; BORN D; OK L",
                    rows)


def dbfVisualFoxPro(folder):
    """Every type the package writes in Visual FoxPro, nullable, with the high bytes 1251 recodes in the binary
    fields; the last record is all NULL."""
    spec = ("NAME C(20) null; RAW C(6) binary null; QTY I null; PRICE Y null; WHEN T null; RATE B null; NOTE M null; "
            "BORN D null; OK L null; SUM N(8,2) null; PIC G null; P P null")
    rows = [(text, "йцук".encode("cp1251") + bytes([0xC0 + i, 0xFF]), -i * 100000 - 0xC0C1, decimal.Decimal(i) / 7,
             datetime.datetime(2020, 5, i + 1, 7, 8, 9), -0.1 * i - 1e-300, text, datetime.date(1999, 12, 31),
             i % 2 == 0, i * 1.25, b"gen", b"pic") for i, text in enumerate(CYRILLIC)]
    return dbfTable(folder, "dbf_vfp_cp1251", "vfp", "cp1251", spec, rows + [tuple([dbf.Null] * 12)])


def dbfClipperLongText(folder):
    rows = [(text * 20, i) for i, text in enumerate(CYRILLIC)]
    return dbfTable(folder, "dbf_clipper_long_cp866", "clp", "cp866", "NAME C(300); QTY N(3,0)", rows)


def handVisualFoxProVarchar(folder):
    """A Visual FoxPro table with varchar and varbinary fields, written here byte by byte: 0x32, flags in byte 18,
    the 263-byte backlink, a length byte where the null flags say the value is short."""
    fields = [(b"NICK", "V", 8, 0x02), (b"BLOB", "Q", 6, 0x00), (b"CITY", "C", 10, 0x00), (b"_NullFlags", "0", 1, 0x05)]
    recordLength = 1 + sum(field[2] for field in fields)
    headerLength = 32 + 32 * len(fields) + 1 + 263
    texts = ["Щука", "Ёжик в", "Иван", "Петров И", "я"]
    records = b""
    for i, text in enumerate(texts):
        nick = text.encode("cp1251")
        flags = 0 if len(nick) == 8 else 0x01
        blob = bytes([0xC0 + i, 0x00, 0xE0])
        records += b" " + nick.ljust(7, b" ")[:7] + (bytes([len(nick)]) if len(nick) < 8 else nick[7:8])
        records += blob + b"\0\0" + bytes([len(blob)]) + "город".encode("cp1251").ljust(10) + bytes([flags | 0x04])
    header = struct.pack("<BBBBIHH", 0x32, 126, 1, 1, len(texts), headerLength, recordLength) + bytes(17) \
        + bytes([0xC9]) + bytes(2)
    offset = 1
    descriptors = b""
    for fieldName, fieldType, length, flags in fields:
        descriptors += (fieldName.ljust(11, b"\0")[:11] + fieldType.encode() + struct.pack("<I", offset)
                        + bytes([length, 0, flags]) + bytes(13))
        offset += length
    path = os.path.join(folder, "hand_vfp_varchar_cp1251.dbf")
    with open(path, "wb") as stream:
        stream.write(header + descriptors + b"\x0D" + bytes(263) + records)
    return path


# Each source with the modes and name rules it is converted in.
def makeSources(folder):
    reserved866 = dbfReserved866(folder)
    reserved1251 = gdalReserved(folder)
    names1251 = handNames(folder)
    names866 = gdalNames(folder, "CP866")
    dbfNames = dbfNames1251(folder)
    handCyrillic = handNames866(folder)
    return [
        (reserved866, "none", "legal"),
        (reserved1251, "none", "legal"), (reserved1251, "ansi-oem", "legal"), (reserved1251, "ansi-oem", "quote"),
        (gdalNames(folder, "UTF-8"), "none", "legal"),
        (names866, "none", "legal"), (names866, "oem-ansi", "legal"),
        (reserved866, "none", "legal"), (reserved866, "oem-ansi", "legal"), (reserved866, "none", "quote"),
        (dbfNames, "none", "legal"), (dbfNames, "ansi-oem", "legal"),
        (withTerminator(reserved866, 0x0A, "dbf_terminator_0a"), "none", "legal"),
        (withTerminator(reserved866, 0x00, "dbf_terminator_00"), "none", "legal"),
        (names1251, "none", "legal"), (names1251, "none", "quote"),
        (handCyrillic, "none", "legal"), (handCyrillic, "oem-ansi", "legal"),
        (dbfDbase3Memo(folder), "oem-ansi", "legal"), (dbfFoxPro(folder), "ansi-oem", "legal"),
        (dbfVisualFoxPro(folder), "none", "legal"), (dbfVisualFoxPro(folder), "ansi-oem", "legal"),
        (dbfClipperLongText(folder), "oem-ansi", "legal"),
        (handVisualFoxProVarchar(folder), "none", "legal"), (handVisualFoxProVarchar(folder), "ansi-oem", "quote"),
    ]


class TSource:
    """The fields and records of an xBase file read here as other readers do: the descriptors end at a 0x0D
    that starts a step, or where the header length says; the records follow the header length. A C field's
    decimal count is its length's high byte when that makes the fields fill the record (as dbfread reads
    Clipper and FoxPro); only Visual FoxPro (0x30 to 0x32) has field flags, and only text, C and V fields not
    flagged binary (0x04), is recoded."""

    def __init__(self, path):
        with open(path, "rb") as stream:
            data = stream.read()
        count, headerLength, recordLength = struct.unpack_from("<IHH", data, 4)
        visualFoxPro = 0x30 <= data[0] <= 0x32
        self.fields = []
        for offset in range(32, headerLength - 31, 32):
            if data[offset] == 0x0D:
                break
            fieldType = chr(data[offset + 11])
            flags = data[offset + 18] if visualFoxPro else 0
            text = fieldType in "CV" and not flags & 0x04
            longLength = data[offset + 16] | data[offset + 17] << 8 if fieldType == "C" else data[offset + 16]
            self.fields.append([data[offset:offset + 11].split(b"\0")[0], text, data[offset + 16], longLength])
        if 1 + sum(field[3] for field in self.fields) == recordLength:
            for field in self.fields:
                field[2] = field[3]
        self.fields = [tuple(field[:3]) for field in self.fields]
        if 1 + sum(length for _, _, length in self.fields) != recordLength:
            raise TestFailure(f"{path}: the fields do not fill the record length {recordLength}")
        self.records = [data[headerLength + i * recordLength:headerLength + (i + 1) * recordLength]
                        for i in range(count)]
        if len(self.records[-1]) != recordLength:
            raise TestFailure(f"{path}: the file is shorter than its {count} records")

    def expectedColumns(self, record, mode):
        """The deletion flag and the bytes of every field of nonzero length, character fields recoded."""
        parts = cutRecord(record, [length for _, _, length in self.fields])
        return parts[:1] + [part.translate(RECODING[mode]) if text else part
                            for part, (_, text, length) in zip(parts[1:], self.fields) if length]


def scriptColumns(scriptPath):
    """The columns a script declares after isDelete: (name as written, length, character set or None)."""
    with open(scriptPath, "rb") as stream:
        text = stream.read().decode("utf-8")
    columns = re.findall(r"\r\n {7}(\S.*?) +char\((\d+)\)(?: character set (\w+))?(?=,\r\n|\);\r\n)", text)
    if not columns or columns[0][:2] != ("isDelete", "1"):
        raise TestFailure(f"{scriptPath}: the first column is not isDelete char(1)")
    return [(name, int(length), charset or None) for name, length, charset in columns[1:]]


class TConversion:
    def __init__(self, cli, folder, sourcePath, mode, names, index):
        self.source = TSource(sourcePath)
        self.stem = os.path.splitext(os.path.basename(sourcePath))[0]
        self.mode = mode
        self.names = names
        # Delimited identifiers exist in dialect 3 only.
        self.dialects = (3,) if names == "quote" else (3, 1)
        # The first conversion takes every default, as the window does: table et, legal names, mode none.
        defaults = index == 1
        self.table = "et" if defaults else f"T{index}"
        self.dataPath = os.path.join(folder, f"{self.table}.dat")
        self.scriptPath = os.path.join(folder, f"{self.table}.sql")
        options = [] if defaults else ["-m", mode, "--names", names, "-t", self.table]
        result = run([cli] + options + ["-d", self.dataPath, "-s", self.scriptPath, sourcePath])
        self.messages = result.stderr.decode("utf-8")
        self.columns = scriptColumns(self.scriptPath)
        if len(self.columns) + 1 != len(self.source.expectedColumns(self.source.records[0], mode)):
            raise TestFailure(f"{self.stem}, mode {mode}: the script declares {len(self.columns)} columns")

    def describe(self):
        return f"{self.stem} ({self.table}, mode {self.mode}, names {self.names})"


def databaseName(dialect, charset):
    return f"d{dialect}-{charset}"


def loadAll(firebird, conversions, dialect, charset):
    """Creates one database of the kind, runs every script in it and reads every row of every table."""
    text = TFirebird.creation(dialect, firebird.database(databaseName(dialect, charset)), charset)
    loaded = [conversion for conversion in conversions if dialect in conversion.dialects]
    for conversion in loaded:
        text += f"INPUT {sqlString(conversion.scriptPath)};\n"
    text += "COMMIT;\nSET LIST ON;\nSELECT MON$SQL_DIALECT AS DIALECT FROM MON$DATABASE;\n"
    for conversion in loaded:
        columns = [("isDelete", 1)] + [(name, length) for name, length, _ in conversion.columns]
        selected = ", ".join(octets(name, length, f"F{i}") for i, (name, length) in enumerate(columns))
        text += (f"SELECT '{conversion.table}' AS TABLENAME, COUNT(*) AS ROWCOUNT FROM {conversion.table};\n"
                 f"SELECT {selected} FROM {conversion.table};\n")
    return firebird.isql(f"load-{dialect}-{charset}", text.encode("utf-8")).decode("ascii")


def checkLoad(conversions, dialect, charset, output):
    kind = f"dialect {dialect}, default {charset}"
    values = {}
    tables = {}
    current = None
    for key, value in listPairs(output, kind=kind):
        if key == "TABLENAME":
            current = tables.setdefault(value, {"rows": []})
        elif key == "ROWCOUNT":
            current["count"] = int(value)
        elif key == "F0":
            current["rows"].append([bytes.fromhex(value)])
        elif re.fullmatch(r"F\d+", key):
            current["rows"][-1].append(bytes.fromhex(value))
        else:
            values[key] = value
    problems = []
    if values.get("DIALECT") != str(dialect):
        problems.append(f"{kind}: the database has dialect {values.get('DIALECT')}")
    for conversion in conversions:
        if dialect not in conversion.dialects:
            continue
        table = tables.get(conversion.table)
        records = conversion.source.records
        if table is None or table.get("count") != len(records) or len(table["rows"]) != len(records):
            problems.append(f"{kind}, {conversion.describe()}: Firebird reads "
                            f"{table and table.get('count')} rows, the source has {len(records)}")
            continue
        names = ["isDelete"] + [name for name, _, _ in conversion.columns]
        for index, (row, record) in enumerate(zip(table["rows"], records)):
            for name, got, expected in zip(names, row, conversion.source.expectedColumns(record, conversion.mode)):
                if got != expected:
                    problems.append(f"{kind}, {conversion.describe()}, record {index}, column {name}: "
                                    f"{got.hex()} where {expected.hex()} is expected")
    return problems


def checkUtf8Connection(firebird, conversions):
    """Reads every column declared DOS866 or WIN1251 through a UTF8 connection to the UTF8 database of dialect 3:
    Firebird must turn the bytes into the same text Python reads from them."""
    codecs = {"DOS866": "cp866", "WIN1251": "cp1251"}
    text = f"SET NAMES UTF8;\nCONNECT {sqlString(firebird.database(databaseName(3, 'UTF8')))} USER 'SYSDBA';\nSET LIST ON;\n"
    expected = []
    for conversion in conversions:
        for position, (name, _, charset) in enumerate(conversion.columns, start=1):
            if charset not in codecs:
                continue
            text += f"SELECT {name} AS V{len(expected)} FROM {conversion.table};\n"
            for record in conversion.source.records:
                part = conversion.source.expectedColumns(record, conversion.mode)[position]
                expected.append((conversion, name, charset, part.decode(codecs[charset], errors="replace").rstrip()))
    got = {}
    for line in firebird.isql("utf8-connection", text.encode("utf-8")).decode("utf-8", errors="replace").splitlines():
        match = re.fullmatch(r"(V\d+) +(.*)", line)
        if match:
            got.setdefault(match.group(1), []).append(match.group(2).rstrip())
    problems = []
    values = [value for key in sorted(got, key=lambda key: int(key[1:])) for value in got[key]]
    if len(values) != len(expected):
        return [f"UTF8 connection: {len(values)} values read, {len(expected)} expected"]
    charsets = set()
    for value, (conversion, name, charset, want) in zip(values, expected):
        charsets.add(charset)
        if value != want:
            problems.append(f"UTF8 connection, {conversion.describe()}, column {name} ({charset}): {value!r} "
                            f"where {want!r} is expected")
    if charsets != set(codecs):
        problems.append(f"UTF8 connection: only {sorted(charsets)} columns were read")
    print(f"UTF8 connection: {len(expected)} values of DOS866 and WIN1251 columns read as Unicode text")
    return problems


def checkCase(cli, firebird, folder, case):
    problems = []
    conversions = []
    for sourcePath, mode, names in makeSources(folder):
        conversions.append(TConversion(cli, folder, sourcePath, mode, names, len(conversions) + 1))
    kinds = DATABASE_KINDS if case == "six_database_kinds" else [(3, "UTF8")]
    for dialect, charset in kinds:
        problems += checkLoad(conversions, dialect, charset, loadAll(firebird, conversions, dialect, charset))
    if case == "utf8_connection":
        problems += checkUtf8Connection(firebird, conversions)
    rows = sum(len(conversion.source.records) for conversion in conversions)
    print(f"{len(conversions)} scripts from {len({c.stem for c in conversions})} sources, {rows} rows, "
          f"loaded into {len(kinds)} database kinds")
    for conversion in conversions:
        renamed = conversion.messages.count("becomes column")
        print(f"  {conversion.describe()}: {len(conversion.columns)} columns, {renamed} renamed")
    return problems


if __name__ == "__main__":
    sys.exit(main(__doc__, ("six_database_kinds", "utf8_connection"), checkCase))
