#!/usr/bin/python3
"""Runs the table script and the typed script of dbf2ext-cli for FoxPro, Visual FoxPro, dBASE III and Clipper tables
in an embedded Firebird 3, dialects 3 and 1, in databases whose default character set is NONE, WIN1251 and UTF8, and
compares every value of the typed table with what an independent reader makes of the source.

The expected values go into a table of their own as exact SQL literals (a double as an integer times a power of two),
and Firebird itself reports every value of the typed table that differs from its expected one.

- vfp_cp1251, vfp_cp866: Visual FoxPro tables written by python3-dbf, every field nullable (python3-dbf 0.96 numbers a
  field's null bit by its index among all fields, which agrees with Visual FoxPro's numbering only when every field
  before it is nullable), with binary values at their extremes and hostile bytes put in by hand: T fields of garbage,
  B fields holding NaN and infinities. Values are what dbfread parses, NULL where python3-dbf reads a NULL.
- vfp_handmade: a Visual FoxPro table written byte by byte (python3-dbf writes no V or Q, and dbfread refuses Q), with
  V and Q fields, nullable and not nullable fields mixed, and the length bits of _NullFlags; see HAND_FIELDS.
- memo_tables: dBASE III, FoxPro and Clipper tables with memo fields written by python3-dbf, one memo field retyped B
  (a memo's block number outside Visual FoxPro): the memo fields become BLOB columns after the others (memo_test.py
  compares their values), and the console leaves no memo field out.

Exit status 77 means Firebird is not installed (ctest skips).
"""

import datetime
import decimal
import math
import os
import struct
import sys

import firebird_harness as fb

try:
    import dbfread
    from dbfread.field_parser import FieldParser
except ImportError:
    dbfread = None

D = datetime.date
DT = datetime.datetime
Dec = decimal.Decimal

# The codecs and Firebird's names of the code pages, and the recoding of each (mode, target character set).
CODECS = {"cp866": "DOS866", "cp1251": "WIN1251"}
RECODED = {"cp866": ("oem-ansi", "cp1251"), "cp1251": ("ansi-oem", "cp866")}
# dialect, the database's default character set, recoding or not, and --charset: none makes every column NONE,
# ascii declares text ASCII (a value with a byte above 0x7F is then NULL), omit declares none (the database's
# default applies, a single-byte one here), None leaves the default
LOADS = ((3, "NONE", False, None), (1, "UTF8", False, None), (3, "UTF8", True, None), (1, "WIN1251", True, None),
         (3, "WIN1251", False, None), (1, "UTF8", False, "none"), (3, "WIN1251", True, "none"),
         (3, "UTF8", False, "ascii"), (1, "WIN1251", False, "omit"))

# The Julian day numbers of 0001-01-01 and 9999-12-31, and the milliseconds of a day.
FIRST_DAY, LAST_DAY, DAY_MS = 1721426, 5373484, 86400000


class TField:
    """A field of a source: its name, its python3-dbf spec (or its descriptor for a table written by hand), how the
    test compares its typed column (`kind`), and the declarations it expects in dialect 3 and 1 ("CS" is the
    character set of text, "BYTES" that of binary fields; None when the field is left out)."""

    def __init__(self, name, spec, kind, dialect3, dialect1=None):
        self.name = name
        self.spec = spec
        self.kind = kind
        self.dialect3 = dialect3
        self.dialect1 = dialect3 if dialect1 is None else dialect1

    def declaration(self, dialect, charset, bytesCharset):
        declared = self.dialect3 if dialect == 3 else self.dialect1
        return declared.replace("CS", charset).replace("BYTES", bytesCharset) if declared else None


