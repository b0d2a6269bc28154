#!/usr/bin/python3
"""Loads the scripts dbf2ext-cli writes for awkward sources into an embedded Firebird 3: headers whose header length
disagrees with the descriptors, records longer than their fields, names Firebird takes for one another, values
written in the forms other programs use, every byte in every character set offered, dirty numbers of zeros, rows
and data paths at Firebird's limits.

Each source is written here byte by byte, so that the test knows where every record and field lies whatever the
header says. Both scripts run in databases of dialect 3 and 1 whose default character set is NONE and UTF8; every
column of the external table must hold the bytes of its field (or of the bytes after the fields, for a filler), and
every value of the typed table must be what dbfread's field parser makes of the field's bytes (NULL where it finds
no value or refuses the text, and where the value does not fit the column). The warnings of scripts that cannot
load must come exactly when Firebird refuses them, --names keep must take exactly the names Firebird takes, and a
dirty value must cost about what a clean one does. Exit status 77 means Firebird is not installed (ctest skips).
"""

import datetime
import decimal
import math
import os
import re
import struct
import sys

import firebird_harness as fb

try:
    import dbfread
    from dbfread.field_parser import FieldParser
except ImportError:
    dbfread = None

DIALECTS = (3, 1)
DEFAULT_CHARSETS = ("NONE", "UTF8")
# The most bytes a char column declares; longer tails take several.
MAX_CHAR = 32767


class THandSource:
    """A dBASE III file written byte by byte. `fields` are (name bytes, type, length, decimals), a C field longer
    than 255 bytes with its length's high byte in the decimals byte as Clipper writes it; `rows` are
    (deleted, [field bytes]); `tail` are bytes after the fields in every record (the record length counts them);
    `headerLength` and `recordLength` replace the header's own values."""

    def __init__(self, folder, name, fields, rows, languageDriver=0xC9, tail=b"", headerLength=None,
                 terminator=b"\x0D", recordLength=None):
        self.name = name
        self.fields = fields
        self.tail = tail
        self.recordLength = 1 + sum(length for _, _, length, _ in fields) + len(tail)
        dataOffset = 32 + 32 * len(fields) + 1
        declared = recordLength or self.recordLength
        header = struct.pack("<BBBBIHH", 3, 126, 1, 1, len(rows), headerLength or dataOffset, declared) \
            + bytes(17) + bytes([languageDriver]) + bytes(2)
        descriptors = b"".join(fieldName.ljust(11, b"\0")[:11] + fieldType.encode() + bytes(4)
                               + bytes([length & 0xFF, (length >> 8) or decimals]) + bytes(14)
                               for fieldName, fieldType, length, decimals in fields)
        self.records = []
        for deleted, values in rows:
            parts = [value.ljust(length, b" ")[:length] for (_, _, length, _), value in zip(fields, values)]
            self.records.append(((b"*" if deleted else b" "), parts))
        data = b"".join(flag + b"".join(parts) + tail for flag, parts in self.records)
        self.path = os.path.join(folder, name + ".dbf")
        with open(self.path, "wb") as stream:
            stream.write(header + descriptors + terminator + data + b"\x1A")

    def columnBytes(self, record, mode):
        """What the external table's columns hold for a record: the flag, each field of nonzero length (character
        fields recoded), the tail."""
        flag, parts = record
        return [flag] + [part.translate(fb.RECODING[mode]) if fieldType == "C" else part
                         for part, (_, fieldType, length, _) in zip(parts, self.fields) if length] \
            + [self.tail[at:at + MAX_CHAR] for at in range(0, len(self.tail), MAX_CHAR)]


def difference(got, expected):
    at = next((i for i, (a, b) in enumerate(zip(got, expected)) if a != b), min(len(got), len(expected)))
    return (f"Firebird has {len(got)} bytes, {len(expected)} expected; from byte {at} Firebird has "
            f"{got[at:at + 12].hex()} where {expected[at:at + 12].hex()} is expected")


def parserFor(source):
    """dbfread's parser of field values for the source, and its fields by name as dbfread reads the descriptors.
    Text is decoded as Latin-1, so that it stands for its bytes whatever the code page."""
    table = dbfread.DBF(source.path, encoding="latin-1", load=False, raw=True)
    return FieldParser(table), {field.name: field for field in table.fields}


def dbfreadValue(parser, field, data):
    """The value dbfread parses from a field's bytes; None where it finds none or refuses the text."""
    try:
        return parser.parse(field, data)
    except ValueError:
        return None


# The magnitude below which a number of exponent form goes into each integer type: every value of the
# type's widest plain text, 4, 9 and 18 digits.
INTEGER_DIGITS = {"smallint": 4, "integer": 9, "bigint": 18}


def typedExpectation(declared, value, data, characterSet):
    """What the typed column must hold for a field's bytes `data`, which dbfread reads as `value`: the value, but
    NULL for a number beyond the column's digits or with an exponent of more than two digits after its leading
    zeros, and for text with a byte that the column's character set cannot hold (ASCII above 0x7F)."""
    if value is None:
        return None
    if isinstance(value, str):
        return None if characterSet == "ASCII" and max(data, default=0) > 0x7F else value.encode("latin-1")
    if isinstance(value, (int, float)) and not isinstance(value, bool):
        exponent = re.search(rb"[eE][-+]?0*(\d*)", data)
        if exponent and len(exponent.group(1)) > 2:
            return None
        digits = INTEGER_DIGITS.get(declared)
        if declared.startswith("numeric"):
            precision, scale = (int(part) for part in declared[8:-1].split(","))
            digits = precision - scale
        # dbfread reads F as a float, which rounds 16 nines up to 10^16: the text itself says whether it fits.
        try:
            magnitude = abs(decimal.Decimal(data.strip().decode("ascii")))
        except (decimal.InvalidOperation, UnicodeDecodeError):
            magnitude = abs(value)
        if digits is not None and magnitude >= 10 ** digits:
            return None
    return value


def run(command):
    return fb.subprocess.run(command, capture_output=True, stdin=fb.subprocess.DEVNULL, timeout=60)


def convert(cli, source, stem, options):
    """Converts with the typed script; returns the console's messages."""
    result = fb.run([cli, "-d", stem + ".dat", "-s", stem + ".sql", "--typed-script", stem + "-typed.sql"] + options
                    + [source.path])
    return result.stderr.decode("utf-8")


def scriptColumns(scriptPath):
    """The columns a table script declares: (name as written, length, character set or None)."""
    with open(scriptPath, "rb") as stream:
        text = stream.read().decode("utf-8")
    return [(name, int(length), charset or None) for name, length, charset in
            re.findall(r"\r\n {7}(\S.*?) +char\((\d+)\)(?: character set (\w+))?(?=,\r\n|\);\r\n)", text)]


