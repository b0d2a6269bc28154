#!/usr/bin/python3
"""A migration as a user runs it: one folder of mixed tables, one `dbf2ext-cli --load DATABASE folder/*.dbf`, and
every value of every typed table read back from Firebird and compared with what python3-dbfread reads of the
sources. The folder holds a dBASE III table with a .dbt (python3-dbf, 866, Cyrillic memos, a deleted record, a
number field holding text and the date 20231399 put in by hand), a FoxPro 2 table with an .fpt (python3-dbf, 1251,
F fields, a deleted record, a dirty number), a Visual FoxPro table written byte by byte (its .fpt too: _NullFlags,
I, Y, B and T fields at their extremes, NaN and a day 0, nullable memos, a deleted record), a dBASE III table of
ogr2ogr and a dBASE III table of 500,000 records written byte by byte (Cyrillic names, dirty values, deleted
records), which is compared row for row through a digest of each side.

- embedded: into a new embedded database (UTF8, dialect 3).
- server: into a UTF8 database of a Firebird 3 server of the test's own on a free 127.0.0.1 port, over TCP.
- database_kinds: the folder without its large table into existing embedded databases of dialects 3 and 1 whose
  default character set is NONE, WIN1251 and UTF8: text takes the database's set, or the source's code page in a
  NONE database (memos of 866 into WIN1251 keep theirs), and each column declares that set.
- table_kinds: a table of each other version the program reads (FoxBASE 0x02 and 0xFB with a .dbt, dBASE IV SQL
  0x43, 0x63 and 0xCB, dBASE IV 0x8B with a dBASE IV .dbt, Visual FoxPro 0x31 and 0x32, Clipper's of python3-dbf),
  in one --load into new databases of dialects 3 and 1. dbfread reads dBASE IV memos 8 bytes too long (their length
  counts their header), so those are compared with the texts written, and a FoxBASE table with memo as the same
  bytes under version 0x83, whose dBASE III .dbt dbfread reads for that version only.

Each run must end with status 0, and its summary must count, per table and in total, the records dbfread reads,
those it keeps and those marked deleted; no staging table and no data file may be left.
`--large-records N` changes the large table's size (0 leaves it out). Exit status 77 means Firebird is not installed
(ctest skips).
"""

import argparse
import datetime
import decimal
import hashlib
import math
import os
import re
import shutil
import struct
import sys
import time

import firebird_harness as fb
import load_test as lt
import memo_test as mt
import server_test as st
import xbase_typed_test as xt

Dec = decimal.Decimal
LARGE_RECORDS = 500000


def lenient(parse):
    """The parse method `parse`, with a value it refuses taken as no value."""

    def parseLeniently(self, field, data):
        try:
            return parse(self, field, data)
        except ValueError:
            return None

    return parseLeniently


class TLenientReader(xt.TReader if lt.dbfread else object):
    """dbfread's parser, with a number, a date or a logical it refuses taken as no value: the typed table holds
    NULL there."""

    if lt.dbfread:
        parseF = lenient(xt.TReader.parseF)
        parseD = lenient(xt.TReader.parseD)
        parseL = lenient(xt.TReader.parseL)

        def parseN(self, field, data):
            # dbfread reads a comma as the decimal point; the typed table takes a point only: "1,5" is no number.
            return None if b"," in data else lenient(xt.TReader.parseN)(self, field, data)


LONG_866 = "Длинная заметка о клиенте, с буквами Ё и Щ. " * 40
LONG_1251 = "Заметка о товаре: «чай», №5, ёмкость. " * 60