VFP_FIELDS = (
    TField("ID", "ID I null", "integer", "integer"),
    TField("NAME", "NAME C(20) null", "text", "varchar(20) CS"),
    TField("QTY", "QTY I null", "integer", "integer"),
    TField("CASH", "CASH Y null", "currency", "numeric(18,4)", "double precision"),
    TField("RATE", "RATE B null", "binary double", "double precision"),
    TField("STAMP", "STAMP T null", "timestamp", "timestamp"),
    TField("AMOUNT", "AMOUNT N(10,2) null", "number", "numeric(12,2)", "double precision"),
    TField("BORN", "BORN D null", "date", "date", "timestamp"),
    TField("OK", "OK L null", "logical", "boolean", "smallint"),
    TField("SHARE", "SHARE F(12,4) null", "number", "numeric(16,4)", "double precision"),
    TField("NOTE", "NOTE M null", "memo", None),
    TField("PIC", "PIC G null", "memo", None),
    TField("LEFT_", "LEFT_ N(4,0) null", "number", "smallint"),
)
N = "null"  # a NULL as python3-dbf is told it
MAX_CASH = Dec("922337203685477.5807")
MIN_CASH = Dec("-922337203685477.5808")
# ID, NAME, QTY, CASH, RATE, STAMP, AMOUNT, BORN, OK, SHARE, NOTE, PIC, LEFT_
VFP_ROWS = (
    (1, "Иван Петров", 12, Dec("12.3456"), 1.5, DT(2020, 1, 2, 3, 4, 5, 678000), 12.5, D(1980, 5, 17), True,
     1.25, "заметка", N, 7),
    (2, N, N, N, N, N, N, N, N, N, N, N, N),
    (3, "Ёжик", 2 ** 31 - 2, MAX_CASH, 5e-324, DT(1, 1, 1), -99999.99, D(1, 1, 1), False, -999.9999, N, N, -999),
    (4, "ЩЪЭЮЯ щъэюя", -2 ** 31 + 1, MIN_CASH + Dec("0.0001"), -1.7976931348623157e308,
     DT(9999, 12, 31, 23, 59, 59, 999000), 0, D(9999, 12, 31), N, 0, "x", N, 0),
    (5, "", -1, Dec("-0.0001"), 2.2250738585072014e-308, DT(2000, 2, 29, 12), N, N, True, N, N, N, N),
    (6, "ascii", 0, Dec("0"), 2.225073858507201e-308, DT(1970, 1, 1, 0, 0, 0, 1000), 1, D(2024, 2, 29), False, 1,
     N, N, 1),
    (7, "минус ноль", 1, Dec("-922337203685.4775"), -0.0, N, 1, N, N, 1, N, N, 1),
    (8, "треть", 100, Dec("1234567890123.4567"), 1 / 3, DT(1582, 10, 15, 1, 2, 3), 2, D(1582, 10, 4), True, 2,
     N, N, 2),
    (9, "большие", 7, Dec("9007199254.7409"), 1.7976931348623157e308, DT(2024, 12, 31, 23, 59, 59), 3, N, N, 3,
     N, N, 3),
    (10, "удалённая", 8, Dec("1"), 1.0, DT(2000, 1, 1), 4, N, N, 4, N, N, 4),
    # Records whose T and B fields get hostile bytes below.
    (11, "мусор 1", 1, Dec("1"), 1.0, DT(2000, 1, 1), 1, N, N, 1, N, N, 1),
    (12, "мусор 2", 1, Dec("1"), 1.0, DT(2000, 1, 1), 1, N, N, 1, N, N, 1),
    (13, "мусор 3", 1, Dec("1"), 1.0, DT(2000, 1, 1), 1, N, N, 1, N, N, 1),
    (14, "мусор 4", 1, Dec("1"), 1.0, DT(2000, 1, 1), 1, N, N, 1, N, N, 1),
    (15, "мусор 5", 1, Dec("1"), 1.0, DT(2000, 1, 1), 1, N, N, 1, N, N, 1),
    (16, "мусор 6", 1, Dec("1"), 1.0, DT(2000, 1, 1), 1, N, N, 1, N, N, 1),
)
DELETED_IDS = (10,)
# Bytes written over fields by hand, by record ID: a T as (Julian day, milliseconds), a B as its 8 bytes, and the
# extremes of I and the least Y, which python3-dbf refuses to write.
HOSTILE = {
    3: {"QTY": struct.pack("<i", 2 ** 31 - 1)},
    4: {"QTY": struct.pack("<i", -2 ** 31), "CASH": struct.pack("<q", -2 ** 63)},
    11: {"STAMP": struct.pack("<II", 0, 4), "RATE": struct.pack("<d", math.nan)},
    12: {"STAMP": struct.pack("<II", 1, 0), "RATE": struct.pack("<d", math.inf)},
    13: {"STAMP": struct.pack("<II", 0xFFFFFFFF, 0xFFFFFFFF), "RATE": struct.pack("<d", -math.inf)},
    14: {"STAMP": struct.pack("<II", 2451545, DAY_MS), "RATE": bytes.fromhex("0100000000f0ff7f")},
    15: {"STAMP": b" " * 8, "RATE": bytes.fromhex("ffffffffffffff7f")},
    16: {"STAMP": struct.pack("<II", LAST_DAY + 1, 0), "RATE": bytes(7) + b"\x80"},
}