def typedColumns(typedPath):
    """The columns a typed script creates: (name as written, declaration)."""
    with open(typedPath, "rb") as stream:
        text = stream.read().decode("utf-8")
    create = text[:text.index(");\r\n")]
    return re.findall(r"\r\n {7}(\S+|\"[^\"]*\") (.*?)(?=,\r\n|$)", create)


def typedSelect(name, declared, alias):
    if declared.startswith(("varchar", "char")):
        return f"CAST({name} AS VARCHAR(8191) CHARACTER SET OCTETS) AS {alias}"
    if declared in ("date", "timestamp"):
        return (f"EXTRACT(YEAR FROM {name}) * 10000 + EXTRACT(MONTH FROM {name}) * 100 + EXTRACT(DAY FROM {name}) "
                f"AS {alias}")
    if declared == "boolean":
        return f"CASE WHEN {name} THEN 1 WHEN NOT {name} THEN 0 END AS {alias}"
    return f"{name} AS {alias}"


def sameTyped(declared, got, expected):
    """Whether isql's text `got` for a typed column is the value `expected`: text as its bytes, numbers rounded to
    the column's scale half away from zero, as Firebird rounds."""
    if expected is None or got == "<null>":
        return expected is None and got == "<null>"
    if declared.startswith(("varchar", "char")):
        return bytes.fromhex(got) == expected
    if declared in ("date", "timestamp"):
        return int(got) == expected.year * 10000 + expected.month * 100 + expected.day
    if declared in ("boolean",) or isinstance(expected, bool):
        return int(got) == int(expected)
    if declared == "double precision":
        return abs(float(got) - expected) <= 1e-15 * max(1.0, abs(expected))
    scale = int(declared.rstrip(")").split(",")[1]) if declared.startswith("numeric") else 0
    unit = decimal.Decimal(1).scaleb(-scale)
    if decimal.Decimal(got) == decimal.Decimal(repr(expected)).quantize(unit, decimal.ROUND_HALF_UP):
        return True
    # Firebird reads the text exactly, dbfread into a float: where the float's own step is not small against the
    # scale, the two may round apart.
    step = decimal.Decimal(math.ulp(float(expected)))
    return step * 100 > unit and abs(decimal.Decimal(got) - decimal.Decimal(float(expected))) <= step + unit / 2


class TLoad:
    """One conversion of a source, loaded into every kind of database."""

    def __init__(self, cli, folder, source, options, table):
        self.source = source
        self.options = options
        self.table = table
        self.stem = os.path.join(folder, table)
        self.mode = options[options.index("-m") + 1] if "-m" in options else "none"
        if "-t" in options:
            self.table = options[options.index("-t") + 1]
        else:
            options = ["-t", table] + options
        self.messages = convert(cli, source, self.stem, options)
        self.columns = scriptColumns(self.stem + ".sql")
        self.typed = typedColumns(self.stem + "-typed.sql")
        self.typedTable = re.match(r"Create table (\S+)", open(self.stem + "-typed.sql", encoding="utf-8").read())[1]

    def describe(self):
        return f"{self.source.name} ({' '.join(self.options) or 'default options'})"

    def queries(self):
        external = ", ".join(fb.octets(name, length, f"E{i}") for i, (name, length, _) in enumerate(self.columns))
        typed = ", ".join(typedSelect(name, declared, f"T{i}") for i, (name, declared) in enumerate(self.typed))
        return (f"INPUT {fb.sqlString(self.stem + '.sql')};\nCOMMIT;\nINPUT {fb.sqlString(self.stem + '-typed.sql')};\n"
                f"SELECT '{self.table}' AS TABLENAME FROM RDB$DATABASE;\nSELECT {external} FROM {self.table};\n"
                f"SELECT {typed} FROM {self.typedTable};\n")

    def check(self, rows, kind):
        """Compares the rows isql returned for this load: `rows` are dictionaries of the E and T columns."""
        problems = []
        external = [row for row in rows if "E0" in row]
        typed = [row for row in rows if "T0" in row]
        records = self.source.records
        if len(external) != len(records):
            return [f"{kind}, {self.describe()}: Firebird reads {len(external)} rows, the source has {len(records)}"]
        expectedCount = len(self.source.columnBytes(records[0], self.mode))
        if len(self.columns) != expectedCount:
            return [f"{kind}, {self.describe()}: the script declares {len(self.columns)} columns, {expectedCount} "
                    f"expected"]
        for index, (row, record) in enumerate(zip(external, records)):
            for position, expected in enumerate(self.source.columnBytes(record, self.mode)):
                got = bytes.fromhex(row[f"E{position}"])
                if got != expected:
                    problems.append(f"{kind}, {self.describe()}, record {index}, column {self.columns[position][0]}: "
                                    f"{difference(got, expected)}")
        keepDeleted = "--keep-deleted" in self.options
        kept = [record for record in records if keepDeleted or record[0] != b"*"]
        if len(typed) != len(kept):
            return problems + [f"{kind}, {self.describe()}: the typed table has {len(typed)} rows, {len(kept)} "
                               f"expected"]
        parser, fields = parserFor(self.source)
        for index, (row, (flag, parts)) in enumerate(zip(typed, kept)):
            position = 0
            for (fieldName, fieldType, length, _), part in zip(self.source.fields, parts):
                if not length:
                    continue
                name, declared = self.typed[position]
                field = fields[fieldName.decode(parser.encoding)]
                recoded = part.translate(fb.RECODING[self.mode]) if fieldType == "C" else part
                value = dbfreadValue(parser, field, recoded)
                expected = typedExpectation(declared, value, recoded, self.columns[position + 1][2])
                if not sameTyped(declared, row[f"T{position}"], expected):
                    problems.append(f"{kind}, {self.describe()}, record {index}, typed column {name} ({declared}): "
                                    f"Firebird has {row[f'T{position}']}, {expected!r} expected (dbfread reads "
                                    f"{value!r} from {part!r})")
                position += 1
            if keepDeleted and row.get(f"T{position}") != ("1" if flag == b"*" else "0"):
                problems.append(f"{kind}, {self.describe()}, record {index}: is_deleted is {row.get(f'T{position}')}")
        return problems


def loadAll(firebird, loads, dialect):
    """Runs every load in a database of the dialect for each default character set and compares what Firebird
    returns."""
    problems = []
    for charset in DEFAULT_CHARSETS:
        kind = f"dialect {dialect}, default {charset}"
        text = fb.TFirebird.creation(dialect, firebird.database(f"d{dialect}-{charset}"), charset)
        text += "SET LIST ON;\n" + "".join(load.queries() for load in loads)
        output = firebird.isql(f"load-{dialect}-{charset}", text.encode("utf-8")).decode("ascii")
        byTable = {}
        current = None
        for row in fb.listRows(output):
            if "TABLENAME" in row:
                current = byTable.setdefault(row["TABLENAME"], [])
            elif current is not None:
                current.append(row)
        for load in loads:
            problems += load.check(byTable.get(load.table, []), kind)
    return problems


