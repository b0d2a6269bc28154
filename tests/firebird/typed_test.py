#!/usr/bin/python3
"""Runs the table script and then the typed script of dbf2ext-cli in an embedded Firebird 3, in dialect 3 and dialect 1,
and compares every value of the typed table with what Python's dbf package parses from the source: a value dbf
cannot parse must come out as NULL, and the insert must never fail on it. The typed columns' declared types and
character sets are checked too. Exit status 77 means Firebird is not installed (ctest skips).
"""

import datetime
import decimal
import os
import struct
import sys

import firebird_harness as fb

# name, dbf's field spec, the declaration the typed table gets in dialect 3 and in dialect 1 ("CS" is the character
# set the column is declared in).
FIELDS = (
    ("NAME", "C(20)", "varchar(20) CS", "varchar(20) CS"),
    ("CODE", "C(6)", "varchar(6) CS", "varchar(6) CS"),
    ("QTY", "N(4,0)", "smallint", "smallint"),
    ("COUNT", "N(9,0)", "integer", "integer"),
    ("BIG", "N(15,0)", "bigint", "double precision"),
    ("PRICE", "N(9,2)", "numeric(11,2)", "double precision"),
    ("AMOUNT", "N(14,3)", "numeric(17,3)", "double precision"),
    ("RATE", "F(12,4)", "numeric(16,4)", "double precision"),
    ("WIDE", "N(19,2)", "double precision", "double precision"),
    ("BORN", "D", "date", "timestamp"),
    ("OK", "L", "boolean", "smallint"),
    ("EXTRA", "C(10)", "char(10) NONE", "char(10) NONE"),  # its type letter becomes X once written
)
DELETED = ("is_deleted", None, "boolean", "smallint")
# Columns named otherwise than their fields in both scripts: a reserved word gets "_".
COLUMN_NAMES = {"COUNT": "COUNT_"}
OTHER_LETTER = ("EXTRA", b"X")

D = datetime.date
# Records written through dbf; the names are unique, so that rows are matched by name.
CLEAN = (
    ("Иван Петров", "A-1", 12, 123456789, 123456789012345, 999999.99, 1234567890.125, 1234.5678,
     12345678901234.25, D(1980, 5, 17), True, "        12"),
    ("Ёжик в тумане", "", -999, -12345678, -99999999999999, -9999.99, -0.001, -0.5, -1.5, D(2024, 2, 29), False, ""),
    ("пусто", "", None, None, None, None, None, None, None, None, None, ""),
    ("ASCII only", "X", 0, 0, 0, 0, 0, 0, 0, D(1, 1, 1), None, "0000000001"),
    ("ЩЪЭЮЯ щъэюя Ёё", "ЪЪЪЪЪЪ", 9999, 999999999, 999999999999999, 0.01, 9999999999.999, 9999999.9999,
     -99999999999999.99, D(9999, 12, 31), True, "         7"),
    ("Удалённая", "DEL", 1, 1, 1, 1, 1, 1, 1, D(2000, 1, 1), True, "         1"),
    ("грязная", "", 1, 1, 1, 1, 1, 1, 1, D(2000, 1, 1), True, ""),
    ("почти числа", "", 1, 1, 1, 1, 1, 1, 1, D(2000, 1, 1), True, ""),
    ("даты", "", 1, 1, 1, 1, 1, 1, 1, D(2000, 1, 1), True, ""),
    ("удалённая грязная", "", 1, 1, 1, 1, 1, 1, 1, D(2000, 1, 1), True, ""),
)
DELETED_NAMES = ("Удалённая", "удалённая грязная")
# Field texts written over what dbf wrote, by record name; each comes with whether dbf (and so the typed table)
# reads a value from it.
DIRTY = {
    "грязная": {"QTY": (b"****", False), "COUNT": (b"    1,200", False), "BIG": (b"*" * 15, None),
                "PRICE": (b" 1,200.00", False), "AMOUNT": (b"      .       ", False), "RATE": (b"           ?", False),
                "WIDE": (b"12a".rjust(19), False), "BORN": (b"00000000", False), "OK": (b"?", None)},
    "почти числа": {"QTY": (b" +12", True), "COUNT": (b"      007", True), "PRICE": (b"      .5 ", True),
                    "AMOUNT": (b"12.".ljust(14), True), "RATE": (b"       -.25 ", True), "WIDE": (b"-0.5".rjust(19), True),
                    "BIG": (b"1 2".rjust(15), False), "OK": (b"y", True)},
    "даты": {"BORN": (b"20230230", False), "OK": (b"n", True), "PRICE": (b"   12.5.1", False), "QTY": (b"1-2 ", False)},
    "удалённая грязная": {"BORN": (b"19000229", False), "QTY": (b"****", False), "OK": (b"x", None)},
}
# More dates, each in a record of its own, for the calendar rules: leap years and impossible days.
DATES = ((b"20000229", True), (b"19000229", False), (b"20240229", True), (b"20230229", False), (b"20230431", False),
         (b"20231301", False), (b"20230100", False), (b"00010101", True), (b"00000229", False), (b"2023-1-3", False),
         (b"        ", None))