def exactDouble(value):
    """A double precision literal Firebird computes exactly: an integer below 2^53 times a power of two."""
    if value == 0:
        return "-0e0" if math.copysign(1, value) < 0 else "0e0"
    fraction, exponent = math.frexp(value)
    mantissa, power = int(fraction * 2 ** 53), exponent - 53
    while power < -1074 or (mantissa % 2 == 0 and power < 0):
        mantissa //= 2
        power += 1
    if mantissa * 2.0 ** power != value:
        raise fb.TestFailure(f"{value!r} is not {mantissa} * 2^{power}")
    return f"cast({mantissa} as double precision) * power(2, {power})"


def timestampText(value):
    return (f"{value.year:04d}-{value.month:02d}-{value.day:02d} {value.hour:02d}:{value.minute:02d}:"
            f"{value.second:02d}.{value.microsecond // 100:04d}")


class TExpectation:
    """How one typed column is compared: the expected table's declaration, a literal for each expected value and
    the tolerance a double gets."""

    def __init__(self, field, dialect, charset, bytesCharset, codec):
        self.field = field
        self.declared = field.declaration(dialect, charset, bytesCharset)
        self.codec = codec

    def expectedDeclaration(self):
        if self.declared.startswith(("varchar", "char")):
            return f"varchar({self.declared.split('(')[1].split(')')[0]}) character set OCTETS"
        return self.declared

    def literal(self, value):
        """The SQL literal of a value from the reader, and the tolerance a double gets around it."""
        if value is None:
            return "null", "0"
        kind, declared = self.field.kind, self.declared
        if kind == "text":
            data = value if isinstance(value, bytes) else value.encode(self.codec)
            if "ASCII" in declared and any(byte > 0x7F for byte in data):
                return "null", "0"
            return f"x'{data.hex()}'", "0"
        if declared == "boolean":
            return ("true" if value else "false"), "0"
        if kind == "logical":
            return ("1" if value else "0"), "0"
        if declared in ("date", "timestamp") and not isinstance(value, DT):
            return f"cast('{value.year:04d}-{value.month:02d}-{value.day:02d}' as {declared})", "0"
        if declared == "timestamp":
            return f"cast('{timestampText(value)}' as timestamp)", "0"
        if declared == "double precision":
            return self.doubleLiteral(value)
        if declared.startswith("numeric"):
            scale = int(declared.rstrip(")").split(",")[1])
            return f"cast('{Dec(str(value)).quantize(Dec(1).scaleb(-scale))}' as {declared})", "0"
        return str(int(value)), "0"

    def doubleLiteral(self, value):
        if self.field.kind == "binary double":
            return exactDouble(value), "0"
        if self.field.kind == "currency":
            # Dialect 1 sums the 64-bit count in double precision: exact up to 2^53 ten-thousandths, within two
            # units in the last place beyond.
            exact = float(value)
            tolerance = 0 if abs(value) * 10000 <= 2 ** 53 else 2 * math.ulp(exact)
            return exactDouble(exact), exactDouble(tolerance)
        # A number written as text is converted by Firebird's own parser, which may differ in the last place.
        exact = float(value)
        return exactDouble(exact), exactDouble(4 * math.ulp(exact))

    def mismatch(self, column):
        """A condition true when the typed column differs from the expected one."""
        got, want = f"a.{column}", f"e.{column}"
        if self.declared.startswith(("varchar", "char")):
            got = f"cast({got} as {self.expectedDeclaration()})"
        if self.declared == "double precision":
            return f"not (({got} is null and {want} is null) or abs({got} - {want}) <= e.{column}_TOL)"
        return f"{got} is distinct from {want}"