def headerLengthSources(folder):
    """The header length at the terminator (written without counting it), inside the descriptors, a 0x0A
    terminator with records holding 0x0D where a descriptor could start, and a record length one short of the
    fields."""
    fields = [(b"NAME", "C", 12, 0), (b"QTY", "N", 5, 0), (b"PRICE", "N", 8, 2)]
    rows = [(i == 1, [f"Запись {i}".encode("cp1251"), str(i * 7).rjust(5).encode(), f"{i * 1.25:8.2f}".encode()])
            for i in range(6)]
    # Records of 1 + 20 + 5 bytes from byte 97: the second one holds byte 128.
    carriageReturns = [(False, [b"\r" * 20, str(i).rjust(5).encode()]) for i in range(4)]
    return [
        THandSource(folder, "at_terminator", fields, rows, headerLength=32 + 32 * 3),
        THandSource(folder, "inside_descriptors", fields, rows, headerLength=70),
        THandSource(folder, "terminator_0a", [(b"TEXT", "C", 20, 0), (b"QTY", "N", 5, 0)], carriageReturns,
                    terminator=b"\x0A"),
        # A real table's writer forgot the deletion byte: 1016 for four C(254), records of 1 + 1016 bytes.
        THandSource(folder, "record_one_short", [(b"C%d" % i, "C", 254, 0) for i in range(4)],
                    [(i == 2, [f"Строка {i} поле {k}".encode("cp1251") * (k + 1) for k in range(4)])
                     for i in range(5)], recordLength=1016),
    ]


def paddedSources(folder):
    """Records with two NUL bytes after their fields, as some writers pad them, and records of 40,000 bytes whose
    bytes after the fields take two char columns."""
    fields = [(b"NAME", "C", 10, 0), (b"QTY", "N", 4, 0), (b"BORN", "D", 8, 0)]
    rows = [(i == 2, [f"Имя {i}".encode("cp1251"), str(i).rjust(4).encode(), f"20{i:02d}0102".encode()])
            for i in range(5)]
    return [
        THandSource(folder, "padded_nul", fields, rows, tail=b"\0\0"),
        THandSource(folder, "padded_wide", fields, rows, tail=bytes(range(256)) * 156),
    ]


def nameSources(folder):
    """Names that Firebird takes for isDelete, is_deleted, a filler or each other, in records with bytes after
    their fields; names --names keep takes; and a table name of 31 characters ending in _data."""
    rows = [(i == 1, [b"ab", b"cd", b"T" if i % 2 else b"F", b"efg", b"hi", f"{i:2d}".encode()]) for i in range(4)]
    colliding = THandSource(folder, "colliding", [(b"ISDELETE", "C", 2, 0), (b"isDelete", "C", 2, 0),
                                                  (b"IS_DELETED", "L", 1, 0), (b"FILLER", "C", 3, 0),
                                                  (b"Name", "C", 2, 0), (b"NAME", "N", 2, 0)], rows, tail=b"\0\0")
    legal = THandSource(folder, "legal", [(b"NAME", "C", 2, 0), (b"Qty_1", "C", 2, 0), (b"IS_DELETED", "L", 1, 0),
                                          (b"FILLER", "C", 3, 0), (b"a$b", "C", 2, 0), (b"X", "N", 2, 0)], rows,
                        tail=b"\0")
    return [colliding, legal]


VALUE_FIELDS = [(b"P", "N", 18, 2), (b"Q", "N", 5, 0), (b"R", "N", 8, 2), (b"S", "N", 4, 0), (b"B", "N", 12, 0),
                (b"W", "N", 20, 0), (b"F", "F", 12, 4), (b"X", "N", 30, 10), (b"C1", "C", 6, 0), (b"C2", "C", 10, 0),
                (b"D", "D", 8, 0), (b"L", "L", 1, 0)]
# Field texts by field name, one record each; fields not named hold a plain value. Numbers are right-aligned.
VALUE_RECORDS = [
    {"P": b"1.3945052E+02", "Q": b"1.E+2", "R": b"1.01e+01", "S": b"1.5e2", "B": b"1.5E+10", "W": b"1.23456789E+19",
     "F": b"-2.5e-3", "X": b"6.02214076E+23"},
    {"P": b"      1.010474e+001", "Q": b"1e4", "R": b"-9.5E-1", "S": b"9.9e3", "B": b"-1E+11", "W": b"1e-99",
     "F": b"+5.e0", "X": b".5E-05"},
    {"P": b"9.99E+99", "Q": b"1e9", "R": b"1e6", "S": b"1e4", "B": b"1e18", "W": b"1e100", "F": b"1e-400",
     "X": b"1E+999"},
    {"P": b"1.", "Q": b"1.", "R": b".5", "S": b"-.5", "B": b"12.", "W": b".25", "F": b"7.", "X": b"-.125"},
    {"P": b".5", "Q": b".5", "R": b"12345.", "S": b"9.5", "B": b"+.5", "W": b"-1.", "F": b"-.5", "X": b"1."},
    {"P": b"00000000000000000x", "Q": b"0000x", "R": b"0000000x", "S": b"000x", "B": b"00000000000x",
     "W": b"0000000000000000000x", "F": b"00000000000x", "X": b"00000000000000000000000000000x"},
    {"P": b"000000000000012.50", "Q": b"00012", "R": b"-0001.25", "S": b"0000", "B": b"000000000007",
     "W": b"00000000000000000012", "F": b"0000001.5000", "X": b"000000000000000000001.50000000"},
    {"P": b"1234567890123456.7", "Q": b"-9999", "R": b"123456.5", "S": b"-999", "B": b"999999999999",
     "W": b"12345678901234567890", "F": b"1234567.1234", "X": b"12345678901234567890.123456789"},
    {"P": b"12345678901234567.", "R": b"1234567", "S": b"1e", "B": b"e5", "W": b"1e+", "F": b".", "X": b"-"},
    {"C1": b"AB\0\0\0\0", "C2": b"\0" * 10},
    {"C1": b"A\0B  ", "C2": b"AB \0 \0    "},
    {"C1": "Щука".encode("cp1251") + b"\0\0", "C2": b"\0\0x" + b"\0" * 7},
    {"C1": b"      ", "C2": b"   \0" + b" " * 6},
]
PLAIN_VALUES = {"P": b"3.25", "Q": b"7", "R": b"-1.5", "S": b"12", "B": b"123456", "W": b"42", "F": b"0.5",
                "X": b"2.5", "C1": b"text", "C2": b"more text", "D": b"20240229", "L": b"T"}