CODE_PAGES = {"cp866": (0x26, "DOS866"), "cp1251": (0xC9, "WIN1251")}
PYTHON_CODECS = {"DOS866": "cp866", "WIN1251": "cp1251"}
RECODED = {"cp866": ("oem-ansi", "WIN1251"), "cp1251": ("ansi-oem", "DOS866")}


class TSourceFile:
    """A source written by dbf, with dirty texts put in by hand, and what dbf parses from each of its records."""

    def __init__(self, folder, codePage):
        self.codePage = codePage
        plain = os.path.join(folder, f"plain-{codePage}.dbf")
        spec = "; ".join(f"{name} {kind}" for name, kind, _, _ in FIELDS)
        table = fb.dbf.Table(plain, spec, dbf_type="db3", codepage=codePage)
        table.open(fb.dbf.READ_WRITE)
        records = list(CLEAN) + [(f"дата {i}",) + CLEAN[0][1:] for i in range(len(DATES))]
        for record in records:
            table.append(record)
        for index, record in enumerate(records):
            if record[0] in DELETED_NAMES:
                fb.dbf.delete(table[index])
        table.close()

        with open(plain, "rb") as stream:
            data = bytearray(stream.read())
        headerLength, recordLength = struct.unpack_from("<HH", data, 8)
        if data[29] != CODE_PAGES[codePage][0]:
            raise fb.TestFailure(f"dbf wrote language driver {data[29]:#x} for {codePage}")
        offsets = {}
        at = 1
        for index, (name, _, _, _) in enumerate(FIELDS):
            offsets[name] = (at, data[32 + 32 * index + 16])
            at += data[32 + 32 * index + 16]
        self.expectedParse = {}

        def put(recordIndex, field, text):
            start, length = offsets[field]
            if len(text) != length:
                raise ValueError(f"{text!r} does not fill {field}")
            position = headerLength + recordIndex * recordLength + start
            data[position:position + length] = text

        for index, record in enumerate(records):
            for field, (text, parses) in DIRTY.get(record[0], {}).items():
                put(index, field, text)
                self.expectedParse[(record[0], field)] = parses
        for i, (text, parses) in enumerate(DATES):
            put(len(CLEAN) + i, "BORN", text)
            self.expectedParse[(f"дата {i}", "BORN")] = parses
        with open(plain, "wb") as stream:
            stream.write(data)

        self.rows = self.parse(plain, records)
        # The source converted has a type letter no reader knows for one field; dbf could not read it.
        self.path = os.path.join(folder, f"typed-{codePage}.dbf")
        index = [name for name, _, _, _ in FIELDS].index(OTHER_LETTER[0])
        data[32 + 32 * index + 11:32 + 32 * index + 12] = OTHER_LETTER[1]
        with open(self.path, "wb") as stream:
            stream.write(data)

    def parse(self, path, records):
        """Each record's values as dbf parses them, None where dbf finds no value or refuses the text."""
        table = fb.dbf.Table(path, codepage=self.codePage)
        table.open(fb.dbf.READ_ONLY)
        rows = []
        try:
            for index, row in enumerate(table):
                values = {"is_deleted": fb.dbf.is_deleted(row)}
                for name, _, _, _ in FIELDS:
                    try:
                        value = row[name.lower()]
                    except ValueError:
                        value = None
                        parsed = False
                    else:
                        parsed = value is not None
                    expected = self.expectedParse.get((records[index][0], name))
                    if expected is not None and expected != parsed:
                        raise fb.TestFailure(f"dbf {'reads' if parsed else 'refuses'} {name} of "
                                             f"{records[index][0]!r}, the test expects otherwise")
                    values[name] = value.rstrip(" ") if isinstance(value, str) else value
                rows.append(values)
        finally:
            table.close()
        return rows