class TReader(FieldParser if dbfread else object):
    """dbfread's parser, with a field it refuses taken as no value: the typed table must hold NULL there."""

    def parseT(self, field, data):
        try:
            value = super().parseT(field, data)
        except (ValueError, OverflowError):
            return None
        # dbfread carries milliseconds past the day's end into the next day; they are no time of day.
        day, milliseconds = struct.unpack("<II", data) if data.strip() else (0, 0)
        return value if milliseconds < DAY_MS and value is not None and FIRST_DAY <= day <= LAST_DAY else None

    def parseB(self, field, data):
        value = super().parseB(field, data)
        return value if isinstance(value, float) and math.isfinite(value) else None


def descriptorsOf(data):
    """(name, type, displacement, length) of each descriptor of a file's bytes, and the header and record lengths."""
    headerLength, recordLength = struct.unpack_from("<HH", data, 8)
    fields = []
    at = 32
    offset = 1
    while data[at] != 0x0D:
        name = data[at:at + 11].split(b"\0")[0].decode("ascii")
        fields.append((name, chr(data[at + 11]), offset, data[at + 16]))
        offset += data[at + 16]
        at += 32
    return fields, headerLength, recordLength


def putBytes(path, recordIndex, field, value):
    """Writes `value` over the field of the record, where the lengths of the fields before it place it."""
    with open(path, "rb") as stream:
        data = bytearray(stream.read())
    fields, headerLength, recordLength = descriptorsOf(data)
    _, _, offset, length = next(each for each in fields if each[0] == field)
    if len(value) != length:
        raise ValueError(f"{value!r} does not fill {field}")
    at = headerLength + recordIndex * recordLength + offset
    data[at:at + length] = value
    with open(path, "wb") as stream:
        stream.write(data)


def readWithDbfread(path, codec, key):
    """Each record dbfread keeps (those flagged with a space), by its key field's value."""
    table = dbfread.DBF(path, encoding=codec, parserclass=TReader, char_decode_errors="strict")
    return {record[key]: dict(record) for record in table}


class TSource:
    """A converted source: its path and code page, its fields, the key field that tells the rows apart, and the
    expected values of the rows of the typed table by key (None for NULL)."""

    def __init__(self, name, path, codec, fields, rows, memoFields):
        self.name = name
        self.path = path
        self.codec = codec
        self.fields = fields
        self.rows = rows
        # (descriptor number, name) of each memo field
        self.memoFields = memoFields

    def typedFields(self):
        return [field for field in self.fields if field.dialect3 is not None]


def vfpSource(folder, codec):
    """The Visual FoxPro table python3-dbf writes, hostile bytes put in; NULLs as python3-dbf reads them, the other
    values as dbfread does."""
    path = os.path.join(folder, f"vfp-{codec}.dbf")
    table = fb.dbf.Table(path, "; ".join(field.spec for field in VFP_FIELDS), dbf_type="vfp", codepage=codec)
    table.open(fb.dbf.READ_WRITE)
    for row in VFP_ROWS:
        table.append(tuple(fb.dbf.Null if value is N else value for value in row))
    for index, row in enumerate(VFP_ROWS):
        if row[0] in DELETED_IDS:
            fb.dbf.delete(table[index])
    table.close()
    for index, row in enumerate(VFP_ROWS):
        for field, value in HOSTILE.get(row[0], {}).items():
            putBytes(path, index, field, value)

    nulls = {}
    table = fb.dbf.Table(path, codepage=codec)
    table.open(fb.dbf.READ_ONLY)
    try:
        for record in table:
            nulls[record["id"]] = {field.name for field in VFP_FIELDS if isNull(record, field.name)}
    finally:
        table.close()
    parsed = readWithDbfread(path, codec, "ID")
    if sorted(parsed) != sorted(row[0] for row in VFP_ROWS if row[0] not in DELETED_IDS):
        raise fb.TestFailure(f"dbfread reads the records {sorted(parsed)}")
    rows = {key: {field.name: None if field.name in nulls[key] else record[field.name] for field in VFP_FIELDS}
            for key, record in parsed.items()}
    for key, row in rows.items():
        for field, value in zip(VFP_FIELDS, VFP_ROWS[key - 1]):
            if (value is N) != (row[field.name] is None) and key not in HOSTILE and field.kind != "memo":
                raise fb.TestFailure(f"the readers make {row[field.name]!r} of {field.name} {value!r} in record {key}")
    memos = [(number, field.name) for number, field in enumerate(VFP_FIELDS, 1) if field.kind == "memo"]
    return TSource(f"vfp-{codec}", path, codec, VFP_FIELDS, rows, memos)