def valueSources(folder):
    """Numbers in exponent form, with a point at either end, zero-filled dirty ones, ones too large for their
    columns; text padded with NUL bytes. The values come twice: as they are, where the copy lists the few dirty
    values of a column and casts the rest; and followed by 17 records of other dirty values in every number and
    date, more than a column lists, so that every value goes through the full guards."""
    others = [{name.decode(): (b"%dz" % k if fieldType in "NF" else b"2024z%03d" % k)
               for name, fieldType, _, _ in VALUE_FIELDS if fieldType in "NFD"} for k in range(17)]
    sources = []
    for name, records in (("values", VALUE_RECORDS), ("values_guarded", VALUE_RECORDS + others)):
        rows = []
        for index, texts in enumerate(records):
            values = []
            for fieldName, fieldType, length, _ in VALUE_FIELDS:
                text = texts.get(fieldName.decode(), PLAIN_VALUES[fieldName.decode()])
                values.append(text.rjust(length) if fieldType in "NF" else text)
            rows.append((index == 3, values))
        sources.append(THandSource(folder, name, VALUE_FIELDS, rows))
    return sources


def widthValues(width, decimals):
    """Texts that fill an N or F field of the width: all nines without a point, negative nines, nines around the
    point, a power of ten, one."""
    texts = [b"9" * width, (b"-" + b"9" * (width - 1)) if width > 1 else b"0", b"1" + b"0" * (width - 1), b"1"]
    if decimals:
        texts.append(b"9" * (width - decimals - 1) + b"." + b"9" * decimals)
    return [text.rjust(width) for text in texts]


def widthSources(folder):
    """N and F fields of every width from 1 to 20 with every decimals count below the width, each holding the
    largest numbers its width writes."""
    sources = []
    for fieldType in "NF":
        fields = [(f"{fieldType}{width}_{decimals}".encode(), fieldType, width, decimals)
                  for width in range(1, 21) for decimals in range(width)]
        values = [widthValues(length, decimals) for _, _, length, decimals in fields]
        rows = [(False, [texts[row] if row < len(texts) else b"" for texts in values]) for row in range(5)]
        sources.append(THandSource(folder, f"widths_{fieldType}", fields, rows))
    return sources


def widthDeclaration(width, decimals, dialect):
    """The type an N or F field must get so that every value its width holds fits: a value without a point fills
    the width with integer digits, so the decimals come on top of the width; numeric holds 18 digits at most (9
    in dialect 1, past which it is double precision anyway)."""
    exact = 18 if dialect == 3 else 9
    if decimals == 0:
        for limit, kind in ((4, "smallint"), (9, "integer"), (exact, "bigint")):
            if width <= limit:
                return kind
        return "double precision"
    if dialect == 3 and width <= exact and decimals < exact:
        return f"numeric({min(width + decimals, exact)},{decimals})"
    return f"numeric({width + decimals},{decimals})" if width + decimals <= exact else "double precision"


class TWidthLoad(TLoad):
    """A load of the width sources, whose typed columns must each hold every value the field's width holds (up to
    Firebird's 18 digits), and whose values must then be what dbfread reads."""

    def check(self, rows, kind):
        dialect = int(self.options[self.options.index("--dialect") + 1])
        problems = []
        for (name, declared), (_, _, width, decimals) in zip(self.typed, self.source.fields):
            expected = widthDeclaration(width, decimals, dialect)
            if declared != expected:
                problems.append(f"{kind}, {self.describe()}: {name} is {declared}, {expected} holds its width")
        return problems + super().check(rows, kind)


def checkCappedCounts(firebird, loads, dialect):
    """The typed script counts, per column capped at numeric(18,d) below its width, the numbers it leaves NULL:
    those of 19 - d digits and more before the point, by the texts written."""
    problems = []
    for load in loads:
        expected = {}
        for (fieldName, _, width, decimals), texts in zip(load.source.fields,
                                                           zip(*[parts for _, parts in load.source.records])):
            if dialect == 3 and decimals and width <= 18 and width + decimals > 18:
                beyond = sum(abs(decimal.Decimal(text.strip().decode())) >= 10 ** (18 - decimals)
                             for text in texts if text.strip())
                expected[fieldName.decode()] = beyond
        text = fb.TFirebird.creation(dialect, firebird.database(f"capped-{dialect}-{load.table}"), "NONE")
        text += (f"SET LIST ON;\nINPUT {fb.sqlString(load.stem + '.sql')};\nCOMMIT;\n"
                 f"INPUT {fb.sqlString(load.stem + '-typed.sql')};\n")
        output = firebird.isql(f"capped-{dialect}-{load.table}", text.encode()).decode("ascii")
        got = {row["COLUMN_NAME"]: int(row["BEYOND_THE_COLUMN"]) for row in fb.listRows(output)
               if "BEYOND_THE_COLUMN" in row}
        if got != expected:
            problems.append(f"dialect {dialect}, {load.describe()}: the typed script counts {got} numbers beyond "
                            f"their columns, {expected} expected")
    return problems


# Every single-byte character set the console program offers.
CHARACTER_SETS = ("ASCII", "CYRL", "DOS437", "DOS737", "DOS775", "DOS850", "DOS852", "DOS857", "DOS858", "DOS860",
                  "DOS861", "DOS862", "DOS863", "DOS864", "DOS865", "DOS866", "DOS869", "ISO8859_1", "ISO8859_13",
                  "ISO8859_2", "ISO8859_3", "ISO8859_4", "ISO8859_5", "ISO8859_6", "ISO8859_7", "ISO8859_8",
                  "ISO8859_9", "KOI8R", "KOI8U", "NEXT", "NONE", "OCTETS", "TIS620", "WIN1250", "WIN1251", "WIN1252",
                  "WIN1253", "WIN1254", "WIN1255", "WIN1256", "WIN1257", "WIN1258")


def byteSources(folder):
    """Every byte in a character field, doubled and followed by a space and a NUL."""
    rows = [(False, [bytes([byte]) * 2 + b" \0", str(byte).encode()]) for byte in range(256)]
    return [THandSource(folder, "every_byte", [(b"V", "C", 4, 0), (b"N", "N", 3, 0)], rows)]


NAME_OPTIONS = [([], DIALECTS), (["--names", "quote"], (3,)), (["--keep-deleted"], DIALECTS),
                (["--names", "quote", "--keep-deleted"], (3,)),
                (["-t", "ABCDEFGHIJKLMNOPQRSTUVWXYZ_data", "--keep-deleted"], DIALECTS)]

GUARD_FIELDS = [(b"NAME", "C", 8, 0), (b"QTY", "N", 6, 0), (b"PRICE", "N", 9, 2), (b"RATE", "F", 12, 4),
                (b"BORN", "D", 8, 0), (b"OK", "L", 1, 0), (b"NOTE", "C", 20, 0)]