def declaration(field, dialect, characterSet):
    _, _, dialect3, dialect1 = field
    return (dialect3 if dialect == 3 else dialect1).replace("CS", characterSet)


def selectExpression(name, declared):
    """An expression isql prints as ASCII, from which the value is read back exactly."""
    if declared.startswith(("varchar", "char")):
        return f"CAST({name} AS VARCHAR(254) CHARACTER SET OCTETS) AS {name}"
    if declared == "date":
        return f"EXTRACT(YEAR FROM {name}) * 10000 + EXTRACT(MONTH FROM {name}) * 100 + EXTRACT(DAY FROM {name}) AS {name}"
    if declared == "timestamp":
        # A time of day other than midnight makes the number differ from any date's.
        return (f"EXTRACT(YEAR FROM {name}) * 10000 + EXTRACT(MONTH FROM {name}) * 100 + EXTRACT(DAY FROM {name}) "
                f"+ CASE WHEN EXTRACT(HOUR FROM {name}) = 0 AND EXTRACT(MINUTE FROM {name}) = 0 "
                f"AND EXTRACT(SECOND FROM {name}) = 0 THEN 0 ELSE 100000000 END AS {name}")
    if declared == "boolean":
        return f"CASE WHEN {name} THEN 1 WHEN NOT {name} THEN 0 END AS {name}"
    return name


def sameValue(declared, got, expected, codec):
    if expected is None or got == "<null>":
        return expected is None and got == "<null>"
    if declared.startswith("varchar"):
        return bytes.fromhex(got).decode(codec) == expected
    if declared.startswith("char"):
        return bytes.fromhex(got) == expected
    if declared in ("date", "timestamp"):
        return int(got) == expected.year * 10000 + expected.month * 100 + expected.day
    if declared in ("boolean",) or (declared == "smallint" and isinstance(expected, bool)):
        return int(got) == int(expected)
    if declared == "double precision":
        return abs(float(got) - expected) <= 1e-15 * max(1.0, abs(expected))
    if declared.startswith("numeric"):
        scale = int(declared.rstrip(")").split(",")[1])
        return decimal.Decimal(got) == decimal.Decimal(str(expected)).quantize(decimal.Decimal(1).scaleb(-scale))
    return decimal.Decimal(got) == decimal.Decimal(str(expected))