def isNull(record, name):
    try:
        return record[name.lower()] is fb.dbf.Null
    except Exception:  # python3-dbf refuses the hostile bytes of a field that is not NULL
        return False


class Hostile:
    """A V or Q value whose length bit is set with this length byte, which the field cannot hold: NULL."""

    def __init__(self, lengthByte):
        self.lengthByte = lengthByte


def julian(value):
    """A T field's bytes for a datetime."""
    milliseconds = ((value.hour * 60 + value.minute) * 60 + value.second) * 1000 + value.microsecond // 1000
    return struct.pack("<II", value.toordinal() + FIRST_DAY - 1, milliseconds)


# name, type, length, flags (0x02 nullable, 0x04 binary), and the test's field. Bits of _NullFlags in field order:
# TITLE length 0, TITLE null 1, CODE length 2, PACKED length 3, PACKED null 4, NOTE null 5, STAMP null 6, CASH null 7,
# RATE null 8 (bit 0 of the second byte).
HAND_FIELDS = (
    ("ID", "I", 4, 0x00, TField("ID", None, "integer", "integer")),
    ("TITLE", "V", 12, 0x02, TField("TITLE", None, "text", "varchar(12) CS")),
    ("CODE", "Q", 6, 0x04, TField("CODE", None, "text", "varchar(6) BYTES")),
    ("PACKED", "Q", 4, 0x06, TField("PACKED", None, "text", "varchar(4) BYTES")),
    ("NOTE", "C", 8, 0x02, TField("NOTE", None, "text", "varchar(8) CS")),
    ("QTY", "N", 5, 0x00, TField("QTY", None, "number", "integer")),
    ("STAMP", "T", 8, 0x02, TField("STAMP", None, "timestamp", "timestamp")),
    ("CASH", "Y", 8, 0x02, TField("CASH", None, "currency", "numeric(18,4)", "double precision")),
    ("RATE", "B", 8, 0x02, TField("RATE", None, "binary double", "double precision")),
    ("RAW", "C", 4, 0x04, TField("RAW", None, "text", "varchar(4) BYTES")),
    ("_NullFlags", "0", 2, 0x05, None),
)
# ID, TITLE, CODE, BLOB, NOTE, QTY, STAMP, CASH, RATE, RAW; None is NULL. A V or Q value shorter than its field
# gets its length bit and its length in the last byte; a full one fills the field without the bit.
HAND_ROWS = (
    (1, "Привет", b"\x01\x02", b"", "текст", 5, DT(2021, 3, 4, 5, 6, 7, 890000), Dec("-1.5"), 2.5,
     b"\x00\xff \x0d"),
    (2, "Двенадцать12", bytes(6), b"\xff\xfe\xfd\xfc", None, 0, None, None, None, b"    "),
    (3, "", b"abc", None, "", -1, DT(1, 1, 1), Dec("0"), -0.0, b"\x1a\x1a\x1a\x1a"),
    (4, None, Hostile(200), Hostile(4), "x", 2, DT(9999, 12, 31, 23, 59, 59, 999000), MAX_CASH, 5e-324, b"abcd"),
    (5, Hostile(12), Hostile(6), b"\x00", "ёЁ", 3, DT(2000, 1, 1), MIN_CASH, -1.7976931348623157e308, bytes(4)),
    (6, "пробелы  ", b"  ", b"\x00\x00\x00", "  a", 4, DT(2024, 2, 29, 23), Dec("0.0001"), 1 / 3, b"\xff" * 4),
    (7, "удалена", b"", b"", "удалена", 6, DT(2000, 1, 1), Dec("1"), 1.0, b"dddd"),
)
HAND_DELETED = (7,)
HAND_LANGUAGE_DRIVER = 0x65  # cp866