# The record the test marks deleted in every source of the guards' cases.
GUARD_DELETED = 4
# The cases of the guards the copy settles: the texts put into the fields of some records (by record, then field;
# the other fields hold plain values), the conversion's options, and the guards each column's expression must keep
# ("full", "list" of the dirty values, "blank", "nul", "ascii"); a column not named keeps none. Up to 16 dirty values
# of printable ASCII are listed.
GUARD_CASES = [
    ("clean", {}, [], {}),
    ("clean_ascii", {}, ["--charset", "ascii"], {}),
    ("dirty_number", {2: {"QTY": b"12x"}}, [], {"QTY": {"list"}}),
    ("dirty_and_blank_number", {1: {"QTY": b"12x"}, 2: {"QTY": b""}}, [], {"QTY": {"list"}}),
    ("dirty_number_with_a_quote", {2: {"QTY": b"1'2"}}, [], {"QTY": {"list"}}),
    ("dirty_number_beyond_ascii", {2: {"QTY": b"12\xb0"}}, [], {"QTY": {"full"}}),
    ("sixteen_dirty_numbers", {i: {"PRICE": b"x%d" % i} for i in range(17)}, [], {"PRICE": {"list"}}),
    ("seventeen_dirty_numbers", {i: {"PRICE": b"x%d" % i} for i in range(18)}, [], {"PRICE": {"full"}}),
    ("blank_number", {0: {"PRICE": b""}}, [], {"PRICE": {"blank"}}),
    ("number_beyond", {3: {"QTY": b"1E+15"}}, [], {"QTY": {"list"}}),
    ("blank_date", {2: {"BORN": b""}}, [], {"BORN": {"blank"}}),
    ("no_such_date", {2: {"BORN": b"20230229"}}, [], {"BORN": {"list"}}),
    ("date_with_nul", {2: {"BORN": b"2023\0\0\0\0"}}, [], {"BORN": {"full"}}),
    ("nul_in_text", {2: {"NAME": b"ab\0cd"}}, [], {"NAME": {"nul"}}),
    # A logical's lookup of its letters is its own guard, whatever the values.
    ("unknown_logical", {2: {"OK": b"?"}}, [], {}),
    ("blank_logical", {1: {"OK": b" "}}, [], {}),
    ("one_of_each", {1: {"RATE": b"1.2.3"}, 3: {"BORN": b""}, 5: {"NOTE": b"tail\0\0"}}, [],
     {"RATE": {"list"}, "BORN": {"blank"}, "NOTE": {"nul"}}),
    ("dirt_only_deleted", {GUARD_DELETED: {"QTY": b"x", "BORN": b"2023", "NAME": b"a\0"}}, [], {}),
    ("dirt_deleted_kept", {GUARD_DELETED: {"QTY": b"x", "BORN": b"2023", "NAME": b"a\0"}}, ["--keep-deleted"],
     {"QTY": {"list"}, "BORN": {"list"}, "NAME": {"nul"}}),
    ("high_byte_in_ascii", {2: {"NOTE": "Привет".encode("cp1251")}}, ["--charset", "ascii"], {"NOTE": {"ascii"}}),
]


def guardRows(specials):
    """Six records of plain values or as many as `specials` name, the fifth marked deleted, with the texts of
    `specials` put in."""
    rows = []
    for index in range(max([6] + [index + 1 for index in specials])):
        texts = {"NAME": f"name {index}".encode(), "QTY": str(index * 37 - 50).encode(),
                 "PRICE": f"{index * 12.5 - 20:.2f}".encode(), "RATE": f"{index / 8:.4f}".encode(),
                 "BORN": f"20{index + 10}{index % 12 + 1:02d}2{index % 9}".encode(), "OK": b"TfYnFy"[index % 6:index % 6 + 1],
                 "NOTE": b"plain note %d" % index}
        texts.update(specials.get(index, {}))
        rows.append((index == GUARD_DELETED,
                     [texts[name.decode()].rjust(length) if fieldType in "NF" else texts[name.decode()]
                      for name, fieldType, length, _ in GUARD_FIELDS]))
    return rows


def guardsOf(expression):
    """The guards an expression of the typed script holds."""
    guards = set()
    if "similar to" in expression.replace("character set NONE) similar to '[^' || ascii_char(128)", ""):
        guards.add("full")
    if re.match(r"case when \w+ in \('", expression) and " then null else cast(" in expression:
        guards.add("list")
    if re.search(r"<> ' +'", expression):
        guards.add("blank")
    if "position(ascii_char(0)" in expression:
        guards.add("nul")
    if "ascii_char(128)" in expression:
        guards.add("ascii")
    return guards


def typedExpressions(typedPath):
    """The SELECT expressions of the typed script's copy, in the order of its columns."""
    with open(typedPath, "rb") as stream:
        text = stream.read().decode("utf-8")
    select = text[text.index("\r\nselect\r\n") + len("\r\nselect\r\n"):text.index("\r\nfrom ")]
    return [expression.strip() for expression in select.split(",\r\n")]


def checkSettledGuards(cli, firebird, folder):
    """Each case's typed script keeps exactly the guards its values call for, and loads what dbfread reads."""
    problems = []
    for dialect in DIALECTS:
        loads = []
        for name, specials, options, guards in GUARD_CASES:
            source = THandSource(folder, f"guards_{name}", GUARD_FIELDS, guardRows(specials))
            load = TLoad(cli, folder, source, options + ["--dialect", str(dialect)], f"G{len(loads) + 1}")
            loads.append(load)
            expressions = typedExpressions(load.stem + "-typed.sql")
            for (column, _), expression in zip(load.typed, expressions):
                if column == "is_deleted":
                    continue
                expected = guards.get(column, set())
                if guardsOf(expression) != expected:
                    problems.append(f"dialect {dialect}, {name}: {column} keeps the guards {sorted(guardsOf(expression))}, "
                                    f"{sorted(expected)} expected: {expression}")
        problems += loadAll(firebird, loads, dialect)
    print(f"settled_guards: {len(GUARD_CASES)} sources in the dialects {DIALECTS}, loaded into databases of the "
          f"default character sets {DEFAULT_CHARSETS}")
    return problems


SOURCES = {
    "header_lengths": (headerLengthSources, [([], DIALECTS), (["-m", "ansi-oem", "--keep-deleted"], DIALECTS)]),
    "padded_records": (paddedSources, [([], DIALECTS), (["--charset", "none", "--keep-deleted"], DIALECTS)]),
    "names": (nameSources, NAME_OPTIONS),
    "typed_values": (valueSources, [([], DIALECTS), (["--keep-deleted", "-m", "oem-ansi"], DIALECTS),
                                    (["--charset", "octets"], DIALECTS), (["--charset", "ascii"], DIALECTS)]),
    "character_sets": (byteSources, [(["--charset", name], DIALECTS) for name in CHARACTER_SETS]),
    "numeric_widths": (widthSources, [([], DIALECTS)]),
}