def checkLoad(cli, firebird, folder, source, dialect, default, mode, options):
    """Converts the source, runs both scripts in a database whose default character set is `default` and
    compares the typed table with dbf's reading."""
    keepDeleted = "--keep-deleted" in options
    table = options[options.index("--typed-table") + 1] if "--typed-table" in options else "et_data"
    characterSet = RECODED[source.codePage][1] if mode != "none" else CODE_PAGES[source.codePage][1]
    stem = os.path.join(folder, f"{source.codePage}-{dialect}-{mode}")
    result = fb.run([cli, "-m", mode, "-d", stem + ".dat", "-s", stem + ".sql", "--typed-script", stem + "-typed.sql",
                     "--dialect", str(dialect)] + options + [source.path])
    countsLine = result.stdout.decode().splitlines()[0]

    fields = list(FIELDS) + ([DELETED] if keepDeleted else [])
    declared = {field[0]: declaration(field, dialect, characterSet) for field in fields}
    column = {name: COLUMN_NAMES.get(name, name).upper() for name in declared}
    columns = ", ".join(selectExpression(column[name], declared[name]) for name in declared)
    body = (f"ALTER DATABASE SET DEFAULT CHARACTER SET {default};\nCOMMIT;\n"
            f"INPUT {fb.sqlString(stem + '.sql')};\nCOMMIT;\nINPUT {fb.sqlString(stem + '-typed.sql')};\n"
            f"SET LIST ON;\nSELECT TRIM(RDB$CHARACTER_SET_NAME) AS DATABASE_DEFAULT FROM RDB$DATABASE;\n"
            f"{fb.typeQuery(table)}SELECT {columns} FROM {table};\n").encode()
    rows = fb.listRows(firebird.run(dialect, body))
    types = [row for row in rows if "FIELD_TYPE" in row]
    values = [row for row in rows if "NAME" in row]

    problems = []
    if [row["DATABASE_DEFAULT"] for row in rows if "DATABASE_DEFAULT" in row] != [default]:
        problems.append(f"the database's default character set is not {default}")
    gotTypes = [(row["COLUMN_NAME"], fb.declaredType(row)) for row in types]
    wantTypes = [(column[name], declared[name]) for name in declared]
    if gotTypes != wantTypes:
        problems.append(f"typed columns {gotTypes}, expected {wantTypes}")
    expectedRows = [row for row in source.rows if keepDeleted or not row["is_deleted"]]
    byName = {}
    for row in values:
        byName[bytes.fromhex(row["NAME"]).decode(PYTHON_CODECS[characterSet])] = row
    if len(values) != len(expectedRows) or len(byName) != len(values):
        problems.append(f"the typed table has {len(values)} rows, {len(expectedRows)} expected")
    for expected in expectedRows:
        got = byName.get(expected["NAME"])
        if got is None:
            problems.append(f"no row {expected['NAME']!r}")
            continue
        for name in declared:
            want = expected[name]
            if name == OTHER_LETTER[0]:
                want = want.encode(source.codePage).ljust(10)
            if not sameValue(declared[name], got[column[name]], want, PYTHON_CODECS.get(characterSet)):
                problems.append(f"row {expected['NAME']!r}, column {column[name]}: Firebird has {got[column[name]]}, "
                                f"dbf reads {want!r}")
    kinds = {}
    for name in declared:
        kind = declared[name].split("(")[0]
        kinds[kind] = kinds.get(kind, 0) + 1
    counted = dict(reversed(item.split(" ", 1)) for item in countsLine.split(": ", 2)[2].split(", "))
    if {kind: int(count) for kind, count in counted.items()} != kinds:
        problems.append(f"the counts line {countsLine!r} does not match the types {kinds}")
    print(f"{source.codePage}, dialect {dialect}, database default {default}, mode {mode}, "
          f"{' '.join(options) or 'default options'}: "
          f"{len(values)} rows of {len(declared)} columns compared; {countsLine.split(': ', 1)[1]}")
    return [f"{source.codePage}, dialect {dialect}, {default}, mode {mode}: {problem}" for problem in problems]


def checkCase(cli, firebird, folder, codePage):
    # dialect, the database's default character set, recoding, typed-script options
    loads = (
        (3, "NONE", "none", []),
        (1, "UTF8", "none", ["--keep-deleted"]),
        (3, "UTF8", RECODED[codePage][0], ["--keep-deleted", "--typed-table", "typed_rows"]),
        (1, "WIN1251", RECODED[codePage][0], []),
    )
    source = TSourceFile(folder, codePage)
    problems = []
    for dialect, default, mode, options in loads:
        try:
            problems += checkLoad(cli, firebird, folder, source, dialect, default, mode, options)
        except fb.TestFailure as failure:
            problems.append(f"dialect {dialect}, {default}, mode {mode}: {failure}")
    return problems


if __name__ == "__main__":
    sys.exit(fb.main(__doc__, sorted(CODE_PAGES), checkCase, tools=()))