def handRecord(row, codec):
    """The bytes of a record of HAND_FIELDS and its null flags, as Visual FoxPro lays them out."""
    bits = 0
    bit = 0
    parts = []
    for (name, kind, length, flags, _), value in zip(HAND_FIELDS[:-1], row):
        lengthBit = bit if kind in "VQ" else None
        bit += kind in "VQ"
        nullBit = bit if flags & 0x02 else None
        bit += bool(flags & 0x02)
        if value is None:
            bits |= 1 << nullBit
            # The bytes of a NULL are no value: a V says it is longer than it can be.
            data = bytes(length - 1) + b"\xff"
            if lengthBit is not None:
                bits |= 1 << lengthBit
        elif isinstance(value, Hostile):
            bits |= 1 << lengthBit
            data = b"\x20" * (length - 1) + bytes([value.lengthByte])
        elif kind in "VQ":
            data = value.encode(codec) if isinstance(value, str) else value
            if len(data) < length:
                bits |= 1 << lengthBit
                data = data + bytes(length - 1 - len(data)) + bytes([len(data)])
        else:
            data = {"I": lambda: struct.pack("<i", value), "C": lambda: (value.encode(codec)
                                                                       if isinstance(value, str) else value),
                    "N": lambda: str(value).encode(), "T": lambda: julian(value),
                    "Y": lambda: struct.pack("<q", int(value * 10000)), "B": lambda: struct.pack("<d", value)}[kind]()
            data = data.rjust(length) if kind == "N" else data.ljust(length)
        if len(data) != length:
            raise ValueError(f"{value!r} does not fill {name}")
        parts.append(data)
    return b"".join(parts) + bits.to_bytes(HAND_FIELDS[-1][2], "little")


def handValue(field, value):
    """A written value as a reader gives it: no value for hostile bytes, a C flagged binary without the trailing
    NULs and spaces dbfread strips from every C field."""
    if isinstance(value, Hostile):
        return None
    return value.rstrip(b"\0 ") if field.name == "RAW" else value


def handSource(folder):
    """The Visual FoxPro table of HAND_FIELDS and HAND_ROWS, with the 263-byte backlink after the
    descriptors; the expected values are the values the test wrote."""
    codec = "cp866"
    recordLength = 1 + sum(length for _, _, length, _, _ in HAND_FIELDS)
    headerLength = 32 + 32 * len(HAND_FIELDS) + 1 + 263
    header = struct.pack("<BBBBIHH", 0x30, 124, 1, 1, len(HAND_ROWS), headerLength, recordLength) + bytes(17) \
        + bytes([HAND_LANGUAGE_DRIVER]) + bytes(2)
    descriptors = b""
    displacement = 1
    for name, kind, length, flags, _ in HAND_FIELDS:
        descriptors += (name.upper().encode().ljust(11, b"\0") + kind.encode() + struct.pack("<I", displacement)
                        + bytes([length, 4 if kind == "Y" else 0, flags]) + bytes(13))
        displacement += length
    records = b"".join((b"*" if row[0] in HAND_DELETED else b" ") + handRecord(row, codec) for row in HAND_ROWS)
    path = os.path.join(folder, "handmade.dbf")
    with open(path, "wb") as stream:
        stream.write(header + descriptors + b"\x0d" + bytes(263) + records + b"\x1a")
    fields = [field for _, _, _, _, field in HAND_FIELDS if field]
    rows = {row[0]: {field.name: handValue(field, value) for field, value in zip(fields, row)}
            for row in HAND_ROWS if row[0] not in HAND_DELETED}
    return TSource("handmade", path, codec, fields, rows, [])