def checkKeptNames(cli, firebird, folder):
    """--names keep must take exactly the names Firebird takes unquoted: a name it refuses must fail in Firebird
    when written as it is stored, a name it takes must load."""
    kinds = [(dialect, charset) for dialect in DIALECTS for charset in DEFAULT_CHARSETS]
    for dialect, charset in kinds:
        database = firebird.database(f"kept-{dialect}-{charset}")
        firebird.isql(f"kept-{dialect}-{charset}", fb.TFirebird.creation(dialect, database, charset).encode())
    names = [b"DATE", b"A B", b"1ST", b"_X", b"$X", b"ISDELETE", b"isdelete", "Имя".encode("cp1251"), b"select",
             b"A-B", b"NAME", b"first_name", b"A$B", b"X1", b"Value", b"ABCDEFGHIJK"]
    problems = []
    for index, name in enumerate(names):
        source = THandSource(folder, f"kept{index}", [(name, "C", 2, 0)], [(False, [b"ab"])])
        stem = os.path.join(folder, f"kept{index}")
        result = run([cli, "-q", "--names", "keep", "-t", f"K{index}", "-d", stem + ".dat", "-s", stem + ".sql",
                      source.path])
        taken = result.returncode == 0
        if not taken:
            if result.returncode != 1 or os.path.exists(stem + ".sql"):
                problems.append(f"--names keep {name!r}: status {result.returncode}, the script written: "
                                f"{os.path.exists(stem + '.sql')}")
            with open(stem + ".sql", "wb") as stream:
                stream.write(f"Create table K{index} external file {fb.sqlString(stem + '.dat')} (\r\n"
                             f"       isDelete    char(1) character set NONE,\r\n".encode() + b"       " + name
                             + b" char(2) character set NONE);\r\n")
        for dialect, charset in kinds:
            text = (f"SET SQL DIALECT {dialect};\nSET NAMES NONE;\n"
                    f"CONNECT {fb.sqlString(firebird.database(f'kept-{dialect}-{charset}'))} USER 'SYSDBA';\n"
                    f"INPUT {fb.sqlString(stem + '.sql')};\nCOMMIT;\n")
            try:
                firebird.isql(f"kept{index}-{dialect}-{charset}", text.encode())
                loads = True
            except fb.TestFailure:
                loads = False
            if loads != taken:
                problems.append(f"--names keep {'takes' if taken else 'refuses'} {name!r}, Firebird "
                                f"{'loads' if loads else 'rejects'} it in dialect {dialect}, default {charset}")
    print(f"names: --names keep checked against Firebird for {len(names)} names in dialects {DIALECTS} and "
          f"databases of the default character sets {DEFAULT_CHARSETS}")
    return problems


# Fields whose guards once backtracked on zeros; each dirty value is zeros ending in x, as wide as its field.
LINEAR_FIELDS = [(b"P", "N", 18, 2), (b"Q", "N", 18, 0), (b"R", "N", 9, 4), (b"F", "F", 20, 6), (b"W", "N", 40, 0),
                 (b"D", "D", 8, 0)]
LINEAR_ROWS = 1000


def insertSeconds(firebird, dialect, charset, name, scriptPath, typedPath):
    """Seconds the typed script's insert takes by isql's count, and the values the typed table then holds."""
    with open(typedPath, encoding="utf-8", newline="") as stream:
        typed = stream.read()
    create = typed[:typed.index(";\r\n") + 1]
    insert = typed[typed.index("Insert into"):]
    insert = insert[:insert.index(";\r\n") + 1]
    table = re.match(r"Create table (\S+)", typed)[1]
    counts = ", ".join(f"COUNT({fieldName.decode()}) AS C{i}" for i, (fieldName, _, _, _) in enumerate(LINEAR_FIELDS))
    text = fb.TFirebird.creation(dialect, firebird.database(name), charset)
    text += (f"INPUT {fb.sqlString(scriptPath)};\nCOMMIT;\n{create}\nCOMMIT;\nSET STATS ON;\n{insert}\nSET STATS OFF;\n"
             f"COMMIT;\nSET LIST ON;\nSELECT {counts} FROM {table};\n")
    try:
        output = firebird.isql(name, text.encode()).decode("ascii")
    finally:
        if os.path.exists(firebird.database(name)):
            os.remove(firebird.database(name))
    elapsed = re.search(r"Elapsed time\s*=\s*([0-9.]+) sec", output)
    values = [int(value) for value in re.findall(r"^C\d+\s+(\d+)", output, re.MULTILINE)]
    if not elapsed or len(values) != len(LINEAR_FIELDS):
        raise fb.TestFailure(f"{name}: no timing or counts in isql's output:\n{output[-1000:]}")
    return float(elapsed.group(1)), values


def checkLinearTime(cli, firebird, folder):
    """A dirty value of zeros must cost about what a clean value costs: a guard that backtracked took 23 ms a row
    for N(18,2), four times more with every two digits. The zeros end in 26 letters, more dirty values than a
    column lists, so that every column keeps its full guard."""
    dirty = [(False, [b"0" * (length - 1) + bytes([ord("a") + i % 26]) for _, _, length, _ in LINEAR_FIELDS])
             for i in range(LINEAR_ROWS)]
    clean = [(False, [b"%.2f" % (i * 1.25), b"%d" % (i * 7), b"%.4f" % (i / 3), b"%.6f" % (i / 7), b"%d" % i,
                      b"20240229"]) for i in range(LINEAR_ROWS)]
    sources = {"dirty": THandSource(folder, "zeros", LINEAR_FIELDS, dirty),
               "clean": THandSource(folder, "clean", LINEAR_FIELDS, [(deleted, [value.rjust(length) for value, (
                   _, _, length, _) in zip(values, LINEAR_FIELDS)]) for deleted, values in clean])}
    problems = []
    for dialect in DIALECTS:
        for charset in DEFAULT_CHARSETS:
            seconds = {}
            for kind, source in sources.items():
                stem = os.path.join(folder, f"linear-{kind}-{dialect}")
                convert(cli, source, stem, ["--dialect", str(dialect)])
                unguarded = [expression for expression in typedExpressions(stem + "-typed.sql")
                             if "similar to" not in expression]
                if kind == "dirty" and unguarded:
                    problems.append(f"dialect {dialect}: the dirty table's columns keep no pattern: {unguarded}")
                name = f"linear-{kind}-{dialect}-{charset}"
                seconds[kind], values = insertSeconds(firebird, dialect, charset, name, stem + ".sql",
                                                      stem + "-typed.sql")
                want = [0] * len(LINEAR_FIELDS) if kind == "dirty" else [LINEAR_ROWS] * len(LINEAR_FIELDS)
                if values != want:
                    problems.append(f"dialect {dialect}, default {charset}: the {kind} typed table holds {values} "
                                    f"values per column, {want} expected")
            print(f"dialect {dialect}, default {charset}: {LINEAR_ROWS} rows inserted in {seconds['clean']:.3f} s "
                  f"clean, {seconds['dirty']:.3f} s dirty")
            if seconds["dirty"] > 2 + 5 * seconds["clean"]:
                problems.append(f"dialect {dialect}, default {charset}: {LINEAR_ROWS} dirty rows took "
                                f"{seconds['dirty']:.3f} s to insert, clean ones {seconds['clean']:.3f} s")
    return problems


