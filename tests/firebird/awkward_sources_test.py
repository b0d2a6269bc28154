#!/usr/bin/python3
"""Loads the scripts dbf2ext-cli writes for awkward sources into an embedded Firebird 3: headers whose header length
disagrees with the descriptors, records longer than their fields, values written in the forms other programs use.

Each source is written here byte by byte, so that the test knows where every record and field lies whatever the
header says. Both scripts run in databases of dialect 3 and 1 whose default character set is NONE and UTF8; every
column of the external table must hold the bytes of its field (or of the bytes after the fields, for a filler), and
every value of the typed table must be what dbfread's field parser makes of the field's bytes (NULL where it finds
no value or refuses the text). Exit status 77 means Firebird is not installed (ctest skips).
"""

import datetime
import decimal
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
CODECS = {"WIN1251": "cp1251", "DOS866": "cp866", "NONE": "latin-1", "OCTETS": "latin-1", "ASCII": "latin-1"}


class THandSource:
    """A dBASE III file written byte by byte. `fields` are (name bytes, type, length, decimals); `rows` are
    (deleted, [field bytes]); `tail` are bytes after the fields in every record (the record length counts them);
    `headerLength` replaces the header's own value."""

    def __init__(self, folder, name, fields, rows, languageDriver=0xC9, tail=b"", headerLength=None,
                 terminator=b"\x0D"):
        self.name = name
        self.fields = fields
        self.tail = tail
        self.recordLength = 1 + sum(length for _, _, length, _ in fields) + len(tail)
        dataOffset = 32 + 32 * len(fields) + 1
        header = struct.pack("<BBBBIHH", 3, 126, 1, 1, len(rows), headerLength or dataOffset, self.recordLength) \
            + bytes(17) + bytes([languageDriver]) + bytes(2)
        descriptors = b"".join(fieldName.ljust(11, b"\0")[:11] + fieldType.encode() + bytes(4)
                               + bytes([length, decimals]) + bytes(14)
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


def parserFor(source, codec):
    """dbfread's parser of field values, for a table in `codec`; the fields come from dbfread's own reading of the
    descriptors."""
    table = dbfread.DBF(source.path, encoding=codec, load=False, raw=True)
    return FieldParser(table), {field.name: field for field in table.fields}


def dbfreadValue(parser, field, data):
    """The value dbfread parses from a field's bytes; None where it finds none or refuses the text."""
    try:
        return parser.parse(field, data)
    except ValueError:
        return None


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


def sameTyped(declared, got, expected, codec):
    """Whether isql's text `got` for a typed column is dbfread's value `expected`: numbers rounded to the column's
    scale half away from zero, as Firebird rounds."""
    if expected is None or got == "<null>":
        return expected is None and got == "<null>"
    if declared.startswith("varchar"):
        return bytes.fromhex(got).decode(codec) == expected
    if declared in ("date", "timestamp"):
        return int(got) == expected.year * 10000 + expected.month * 100 + expected.day
    if declared in ("boolean",) or isinstance(expected, bool):
        return int(got) == int(expected)
    if declared == "double precision":
        return abs(float(got) - expected) <= 1e-15 * max(1.0, abs(expected))
    scale = int(declared.rstrip(")").split(",")[1]) if declared.startswith("numeric") else 0
    want = decimal.Decimal(repr(expected)).quantize(decimal.Decimal(1).scaleb(-scale), decimal.ROUND_HALF_UP)
    return decimal.Decimal(got) == want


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
        charset = next((charset for _, _, charset in self.columns[1:] if charset not in (None, "NONE", "OCTETS")),
                       "NONE")
        parser, fields = parserFor(self.source, CODECS.get(charset, "latin-1"))
        for index, (row, (flag, parts)) in enumerate(zip(typed, kept)):
            position = 0
            for (fieldName, fieldType, length, _), part in zip(self.source.fields, parts):
                if not length:
                    continue
                name, declared = self.typed[position]
                field = fields[fieldName.decode(parser.encoding)]
                recoded = part.translate(fb.RECODING[self.mode]) if fieldType == "C" else part
                expected = dbfreadValue(parser, field, recoded)
                codec = CODECS.get(self.columns[position + 1][2] or "NONE", "latin-1")
                if not sameTyped(declared, row[f"T{position}"], expected, codec):
                    problems.append(f"{kind}, {self.describe()}, record {index}, typed column {name} ({declared}): "
                                    f"Firebird has {row[f'T{position}']}, dbfread reads {expected!r} from {part!r}")
                position += 1
            if keepDeleted and row.get(f"T{position}") != ("1" if flag == b"*" else "0"):
                problems.append(f"{kind}, {self.describe()}, record {index}: is_deleted is {row.get(f'T{position}')}")
        return problems


def listRows(output):
    """isql's list output as one dictionary per row; rows are separated by empty lines."""
    rows = [{}]
    for line in output.splitlines():
        if not line.strip():
            if rows[-1]:
                rows.append({})
            continue
        key, _, value = line.partition(" ")
        rows[-1][key] = value.strip()
    return [row for row in rows if row]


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
        for row in listRows(output):
            if "TABLENAME" in row:
                current = byTable.setdefault(row["TABLENAME"], [])
            elif current is not None:
                current.append(row)
        for load in loads:
            problems += load.check(byTable.get(load.table, []), kind)
    return problems


def headerLengthSources(folder):
    """The header length at the terminator (written without counting it), inside the descriptors, and a 0x0A
    terminator with records holding 0x0D where a descriptor could start."""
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


NAME_OPTIONS = [([], DIALECTS), (["--names", "quote"], (3,)), (["--keep-deleted"], DIALECTS),
                (["--names", "quote", "--keep-deleted"], (3,)),
                (["-t", "ABCDEFGHIJKLMNOPQRSTUVWXYZ_data", "--keep-deleted"], DIALECTS)]

SOURCES = {
    "header_lengths": (headerLengthSources, [([], DIALECTS), (["-m", "ansi-oem", "--keep-deleted"], DIALECTS)]),
    "padded_records": (paddedSources, [([], DIALECTS), (["--charset", "none", "--keep-deleted"], DIALECTS)]),
    "names": (nameSources, NAME_OPTIONS),
}


def checkKeptNames(cli, firebird, folder):
    """--names keep must take exactly the names Firebird takes unquoted: a name it refuses must fail in Firebird
    when written as it is stored, a name it takes must load."""
    for dialect in DIALECTS:
        database = firebird.database(f"kept-{dialect}")
        firebird.isql(f"kept-{dialect}", fb.TFirebird.creation(dialect, database).encode())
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
        for dialect in DIALECTS:
            text = (f"SET SQL DIALECT {dialect};\nSET NAMES NONE;\n"
                    f"CONNECT {fb.sqlString(firebird.database(f'kept-{dialect}'))} USER 'SYSDBA';\n"
                    f"INPUT {fb.sqlString(stem + '.sql')};\nCOMMIT;\n")
            try:
                firebird.isql(f"kept{index}-{dialect}", text.encode())
                loads = True
            except fb.TestFailure:
                loads = False
            if loads != taken:
                problems.append(f"--names keep {'takes' if taken else 'refuses'} {name!r}, Firebird "
                                f"{'loads' if loads else 'rejects'} it in dialect {dialect}")
    print(f"names: --names keep checked against Firebird for {len(names)} names")
    return problems


def checkCase(cli, firebird, folder, case):
    makeSources, optionLists = SOURCES[case]
    sources = makeSources(folder)
    problems = []
    for dialect in DIALECTS:
        loads = []
        for number, source in enumerate(sources):
            for options, dialects in optionLists:
                # A table name given is given once per database.
                if dialect in dialects and (number == 0 or "-t" not in options):
                    loads.append(TLoad(cli, folder, source, options + ["--dialect", str(dialect)],
                                       f"T{len(loads) + 1}"))
        problems += loadAll(firebird, loads, dialect)
    print(f"{case}: {len(sources)} sources, {len(optionLists)} conversions of each in the dialects {DIALECTS}, "
          f"loaded into databases of the default character sets {DEFAULT_CHARSETS}")
    if case == "names":
        problems += checkKeptNames(cli, firebird, folder)
    return problems


if __name__ == "__main__":
    if dbfread is None:
        print(f"FAILED: the dbfread module is missing for {sys.executable}; scripts/install-deps.sh installs it")
        sys.exit(1)
    sys.exit(fb.main(__doc__, sorted(SOURCES), checkCase, tools=()))