MEMO_FIELDS = (
    TField("NUM", "NUM N(5,0)", "number", "integer"),
    TField("NAME", "NAME C(15)", "text", "varchar(15) CS"),
    TField("PRICE", "PRICE N(9,2)", "number", "numeric(11,2)", "double precision"),
    TField("NOTE", "NOTE M", "memo", None),
    TField("BORN", "BORN D", "date", "date", "timestamp"),
    TField("OK", "OK L", "logical", "boolean", "smallint"),
    TField("DOC", "DOC M", "memo", None),
)
MEMO_ROWS = (
    (1, "Пётр", 12.5, "длинная заметка " * 40, D(1999, 12, 31), True, "doc"),
    (2, "", -0.01, "", D(2024, 2, 29), False, ""),
    (3, "Ярослава", None, "x", None, None, "y"),
)
# python3-dbf's kind, the version byte it writes, and the field retyped B in the file (None: none).
MEMO_TABLES = (("db3", 0x83, "DOC"), ("fp", 0xF5, None), ("clp", 0x83, None))


def memoSources(folder):
    """dBASE III, FoxPro and Clipper tables with memo fields, written by python3-dbf in cp1251; in the dBASE III one
    the second memo field is retyped B, which outside Visual FoxPro holds a memo's block number as M does."""
    sources = []
    for kind, version, retyped in MEMO_TABLES:
        path = os.path.join(folder, f"memo-{kind}.dbf")
        table = fb.dbf.Table(path, "; ".join(field.spec for field in MEMO_FIELDS), dbf_type=kind, codepage="cp1251")
        table.open(fb.dbf.READ_WRITE)
        for row in MEMO_ROWS:
            table.append(row)
        table.close()
        with open(path, "rb") as stream:
            data = bytearray(stream.read())
        if data[0] != version:
            raise fb.TestFailure(f"python3-dbf wrote version {data[0]:#x} for {kind}, the test expects {version:#x}")
        fields, _, _ = descriptorsOf(data)
        if retyped:
            index = [name for name, _, _, _ in fields].index(retyped)
            data[32 + 32 * index + 11] = ord("B")
            with open(path, "wb") as stream:
                stream.write(data)
        parsed = readWithDbfread(path, "cp1251", "NUM")
        rows = {key: {field.name: record[field.name] for field in MEMO_FIELDS} for key, record in parsed.items()}
        for key, row in rows.items():
            if row["NOTE"] != MEMO_ROWS[key - 1][3]:
                raise fb.TestFailure(f"dbfread reads memo {row['NOTE']!r} in {kind} record {key}")
        memos = [(number, field.name) for number, field in enumerate(MEMO_FIELDS, 1) if field.kind == "memo"]
        sources.append(TSource(f"memo-{kind}", path, "cp1251", MEMO_FIELDS, rows, memos))
    return sources