def runIsql(firebird, name, text):
    """Runs isql; returns its output, or the text of its failure."""
    try:
        return True, firebird.isql(name, text).decode("utf-8", errors="replace")
    except fb.TestFailure as failure:
        return False, str(failure)


def connection(firebird, database, dialect, charset="NONE"):
    return f"SET SQL DIALECT {dialect};\nSET NAMES {charset};\nCONNECT {fb.sqlString(database)} USER 'SYSDBA';\n"


# Fields of types Firebird aligns apart, put after many varchar(255) to bring a typed row to Firebird's limit.
MIXED_TAIL = [(b"L1", "L", 1, 0), (b"B1", "N", 18, 0), (b"S1", "C", 3, 0), (b"D1", "D", 8, 0), (b"N1", "N", 9, 2),
              (b"L2", "L", 1, 0), (b"W1", "N", 20, 0), (b"Q1", "N", 3, 0), (b"M1", "N", 12, 4)]


def storage(field, dialect):
    """The bytes and alignment of a field's typed column, as Firebird stores the type the README's table names."""
    _, fieldType, length, decimals = field
    if fieldType == "C":
        return length + 2, 2
    if fieldType == "L":
        return (1, 1) if dialect == 3 else (2, 2)
    if fieldType == "D":
        return (4, 4) if dialect == 3 else (8, 8)
    exact = 18 if dialect == 3 else 9
    digits = length
    if decimals:
        # The decimals come on top of the width, which a value without a point fills; dialect 3 caps the sum at
        # 18 when the width and the decimals alone fit.
        fits = dialect == 3 and length <= exact and decimals < exact
        digits = min(length + decimals, exact) if fits else length + decimals
    size = 8 if digits > exact else 2 if digits <= 4 else 4 if digits <= 9 else 8
    return size, size


def typedRowSize(fields, dialect, keepDeleted):
    """Firebird's record size of the typed table: null flags, then each column at its alignment."""
    columns = [storage(field, dialect) for field in fields]
    if keepDeleted:
        columns.append((1, 1) if dialect == 3 else (2, 2))
    size = (len(columns) + 32) // 32 * 4
    for bytes_, alignment in columns:
        size = (size + alignment - 1) // alignment * alignment + bytes_
    return size


def rowLayouts(dialect, keepDeleted):
    """254 and 253 varchar(255), then 253 and the mixed tail with a last varchar as long as the row still fits by
    the model above, and one byte longer."""
    wide = [(b"C%03d" % i, "C", 255, 0) for i in range(254)]
    base = wide[:253] + MIXED_TAIL
    fits = max(length for length in range(1, 256)
               if typedRowSize(base + [(b"Z", "C", length, 0)], dialect, keepDeleted) <= 65535)
    return {"varchar_254": wide, "varchar_253": wide[:253], "mixed_fits": base + [(b"Z", "C", fits, 0)],
            "mixed_over": base + [(b"Z", "C", fits + 1, 0)]}


def checkRowSizes(cli, firebird, folder):
    """The typed script's warning of a row too large for Firebird must come exactly when Firebird refuses the
    typed table, with the size Firebird states."""
    problems = []
    count = 0
    for dialect in DIALECTS:
        for charset in DEFAULT_CHARSETS:
            database = firebird.database(f"rows-{dialect}-{charset}")
            firebird.isql(f"rows-{dialect}-{charset}", fb.TFirebird.creation(dialect, database, charset).encode())
            for options in ([], ["--keep-deleted"]):
                for index, (name, fields) in enumerate(rowLayouts(dialect, bool(options)).items()):
                    table = f"R{index}{'K' if options else ''}"
                    source = THandSource(folder, f"{name}-{dialect}{'K' if options else ''}", fields,
                                         [(False, [b"x"] * len(fields))])
                    stem = os.path.join(folder, f"{table}-{dialect}-{charset}")
                    messages = convert(cli, source, stem, ["-t", table, "--dialect", str(dialect)] + options)
                    warned = re.search(r"typed table \S+ takes (\d+) bytes in Firebird", messages)
                    with open(stem + "-typed.sql", encoding="utf-8", newline="") as stream:
                        typed = stream.read()
                    create = typed[:typed.index(";\r\n") + 1]
                    loaded, output = runIsql(firebird, f"{table}-{dialect}-{charset}",
                                             (connection(firebird, database, dialect)
                                              + f"INPUT {fb.sqlString(stem + '.sql')};\nCOMMIT;\n{create}\n"
                                              + "COMMIT;\n").encode())
                    refused = re.search(r"new record size of (\d+) bytes is too big", output)
                    what = f"dialect {dialect}, default {charset}, {name} {' '.join(options)}"
                    count += 1
                    if not loaded and not refused:
                        problems.append(f"{what}: {output[-500:]}")
                    elif bool(warned) != bool(refused):
                        problems.append(f"{what}: the program {'warns' if warned else 'does not warn'}, Firebird "
                                        f"{'refuses' if refused else 'creates'} the typed table")
                    elif warned and warned.group(1) != refused.group(1):
                        problems.append(f"{what}: the warning counts {warned.group(1)} bytes, Firebird "
                                        f"{refused.group(1)}")
                    elif name.startswith("mixed") and bool(refused) != name.endswith("over"):
                        problems.append(f"{what}: Firebird {'refuses' if refused else 'creates'} the typed table")
    print(f"row sizes: {count} typed tables about Firebird's limit, with and without is_deleted, in dialects "
          f"{DIALECTS} and databases of the default character sets {DEFAULT_CHARSETS}")
    return problems