def dbaseTable(folder):
    """dBASE III with a .dbt of python3-dbf in 866; record 4 gets a number field of text and a date of month 13."""
    path = fb.writeDbfTable(os.path.join(folder, "clients.dbf"), "db3", "cp866",
                            "NAME C(20); BALANCE N(10,2); JOINED D; ACTIVE L; NOTE M",
                            [("Иван Петров", 1234.5, datetime.date(1980, 1, 31), True, LONG_866),
                             ("Ёжик", -0.01, datetime.date(2024, 2, 29), False, "две\r\nстроки"),
                             ("Удалён", 1, None, None, "удалена"),
                             ("Щука", 0, None, None, ""),
                             ("dirty", 5, datetime.date(2000, 1, 1), True, "грязная запись"),
                             ("Last", 9999999.99, datetime.date(9999, 12, 31), False, "последняя")], deleted=(2,))
    xt.putBytes(path, 4, "BALANCE", b"abc".rjust(10))
    xt.putBytes(path, 4, "JOINED", b"20231399")
    return path


def foxProTable(folder):
    """FoxPro 2 with an .fpt of python3-dbf in 1251; record 3 gets a number field of text."""
    path = fb.writeDbfTable(os.path.join(folder, "goods.dbf"), "fp", "cp1251",
                            "TITLE C(15); QTY N(6,0); WEIGHT F(10,3); NOTE M",
                            [("Чай", 7, 0.125, LONG_1251), ("Кофе", -12, 1500.5, "ёмкость\r\n2 л"),
                             ("Удалён", 1, 1.0, "нет"), ("dirty", 3, -7.25, "грязная"), ("", 0, 0.0, "")],
                            deleted=(2,))
    xt.putBytes(path, 3, "QTY", b"  12ab")
    return path


# The Visual FoxPro table written byte by byte: (name, type, length, decimals); every field but _NullFlags nullable,
# each taking a bit of _NullFlags in field order.
VFP_FIELDS = (("CODE", "C", 8, 0), ("AMOUNT", "Y", 8, 4), ("UNITS", "I", 4, 0), ("RATE", "B", 8, 0),
              ("STAMP", "T", 8, 0), ("NOTE", "M", 4, 0))
NAN = struct.unpack("<d", b"\0\0\0\0\0\0\xf8\x7f")[0]
DAY_ZERO = "day 0"
NO_BLOCK = "no block"
# Each record: the deletion mark and a value per field, None for NULL by the null flags.
VFP_ROWS = (
    (b" ", ("A-1", Dec("12.3456"), 3, 2.5, datetime.datetime(2024, 2, 29, 13, 45, 1, 234000),
            "Щука и ёж\r\nвторая строка")),
    (b" ", (None, None, None, None, None, None)),
    (b" ", ("Щ", Dec("-922337203685477.5808"), -2147483648, -0.125, datetime.datetime(1, 1, 1), "")),
    (b"*", ("DEL", Dec("1"), 1, 1.0, datetime.datetime(2000, 1, 1), "удалена")),
    (b" ", ("", Dec("922337203685477.5807"), 2147483647, NAN, DAY_ZERO, LONG_1251)),
    (b" ", ("Ёмкость", Dec("-0.0001"), 0, 1234.5625, datetime.datetime(9999, 12, 31, 23, 59, 59, 999000), NO_BLOCK)),
)
MEMO_BLOCK = 64