def checkLoad(cli, firebird, folder, source, load):
    """Converts the source, runs both scripts in a database of the load's dialect and default character set, and
    returns every difference between the typed table and the expected values."""
    dialect, default, recoded, charset = load
    mode, codec = RECODED[source.codec] if recoded else ("none", source.codec)
    stem = os.path.join(folder, f"{source.name}-{dialect}-{default}-{mode}-{charset}")
    options = ["--charset", charset] if charset else []
    result = fb.run([cli, "-m", mode, "-d", stem + ".dat", "-s", stem + ".sql", "--typed-script", stem + "-typed.sql",
                     "--dialect", str(dialect)] + options + [source.path])
    console = (result.stdout + result.stderr).decode()
    what = f"{source.name}, dialect {dialect}, {default}, mode {mode}{f', --charset {charset}' if charset else ''}"
    problems = []
    if "left out of the typed table" in console:
        problems.append(f"{what}: the console leaves a memo field out: {console!r}")

    fields = source.typedFields()
    key = fields[0].name
    charsets = {None: (CODECS[codec], "OCTETS"), "none": ("NONE", "NONE"), "ascii": ("ASCII", "OCTETS"),
                "omit": (default, default)}[charset]
    expectations = {field.name: TExpectation(field, dialect, *charsets, codec) for field in fields}
    declarations = [f"{key}_KEY integer"]
    for name, expectation in expectations.items():
        declarations.append(f"{name} {expectation.expectedDeclaration()}")
        declarations.append(f"{name}_TOL double precision")
    inserts = ""
    for rowKey, row in source.rows.items():
        values = [str(rowKey)]
        for name, expectation in expectations.items():
            values.extend(expectation.literal(row[name]))
        inserts += f"INSERT INTO EXPECTED VALUES ({', '.join(values)});\n"
    checks = ""
    for name, expectation in expectations.items():
        shown = [f"a.{name}", f"e.{name}"]
        if expectation.declared.startswith(("varchar", "char")):
            shown = [f"cast({each} as {expectation.expectedDeclaration()})" for each in shown]
        else:
            shown = [f"cast({each} as varchar(40))" for each in shown]
        checks += (f"SELECT e.{key}_KEY AS ROW_KEY, '{name}' AS MISMATCH, {shown[0]} AS GOT, {shown[1]} AS WANT "
                   f"FROM EXPECTED e LEFT JOIN et_data a ON a.{key} = e.{key}_KEY "
                   f"WHERE {expectation.mismatch(name)};\n")
    body = (f"ALTER DATABASE SET DEFAULT CHARACTER SET {default};\nCOMMIT;\n"
            f"INPUT {fb.sqlString(stem + '.sql')};\nCOMMIT;\nINPUT {fb.sqlString(stem + '-typed.sql')};\n"
            f"CREATE TABLE EXPECTED ({', '.join(declarations)});\n{inserts}COMMIT;\nSET LIST ON;\n"
            f"{fb.typeQuery('et_data')}"
            f"SELECT COUNT(*) AS TYPED_ROWS FROM et_data;\n"
            f"SELECT e.{key}_KEY AS MISSING_KEY FROM EXPECTED e WHERE NOT EXISTS "
            f"(SELECT 1 FROM et_data a WHERE a.{key} = e.{key}_KEY);\n{checks}").encode()
    rows = fb.listRows(firebird.run(dialect, body))

    gotTypes = [(row["COLUMN_NAME"], fb.declaredType(row)) for row in rows if "FIELD_TYPE" in row]
    # Memo fields come last, as BLOBs (type 261).
    wantTypes = [(name, expectation.declared) for name, expectation in expectations.items()]
    wantTypes += [(name, "261") for _, name in source.memoFields]
    if gotTypes != wantTypes:
        problems.append(f"{what}: typed columns {gotTypes}, expected {wantTypes}")
    counts = [int(row["TYPED_ROWS"]) for row in rows if "TYPED_ROWS" in row]
    if counts != [len(source.rows)]:
        problems.append(f"{what}: the typed table has {counts} rows, {len(source.rows)} expected")
    for row in rows:
        if "MISSING_KEY" in row:
            problems.append(f"{what}: no row {row['MISSING_KEY']}")
        if "MISMATCH" in row:
            problems.append(f"{what}: row {row['ROW_KEY']}, column {row['MISMATCH']}: Firebird has {row['GOT']}, "
                            f"the reader {row['WANT']}")
    print(f"{what}: {len(source.rows)} rows of {len(expectations)} columns compared, "
          f"{len(source.memoFields)} memo fields as BLOBs")
    return problems


def checkCase(cli, firebird, folder, case):
    if dbfread is None:
        return [f"the dbfread module is missing for {sys.executable}"]
    if case == "memo_tables":
        sources = memoSources(folder)
    elif case == "vfp_handmade":
        sources = [handSource(folder)]
    else:
        sources = [vfpSource(folder, case.split("_")[1])]
    problems = []
    for source in sources:
        for load in LOADS:
            try:
                problems += checkLoad(cli, firebird, folder, source, load)
            except fb.TestFailure as failure:
                problems.append(f"{source.name}, load {load}: {failure}")
    return problems


if __name__ == "__main__":
    sys.exit(fb.main(__doc__, ["vfp_cp1251", "vfp_cp866", "vfp_handmade", "memo_tables"], checkCase, tools=()))