def checkDataPaths(cli, firebird, folder):
    """A data path of 256 bytes and one outside ASCII get their warnings, and Firebird bears them out: the first
    cannot be declared, the second reads its rows only through a UTF8 connection."""
    source = THandSource(folder, "rows", [(b"NAME", "C", 4, 0)], [(False, [b"row%d" % i]) for i in range(3)])
    prefix = folder + "/"
    paths = {"255 bytes": prefix + "d" * (255 - len(prefix) - 4) + ".dat",
             "256 bytes": prefix + "d" * (256 - len(prefix) - 4) + ".dat", "UTF-8": prefix + "данные.dat"}
    problems = []
    for dialect in DIALECTS:
        for charset in DEFAULT_CHARSETS:
            for kind, dataPath in paths.items():
                stem = os.path.join(folder, f"path-{dialect}-{charset}")
                result = fb.run([cli, "-q", "-d", dataPath, "-s", stem + ".sql", source.path])
                messages = result.stderr.decode("utf-8")
                what = f"dialect {dialect}, default {charset}, a path of {kind}"
                warned = {"long": "more than the 255 Firebird takes" in messages,
                          "encoding": "holds bytes outside ASCII" in messages}
                if warned != {"long": kind == "256 bytes", "encoding": kind == "UTF-8"}:
                    problems.append(f"{what}: warnings {warned} in {messages!r}")
                database = firebird.database(f"path-{dialect}-{charset}")
                counts = {}
                for connectionCharset in ("UTF8", "NONE"):
                    if os.path.exists(database):
                        os.remove(database)
                    firebird.isql("create-path", fb.TFirebird.creation(dialect, database, charset).encode())
                    loaded, output = runIsql(firebird, "path",
                                             (connection(firebird, database, dialect, connectionCharset)
                                              + f"INPUT {fb.sqlString(stem + '.sql')};\nCOMMIT;\nSET LIST ON;\n"
                                              + "SELECT COUNT(*) AS ROWCOUNT FROM et;\n").encode())
                    rows = re.search(r"ROWCOUNT\s+(\d+)", output)
                    counts[connectionCharset] = int(rows.group(1)) if loaded and rows else None
                os.remove(database)
                expected = {"255 bytes": {"UTF8": 3, "NONE": 3}, "256 bytes": {"UTF8": None, "NONE": None},
                            "UTF-8": {"UTF8": 3, "NONE": 0}}[kind]
                if counts != expected:
                    problems.append(f"{what}: Firebird reads {counts} rows by connection character set, "
                                    f"{expected} expected")
    print(f"data paths: {len(paths)} paths in dialects {DIALECTS} and databases of the default character sets "
          f"{DEFAULT_CHARSETS}, each read through UTF8 and NONE connections")
    return problems


LONG_PIECE = 8000


def checkLongText(cli, firebird, folder):
    """C fields of 32766 and 32767 bytes, longer than Firebird's longest varchar, load into the typed table with
    their text as dbfread reads it, in every kind of database; under --charset ascii a text with a byte above 0x7F
    is NULL."""
    problems = []
    for width in (32766, 32767):
        texts = ["Длинный текст ".encode("cp1251") * 2000, b"x" * width, b"", b"a\0b" + b" " * 100]
        for charset in ([], ["--charset", "none"], ["--charset", "ascii"]):
            source = THandSource(folder, f"long{width}", [(b"TEXT", "C", width, 0)], [(False, [t]) for t in texts])
            parser, fields = parserFor(source)
            expected = [typedExpectation("blob", dbfreadValue(parser, fields["TEXT"], part), part,
                                         "ASCII" if "ascii" in charset else None) for _, (part,) in source.records]
            pieces = ", ".join(f"CAST(SUBSTRING(TEXT FROM {at + 1} FOR {LONG_PIECE}) AS VARCHAR({LONG_PIECE}) "
                               f"CHARACTER SET OCTETS) AS P{at // LONG_PIECE}" for at in range(0, width, LONG_PIECE))
            for dialect in DIALECTS:
                stem = os.path.join(folder, f"long{width}-{dialect}{'n' if charset else ''}")
                messages = convert(cli, source, stem, ["-q", "--dialect", str(dialect)] + charset)
                for default in DEFAULT_CHARSETS:
                    what = f"C({width}) {' '.join(charset)} in dialect {dialect}, default {default}"
                    database = firebird.database(f"long-{width}-{dialect}-{default}{len(charset)}")
                    loaded, output = runIsql(firebird, "long", (
                        fb.TFirebird.creation(dialect, database, default)
                        + f"INPUT {fb.sqlString(stem + '.sql')};\nCOMMIT;\nINPUT {fb.sqlString(stem + '-typed.sql')};\n"
                        + f"SET LIST ON;\nSELECT OCTET_LENGTH(TEXT) AS LEN, {pieces} FROM et_data;\n").encode())
                    os.remove(database)
                    if not loaded:
                        problems.append(f"{what}: Firebird refuses the scripts ({messages!r}): {output[-600:]}")
                        continue
                    rows = fb.listRows(output)
                    got = [None if row["LEN"] == "<null>" else
                           b"".join(bytes.fromhex(row[f"P{k}"]) for k in range(len(row) - 1) if row[f"P{k}"] != "<null>")
                           for row in rows]
                    if got != expected:
                        problems.append(f"{what}: Firebird has {[len(g) for g in got]} bytes, dbfread reads "
                                        f"{[len(e) for e in expected]}")
    print(f"long_text: C(32766) and C(32767) in dialects {DIALECTS}, databases of the default character sets "
          f"{DEFAULT_CHARSETS}")
    return problems


def checkCase(cli, firebird, folder, case):
    if case == "long_text":
        return checkLongText(cli, firebird, folder)
    if case == "dirty_numbers_in_linear_time":
        return checkLinearTime(cli, firebird, folder)
    if case == "settled_guards":
        return checkSettledGuards(cli, firebird, folder)
    if case == "limits":
        return checkRowSizes(cli, firebird, folder) + checkDataPaths(cli, firebird, folder)
    makeSources, optionLists = SOURCES[case]
    sources = makeSources(folder)
    problems = []
    for dialect in DIALECTS:
        loads = []
        for number, source in enumerate(sources):
            for options, dialects in optionLists:
                # A table name given is given once per database.
                if dialect in dialects and (number == 0 or "-t" not in options):
                    load = TWidthLoad if case == "numeric_widths" else TLoad
                    loads.append(load(cli, folder, source, options + ["--dialect", str(dialect)],
                                      f"T{len(loads) + 1}"))
        problems += loadAll(firebird, loads, dialect)
        if case == "numeric_widths":
            problems += checkCappedCounts(firebird, loads, dialect)
    print(f"{case}: {len(sources)} sources, {len(optionLists)} conversions of each in the dialects {DIALECTS}, "
          f"loaded into databases of the default character sets {DEFAULT_CHARSETS}")
    if case == "names":
        problems += checkKeptNames(cli, firebird, folder)
    return problems


if __name__ == "__main__":
    if dbfread is None:
        print(f"FAILED: the dbfread module is missing for {sys.executable}; scripts/install-deps.sh installs it")
        sys.exit(1)
    sys.exit(fb.main(__doc__, sorted(SOURCES) + ["dirty_numbers_in_linear_time", "limits", "long_text",
                                                    "settled_guards"], checkCase, tools=()))