def vfpValueBytes(kind, length, value, memos):
    """The bytes of one field of a record; a memo goes to the end of `memos` (the .fpt's blocks after its header)."""
    if value is None:
        return b" " * length if kind == "C" else b"\0" * length
    if kind == "C":
        return value.encode("cp1251").ljust(length)
    if kind == "Y":
        return struct.pack("<q", int(value * 10000))
    if kind == "I":
        return struct.pack("<i", value)
    if kind == "B":
        return struct.pack("<d", value)
    if kind == "T":
        if value == DAY_ZERO:
            return struct.pack("<II", 0, 1234)
        milliseconds = (value.hour * 3600 + value.minute * 60 + value.second) * 1000 + value.microsecond // 1000
        return struct.pack("<II", value.toordinal() + 1721425, milliseconds)
    if value == NO_BLOCK:
        return b"\0" * 4
    block = 512 // MEMO_BLOCK + len(memos) // MEMO_BLOCK
    text = value.encode("cp1251")
    entry = struct.pack(">II", 1, len(text)) + text
    memos += entry.ljust(-(-len(entry) // MEMO_BLOCK) * MEMO_BLOCK, b"\0")
    return struct.pack("<I", block)


def visualFoxProTable(folder, name="orders", version=0x30):
    """The Visual FoxPro table and its .fpt, byte by byte, in 1251; returns its path and, per record kept, the names
    of the fields its null flags make NULL."""
    fields = VFP_FIELDS + (("_NullFlags", "0", 1, 0),)
    descriptors = b""
    offset = 1
    for field, kind, length, decimals in fields:
        flags = 0x05 if kind == "0" else 0x02
        descriptors += struct.pack("<11scIBBB13x", field.encode("ascii"), kind.encode("ascii"), offset, length,
                                   decimals, flags)
        offset += length
    headerLength = 32 + len(descriptors) + 1 + 263
    header = struct.pack("<B3BIHH16xBB2x", version, 124, 6, 1, len(VFP_ROWS), headerLength, offset, 0x02, 0xC9)
    memos = bytearray()
    records = b""
    nulls = []
    for mark, values in VFP_ROWS:
        flagBits = sum(1 << bit for bit, value in enumerate(values) if value is None)
        records += mark + b"".join(vfpValueBytes(kind, length, value, memos)
                                   for (_, kind, length, _), value in zip(VFP_FIELDS, values)) + bytes([flagBits])
        if mark == b" ":
            nulls.append({name for (name, *_), value in zip(VFP_FIELDS, values) if value is None})
    path = os.path.join(folder, name + ".dbf")
    with open(path, "wb") as stream:
        stream.write(header + descriptors + b"\r" + b"\0" * 263 + records + b"\x1a")
    with open(os.path.join(folder, name + ".fpt"), "wb") as stream:
        nextBlock = 512 // MEMO_BLOCK + len(memos) // MEMO_BLOCK
        stream.write(struct.pack(">IHH", nextBlock, 0, MEMO_BLOCK).ljust(512, b"\0") + bytes(memos))
    return path, nulls


def largeTable(folder, records):
    """A dBASE III table of `records` records in 866, byte by byte: every 1,000th record has text in QTY, every
    1,000th from the 7th the date 20231399, every 500th a logical '?', every 777th is marked deleted."""
    fields = [(b"ID", b"N", 8, 0), (b"NAME", b"C", 24, 0), (b"QTY", b"N", 10, 0), (b"PRICE", b"N", 12, 2),
              (b"BORN", b"D", 8, 0), (b"OK", b"L", 1, 0)]
    recordLength = 1 + sum(length for _, _, length, _ in fields)
    header = struct.pack("<BBBBIHH17xB2x", 3, 124, 6, 1, records, 32 + 32 * len(fields) + 1, recordLength, 0x26)
    descriptors = b"".join(struct.pack("<11sc4xBB14x", name, kind, length, decimals)
                           for name, kind, length, decimals in fields)
    names = [text.encode("cp866") for text in ("Иван", "Пётр", "Щукин", "Ёжиков", "Эмма", "Юлия", "")]

    def record(i):
        qty = b"abc" if i % 1000 == 0 else b"%d" % (i * 37 % 200001 - 100000)
        born = b"20231399" if i % 1000 == 7 else b"%04d%02d%02d" % (1900 + i % 200, 1 + i % 12, 1 + i % 28)
        ok = b"?" if i % 500 == 0 else b"TFYN"[i % 4:i % 4 + 1]
        return (b"*" if i % 777 == 0 else b" ") + (b"%d" % i).rjust(8) + (names[i % 7] + b" %d" % i).ljust(24) \
            + qty.rjust(10) + (b"%.2f" % ((i % 100000) / 100 - 500)).rjust(12) + born + ok

    path = os.path.join(folder, "big.dbf")
    with open(path, "wb") as stream:
        stream.write(header + descriptors + b"\r")
        for start in range(0, records, 50000):
            stream.write(b"".join(record(i) for i in range(start, min(records, start + 50000))))
        stream.write(b"\x1a")
    return path


# The records of the tables of every other version, written byte by byte in 866: name, number, date, logical and
# memo text (None: no memo, a blank block number); the last is marked deleted.
KIND_ROWS = (("Ёжик", b"12.50", b"20240229", b"T", "Ёжик в тумане\r\nи в 866"),
             ("Щука и ёж", b"-0.01", b"19991231", b"F", "ё" * 700),
             ("", b"", b"", b"?", None),
             ("dirty", b"1,5", b"20231399", b"x", ""),
             ("Удалён", b"1", b"20000101", b"T", "удалена"))
KIND_FIELDS = ((b"NAME", b"C", 12, 0), (b"QTY", b"N", 7, 2), (b"BORN", b"D", 8, 0), (b"OK", b"L", 1, 0))


def dBase3Memo(texts):
    """A dBASE III .dbt: 512-byte blocks, the next free block first, each text ended by two 0x1A bytes. Returns the
    file's bytes and each text's block number."""
    data = bytearray(512)
    blocks = []
    for text in texts:
        blocks.append(len(data) // 512)
        data += text + b"\x1a\x1a" + bytes(-(len(text) + 2) % 512)
    struct.pack_into("<I", data, 0, len(data) // 512)
    return bytes(data), blocks


def kindTable(folder, name, version, memoFormat):
    """A table of KIND_ROWS with the version byte `version`; with a memo file of `memoFormat` ("dbase3", "dbase4")
    beside it when given."""
    fields = KIND_FIELDS + (((b"NOTE", b"M", 10, 0),) if memoFormat else ())
    recordLength = 1 + sum(length for _, _, length, _ in fields)
    header = struct.pack("<BBBBIHH17xB2x", version, 124, 6, 1, len(KIND_ROWS), 32 + 32 * len(fields) + 1,
                         recordLength, 0x26)
    descriptors = b"".join(struct.pack("<11sc4xBB14x", field, kind, length, decimals)
                           for field, kind, length, decimals in fields)
    texts = [row[4].encode("cp866") for row in KIND_ROWS if row[4] is not None]
    if memoFormat == "dbase3":
        memo, blocks = dBase3Memo(texts)
    elif memoFormat == "dbase4":
        memo, blocks = mt.dBase4Memo(512, texts)
    if memoFormat:
        with open(os.path.join(folder, name + ".dbt"), "wb") as stream:
            stream.write(memo)
    records = b""
    for index, (text, qty, born, ok, note) in enumerate(KIND_ROWS):
        record = (b"*" if index == len(KIND_ROWS) - 1 else b" ") + text.encode("cp866").ljust(12) + qty.rjust(7) \
            + born.ljust(8) + ok
        if memoFormat:
            record += b" " * 10 if note is None else str(blocks.pop(0)).rjust(10).encode()
        records += record
    path = os.path.join(folder, name + ".dbf")
    with open(path, "wb") as stream:
        stream.write(header + descriptors + b"\r" + records + b"\x1a")
    return path


def asDbase3(path, folder):
    """The same table with version 0x83 in `folder`, its .dbt beside it: a FoxBASE table with memo keeps dBASE III's
    memo file, which dbfread reads for 0x83 only."""
    os.makedirs(folder, exist_ok=True)
    stem = os.path.splitext(os.path.basename(path))[0]
    with open(path, "rb") as stream:
        data = b"\x83" + stream.read()[1:]
    copy = os.path.join(folder, stem + ".dbf")
    with open(copy, "wb") as stream:
        stream.write(data)
    shutil.copyfile(os.path.splitext(path)[0] + ".dbt", os.path.join(folder, stem + ".dbt"))
    return copy


def kindsFolder(folder):
    """A table of each version not in the migration's folder: FoxBASE (0x02, and 0xFB with a dBASE III .dbt),
    dBASE IV SQL tables (0x43, 0x63, and 0xCB with a dBASE IV .dbt), dBASE IV with memo (0x8B), Visual FoxPro with
    autoincrement and with varchar (0x31, 0x32), and Clipper's of python3-dbf."""
    os.mkdir(folder)
    # dbfread reads 8 bytes past each dBASE IV memo, whose length counts its 8-byte header: those are as written.
    dBase4Memos = [{"NOTE": row[4]} for row in KIND_ROWS[:-1]]
    sources = [TSource(kindTable(folder, name, version, memoFormat), "cp866", name,
                       written=dBase4Memos if memoFormat == "dbase4" else None)
               for name, version, memoFormat in (("foxbase", 0x02, None), ("sqltable", 0x43, None),
                                                 ("sqlsystem", 0x63, None), ("dbase4", 0x8B, "dbase4"),
                                                 ("sqlmemo", 0xCB, "dbase4"))]
    foxBaseMemo = kindTable(folder, "foxbasememo", 0xFB, "dbase3")
    sources.append(TSource(foxBaseMemo, "cp866", "foxbasememo",
                           dbfreadPath=asDbase3(foxBaseMemo, os.path.join(folder + "-dbfread"))))
    for name, version in (("autoinc", 0x31), ("varchars", 0x32)):
        path, nulls = visualFoxProTable(folder, name, version)
        sources.append(TSource(path, "cp1251", name, nulls))
    clipper = fb.writeDbfTable(os.path.join(folder, "clipper.dbf"), "clp", "cp866", "NAME C(12); QTY N(7,2); NOTE M",
                               [("Ёжик", 1.5, "заметка Clipper"), ("Удалён", 2, "нет"), ("", 0, LONG_866)],
                               deleted=(1,))
    sources.append(TSource(clipper, "cp866", "clipper"))
    return sources


class TSource:
    """A source of the folder: its path, code page, the table it must become, and per record kept the fields its
    null flags make NULL (None for tables without them)."""

    def __init__(self, path, codePage, table, nulls=None, dbfreadPath=None, written=None):
        self.path = path
        self.codePage = codePage
        self.table = table
        self.nulls = nulls
        # Values to take as written rather than as dbfread reads them, per record kept: {column: value}.
        self.written = written
        # The file dbfread reads for it: the source itself, or the same bytes under a version dbfread knows.
        self.dbfreadPath = dbfreadPath or path


def writeFolder(folder, largeRecords):
    os.mkdir(folder)
    ordersPath, ordersNulls = visualFoxProTable(folder)
    sources = [TSource(dbaseTable(folder), "cp866", "clients"), TSource(foxProTable(folder), "cp1251", "goods"),
               TSource(ordersPath, "cp1251", "orders", ordersNulls),
               TSource(lt.gdalTable(folder, "towns"), "cp1251", "towns")]
    if largeRecords:
        sources.append(TSource(largeTable(folder, largeRecords), "cp866", "big"))
    return sources


def readSource(source):
    """dbfread's records of the source that are not deleted, and its counts of records and of deleted records."""
    table = lt.dbfread.DBF(source.dbfreadPath, encoding=source.codePage, parserclass=TLenientReader,
                           char_decode_errors="strict")
    return table, len(table.records) + len(table.deleted), len(table.deleted)


def timestampText(value, dialect):
    """isql's text of a timestamp cast to varchar: to the ten-thousandth of a second."""
    clock = f"{value.hour:02d}:{value.minute:02d}:{value.second:02d}.{value.microsecond // 100:04d}"
    if dialect == 3:
        return f"{value.year:04d}-{value.month:02d}-{value.day:02d} {clock}"
    # Dialect 1 writes the day in words, and no time at midnight.
    day = f"{value.day:02d}-{value.strftime('%b').upper()}-{value.year:04d}"
    return day if value.time() == datetime.time() else f"{day} {clock}"


def expectedText(value, field, column, dialect, textCoding):
    """isql's text of the typed value for dbfread's value, as load_test's dump casts it."""
    _, kind, scale, _ = column
    if value is None:
        return "<null>"
    if field.type == "T":
        return timestampText(value, dialect)
    if field.type == "Y" and kind != lt.DOUBLE_TYPE:
        return str(value.quantize(Dec(1).scaleb(scale)))
    if field.type == "F" and kind != lt.DOUBLE_TYPE:
        return str(Dec(repr(value)).quantize(Dec(1).scaleb(scale), rounding=decimal.ROUND_HALF_UP))
    return lt.expectedText(value, field, column, dialect, textCoding)


def expectedRows(source, columns, dialect, codecs):
    """The rows of the typed table by dbfread, each column's text in the codec `codecs` gives it."""
    table, _, _ = readSource(source)
    fields = {field.name.upper(): field for field in table.fields}
    rows = []
    for index, record in enumerate(table):
        values = {name.upper(): value for name, value in record.items()}
        nulls = source.nulls[index] if source.nulls else set()
        values.update(source.written[index] if source.written else {})
        rows.append({column[0]: expectedText(None if column[0] in nulls else values[column[0]], fields[column[0]],
                                             column, dialect, codecs[column[0]]) for column in columns})
    return rows


CODECS = {"DOS866": "cp866", "WIN1251": "cp1251", "UTF8": "utf-8"}


def expectedCharset(source, kind, databaseCharset):
    """The character set a text column or memo must declare: the database's when it is UTF8, DOS866 or WIN1251, else
    the source's code page; a memo of 866 into WIN1251 (or back) keeps the source's, as a character cut between two
    rows of the memo data file cannot be transliterated alone."""
    own = {"cp866": "DOS866", "cp1251": "WIN1251"}[source.codePage]
    if databaseCharset not in CODECS:
        return own
    if kind == "blob" and databaseCharset != "UTF8":
        return own
    return databaseCharset


def checkCharsets(firebird, database, source, databaseCharset, label):
    """Each text column's declared character set against the rule; returns the codec of each column and the
    problems."""
    query = f"CONNECT {fb.sqlString(database)} USER 'SYSDBA';\nSET LIST ON;\n{fb.typeQuery(source.table)}"
    codecs = {}
    problems = []
    for row in fb.listRows(firebird.isql(f"types-{source.table}", query.encode()).decode("ascii")):
        if row["CHARSET"] == "-":
            codecs[row["COLUMN_NAME"]] = None
            continue
        kind = "blob" if row["FIELD_TYPE"] == str(lt.BLOB) else "text"
        want = expectedCharset(source, kind, databaseCharset)
        if row["CHARSET"] != want:
            problems.append(f"{label}: {source.table}.{row['COLUMN_NAME']} is {row['CHARSET']} where {want} is "
                            "expected")
        codecs[row["COLUMN_NAME"]] = CODECS[row["CHARSET"]]
    return codecs, problems


# A row of the large table as one line, read back through a UTF8 connection.
LARGE_ROW = ("coalesce(cast(ID as varchar(20)), '<null>') || '|' || coalesce(NAME, '<null>') || '|' || "
             "coalesce(cast(QTY as varchar(24)), '<null>') || '|' || coalesce(cast(PRICE as varchar(24)), '<null>') "
             "|| '|' || coalesce(cast(BORN as varchar(12)), '<null>') || '|' || "
             "coalesce(case when OK then 'T' when not OK then 'F' end, '<null>')")


def largeLine(record):
    def text(value, form):
        return "<null>" if value is None else form(value)

    return "|".join((text(record["ID"], str), text(record["NAME"], str), text(record["QTY"], str),
                     text(record["PRICE"], lambda value: str(Dec(repr(value)).quantize(Dec("0.01")))),
                     text(record["BORN"], datetime.date.isoformat),
                     text(record["OK"], lambda value: "T" if value else "F")))


def compareLarge(firebird, database, source, label):
    """The large table, row for row in file order: each side's rows as lines, compared by their digests; on a
    difference, the first row that differs."""
    started = time.monotonic()
    table, _, _ = readSource(source)
    expected = [largeLine(record) for record in table]
    read = time.monotonic() - started
    query = (f"SET NAMES UTF8;\nCONNECT {fb.sqlString(database)} USER 'SYSDBA';\nSET LIST ON;\n"
             f"SELECT {LARGE_ROW} AS R FROM {source.table};\n")
    output = firebird.isql(f"large-{label}", query.encode()).decode("utf-8")
    got = [line[1:].strip() for line in output.splitlines() if line.startswith("R ")]
    digests = [hashlib.sha256("\n".join(lines).encode()).hexdigest() for lines in (got, expected)]
    print(f"{label}: {source.table}: {len(got)} rows from Firebird, {len(expected)} from dbfread "
          f"(dbfread {read:.1f} s, Firebird {time.monotonic() - started - read:.1f} s), sha256 {digests[0][:16]}")
    if digests[0] == digests[1]:
        return []
    if len(got) != len(expected):
        return [f"{label}: {source.table}: {len(got)} rows where {len(expected)} are expected"]
    at = next(i for i, (a, b) in enumerate(zip(got, expected)) if a != b)
    return [f"{label}: {source.table}: row {at + 1} is {got[at]!r} where {expected[at]!r} is expected"]


def compareTables(firebird, database, sources, dialect, databaseCharset, label):
    problems = []
    for source in sources:
        if source.table == "big":
            problems += compareLarge(firebird, database, source, label)
            continue
        codecs, wrongSets = checkCharsets(firebird, database, source, databaseCharset, label)
        columns = lt.columnsOf(firebird, database, source.table)
        loaded = lt.dumpTable(firebird, database, source.table)
        problems += wrongSets + lt.compareRows(f"{label}: {source.table}", loaded,
                                               expectedRows(source, columns, dialect, codecs))
        print(f"{label}: {source.table}: {len(loaded)} rows of {len(columns)} columns compared with dbfread")
    return problems


def checkSummary(out, sources, label):
    """Each table's line and the total count the records dbfread reads, keeps and finds deleted."""
    problems = []
    totals = [0, 0, 0]
    for source in sources:
        _, read, deleted = readSource(source)
        want = (read, read - deleted, deleted)
        totals = [total + count for total, count in zip(totals, want)]
        found = re.search(rf"^{re.escape(source.path)}: table {source.table}: (\d+) rows read, (\d+) loaded, "
                          rf"(\d+) deleted left out, ", out, re.M)
        if found is None or tuple(int(count) for count in found.groups()) != want:
            problems.append(f"{label}: {source.table}: the summary says {found and found.group(0)!r}; dbfread reads "
                            f"{want[0]} records, {want[1]} kept, {want[2]} deleted")
    total = (f": {len(sources)} of {len(sources)} tables loaded: {totals[0]} rows read, {totals[1]} loaded, "
             f"{totals[2]} deleted left out, ")
    if total not in out:
        problems.append(f"{label}: the total does not say {total!r}: {out!r}")
    return problems


def checkEmbedded(cli, firebird, folder, largeRecords):
    sources = writeFolder(os.path.join(folder, "tables"), largeRecords)
    run = lt.TCliRun(cli, folder)
    database = os.path.join(folder, "migration.fdb")
    started = time.monotonic()
    status, out, err = run.run(["--load", database, *[source.path for source in sources]])
    print(f"embedded: --load of {len(sources)} tables took {time.monotonic() - started:.1f} s")
    if status != 0:
        raise fb.TestFailure(f"--load ended with status {status}:\n{err}{out}")
    problems = checkSummary(out, sources, "embedded")
    problems += lt.checkClean(firebird, database, run, "embedded")
    return problems + compareTables(firebird, database, sources, 3, "UTF8", "embedded")


def checkServer(cli, firebird, folder, largeRecords):
    sources = writeFolder(os.path.join(folder, "tables"), largeRecords)
    external = os.path.join(folder, "external")
    os.mkdir(external)
    server = st.TServer(fb.firebirdHome(), folder, f"Restrict {external}")
    server.start()
    try:
        database = os.path.join(folder, "served.fdb")
        server.createDatabase(database)
        started = time.monotonic()
        status, out, err = st.runCli(cli, folder, ["--load", server.address(database), "--external-dir", external,
                                                   *[source.path for source in sources]],
                                     {"ISC_USER": "SYSDBA", "ISC_PASSWORD": st.PASSWORD})
        print(f"server: --load of {len(sources)} tables over TCP took {time.monotonic() - started:.1f} s")
    finally:
        server.stop()
    if status != 0:
        raise fb.TestFailure(f"--load over TCP ended with status {status}:\n{err}{out}")
    problems = checkSummary(out, sources, "server")
    if os.listdir(external):
        problems.append(f"server: left in --external-dir: {os.listdir(external)}")
    problems += lt.checkClean(firebird, database, lt.TCliRun(cli, folder), "server")
    return problems + compareTables(firebird, database, sources, 3, "UTF8", "server")


def checkDatabaseKinds(cli, firebird, folder):
    sources = writeFolder(os.path.join(folder, "tables"), 0)
    run = lt.TCliRun(cli, folder)
    problems = []
    for dialect in (3, 1):
        for charset in ("NONE", "WIN1251", "UTF8"):
            label = f"dialect {dialect}, {charset}"
            database = os.path.join(folder, f"kind-{dialect}-{charset}.fdb")
            firebird.isql(f"create-{dialect}-{charset}",
                          (fb.TFirebird.creation(dialect, database, charset) + "COMMIT;\n").encode())
            status, out, err = run.run(["--load", database, *[source.path for source in sources]])
            if status != 0:
                problems.append(f"{label}: --load ended with status {status}:\n{err}{out}")
                continue
            problems += checkSummary(out, sources, label)
            problems += lt.checkClean(firebird, database, run, label)
            problems += compareTables(firebird, database, sources, dialect, charset, label)
    return problems


def checkTableKinds(cli, firebird, folder):
    sources = kindsFolder(os.path.join(folder, "kinds"))
    run = lt.TCliRun(cli, folder)
    problems = []
    for dialect in (3, 1):
        database = os.path.join(folder, f"kinds{dialect}.fdb")
        status, out, err = run.run(["--load", database, "--dialect", str(dialect),
                                    *[source.path for source in sources]])
        if status != 0:
            problems.append(f"dialect {dialect}: --load ended with status {status}:\n{err}{out}")
            continue
        problems += checkSummary(out, sources, f"table kinds, dialect {dialect}")
        problems += lt.checkClean(firebird, database, run, f"table kinds, dialect {dialect}")
        problems += compareTables(firebird, database, sources, dialect, "UTF8", f"table kinds, dialect {dialect}")
    return problems


def checkCase(cli, firebird, folder, case, largeRecords):
    if lt.dbfread is None:
        raise fb.TestFailure(f"the dbfread module is missing for {sys.executable}")
    if case == "embedded":
        return checkEmbedded(cli, firebird, folder, largeRecords)
    if case == "server":
        return checkServer(cli, firebird, folder, largeRecords)
    if case == "table_kinds":
        return checkTableKinds(cli, firebird, folder)
    return checkDatabaseKinds(cli, firebird, folder)


def main():
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--large-records", type=int, default=LARGE_RECORDS)
    known, rest = parser.parse_known_args()
    sys.argv[1:] = rest
    cases = ("embedded", "server", "database_kinds", "table_kinds")
    if "server" in rest and not (os.access(st.SERVER, os.X_OK) and os.path.exists(st.SECURITY)):
        print(f"SKIPPED: the Firebird server is not installed ({st.SERVER} and {st.SECURITY} come with "
              "firebird3.0-server; scripts/install-deps.sh installs it without starting its service)")
        return fb.SKIPPED
    return fb.main(__doc__, cases, lambda cli, firebird, folder, case: checkCase(cli, firebird, folder, case,
                                                                                  known.large_records))


if __name__ == "__main__":
    sys.exit(main())
