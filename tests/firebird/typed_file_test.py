#!/usr/bin/python3
"""Checks the typed external file, in which the program decodes the typed values itself and lays them out as
Firebird 3 reads an external table, NULLs in flag columns of their own. typed_file_tool writes the file from the data
file dbf2ext-cli wrote, with the SQL that declares it (columns V1, V2 ... for the values of the typed columns 1, 2 ...,
N1, N2 ... for their NULL flags) and fills a typed table from it.

- layout_dialect3, layout_dialect1: Firebird writes the same external table itself, from literals this test computes
  from the values python3-dbf was given (NULL where it wrote a blank), and the two files must be equal byte for byte:
  every storage Firebird has for the typed columns (smallint, integer, bigint, numeric in 16, 32 and 64 bits, double
  precision, date, timestamp, boolean, varchar, char), its alignment and padding.
- values_dialect3, values_dialect1: for dBASE III tables with dirty values (python3-dbf, texts put in by hand, under
  mode none and recoded) and one of ogr2ogr, the typed script fills et_data through isql and the typed file fills a
  second table of the same definition; Firebird compares them value for value (text by its bytes too), then writes
  et_data's rows into an external table of the typed file's layout, which must equal the program's file byte for
  byte. A table written byte by byte adds numbers that round, in exponent form, too long or too large for their
  columns, and text with NULs. The NULLs the program counts per column must be the NULLs of et_data.
- vfp_dialect3, vfp_dialect1: the same for Visual FoxPro tables (python3-dbf's and one written byte by byte): binary
  integers, currency, doubles with NaNs and infinities, date-times of garbage, V and Q fields by their length bits,
  _NullFlags, under --charset auto, none and ascii.

Some sources load into a database whose default character set is UTF8, the others into one of NONE.

Exit status 77 means Firebird is not installed (ctest skips).
"""

import argparse
import datetime
import decimal
import os
import re
import shutil
import struct
import sys
import tempfile

import firebird_harness as fb
import typed_test
import xbase_typed_test

D = datetime.date
Dec = decimal.Decimal
ZERO_DAY = "1858-11-17"

# name and python3-dbf's spec of each field, in an order that leaves padding before most values when they follow it;
# RAW's type letter becomes X once written, which the typed table keeps as char(3).
LAYOUT_FIELDS = (
    ("NAME", "C(9)"), ("OK", "L"), ("SMALL", "N(3,0)"), ("BORN", "D"), ("RAW", "C(3)"), ("MID", "N(7,0)"),
    ("P4", "N(4,2)"), ("BIG", "N(15,0)"), ("P8", "N(8,2)"), ("WIDE", "N(19,0)"), ("TAIL", "C(5)"), ("P15", "N(15,2)"),
)
LAYOUT_ROWS = (
    ("Иван", True, 12, D(1980, 1, 31), "ab", -123456, Dec("1.25"), 123456789012345, Dec("-1234.56"),
     123456789012345, "x", Dec("-12345678901.23")),
    ("", False, -99, D(1, 1, 1), "   ", 0, Dec("0.5"), -1, Dec("0.01"), -1, "", Dec("0")),
    (None, None, None, None, "wxy", None, None, None, None, None, None, None),
    ("ЁжЪ 1234", True, 999, D(9999, 12, 31), "0", 9999999, Dec("9.99"), 999999999999999, Dec("99999.99"),
     999999999999999, "12345", Dec("999999999999.99")),
)


def parseArguments():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--cli", required=True)
    parser.add_argument("--tool", required=True)
    parser.add_argument("case")
    return parser.parse_args()


def convert(cli, source, stem, options):
    """The data file, table script and typed script of the source, with the console's options."""
    fb.run([cli, "-q", "-d", stem + ".dat", "-s", stem + ".sql", "--typed-script", stem + "-typed.sql"] + options
           + [source])
    with open(stem + "-typed.sql", encoding="utf-8", errors="surrogateescape", newline="") as stream:
        return stream.read()


class TTypedFile:
    """What typed_file_tool wrote: the file, its SQL, the typed columns in order and the NULLs counted per column."""

    def __init__(self, tool, source, stem, options, typedTable):
        self.path = stem + ".tdat"
        result = fb.run([tool] + options + ["--typed-table", typedTable, "--external-table", "et_typed", source,
                                            stem + ".dat", self.path, stem + "-fast.sql"])
        with open(stem + "-fast.sql", encoding="utf-8", errors="surrogateescape", newline="") as stream:
            self.sql = stream.read()
        create = self.sql[:self.sql.index(");\r\n")]
        # (name, declaration) of each column of the external table, in record order
        self.columns = [tuple(line.strip().rstrip(",").split(" ", 1)) for line in create.split("\r\n")[1:]]
        self.nulls = {}
        self.rows = None
        for line in result.stdout.decode().splitlines():
            words = line.split(" ")
            if words[0] == "rows":
                self.rows = int(words[1])
            else:
                self.nulls[words[0]] = self.nulls.get(words[0], 0) + int(words[-1])

    def valueColumns(self):
        """Each V column as (typed column number from 1, declaration)."""
        return [(int(name[1:]), declaration) for name, declaration in self.columns if name.startswith("V")]

    def flagColumns(self):
        return [int(name[1:]) for name, _ in self.columns if name.startswith("N")]

    def externalTable(self, name, path):
        """The same external table under another name, over another file."""
        create = self.sql[:self.sql.index(");\r\n") + 2]
        return re.sub(r"^Create table et_typed external file '(?:[^']|'')*'",
                      f"Create table {name} external file {fb.sqlString(path)}", create)


def writeLayoutSource(folder):
    path = os.path.join(folder, "layout.dbf")
    table = fb.dbf.Table(path, "; ".join(f"{name} {spec}" for name, spec in LAYOUT_FIELDS), dbf_type="db3",
                         codepage="cp1251")
    table.open(fb.dbf.READ_WRITE)
    for row in LAYOUT_ROWS:
        table.append(row)
    table.close()
    with open(path, "rb") as stream:
        data = bytearray(stream.read())
    data[32 + 32 * [name for name, _ in LAYOUT_FIELDS].index("RAW") + 11] = ord("X")
    with open(path, "wb") as stream:
        stream.write(data)
    return path


def layoutLiteral(field, value, dialect):
    """The SQL literal of a source value as its typed column holds it, None for NULL."""
    name, spec = field
    if spec.startswith("C") and value is None:
        return "''"
    if value is None:
        return None
    if spec.startswith("C") and name == "RAW":
        return "x'" + value.encode("cp1251").ljust(3).hex() + "'"
    if spec.startswith("C"):
        return "x'" + value.encode("cp1251").hex() + "'" if value else "''"
    if spec == "D":
        return f"{'timestamp' if dialect == 1 else 'date'} '{value.isoformat()}'"
    if spec == "L":
        return ("1" if value else "0") if dialect == 1 else ("true" if value else "false")
    if name == "WIDE" or (dialect == 1 and name in ("BIG", "P15")):
        return f"{value}e0"
    return str(value)


def zeroOf(declaration, dialect):
    """What the typed file holds where a value is NULL: zero bytes, as a literal of the type."""
    if declaration.startswith("varchar"):
        return "''"
    if declaration.startswith("char"):
        return f"lpad('', {re.match(r'char[(]([0-9]+)[)]', declaration).group(1)}, ascii_char(0))"
    if declaration == "date":
        return f"date '{ZERO_DAY}'"
    if declaration == "timestamp":
        return f"timestamp '{ZERO_DAY} 00:00:00'"
    if declaration == "boolean":
        return "false"
    return "0"


def checkLayout(cli, tool, firebird, folder, dialect):
    """Firebird's own file of the layout's literals against the program's file of the source, with the values packed
    by alignment and in the fields' order, which leaves padding before bigint, double precision, timestamp, integer,
    smallint and varchar values."""
    source = writeLayoutSource(folder)
    problems = []
    for order in ("packed", "typed"):
        problems += checkOrder(cli, tool, firebird, folder, source, dialect, order)
    return problems


def checkOrder(cli, tool, firebird, folder, source, dialect, order):
    stem = os.path.join(folder, f"layout-{dialect}-{order}")
    convert(cli, source, stem, ["--dialect", str(dialect)])
    typed = TTypedFile(tool, source, stem, ["--dialect", str(dialect)] + (["--typed-order"] if order == "typed"
                                                                           else []), "et_data")
    written = stem + "-firebird.dat"
    inserts = b""
    for row in LAYOUT_ROWS:
        literals = [layoutLiteral(field, value, dialect) for field, value in zip(LAYOUT_FIELDS, row)]
        values = []
        for name, declaration in typed.columns:
            number = int(name[1:])
            literal = literals[number - 1]
            if name.startswith("N"):
                values.append("true" if literal is None else "false")
            else:
                values.append(zeroOf(declaration, dialect) if literal is None else literal)
        inserts += f"INSERT INTO et_check VALUES ({', '.join(values)});\n".encode()
    body = typed.externalTable("et_check", written).encode() + b"\n" + inserts + b"COMMIT;\n"
    firebird.run(dialect, body)
    problems = []
    if len(typed.columns) != len(LAYOUT_FIELDS) + len(typed.flagColumns()):
        problems.append(f"dialect {dialect}: the typed file has the columns {typed.columns}")
    problems += compareFiles(f"dialect {dialect}, {order} order", written, typed.path)
    return problems


def compareFiles(what, firebirdPath, programPath):
    with open(firebirdPath, "rb") as stream:
        expected = stream.read()
    with open(programPath, "rb") as stream:
        got = stream.read()
    if got == expected:
        return [] if got else [f"{what}: both files are empty"]
    at = next((i for i, (a, b) in enumerate(zip(got, expected)) if a != b), min(len(got), len(expected)))
    return [f"{what}: the program's typed file ({len(got)} bytes) differs from Firebird's ({len(expected)} bytes) "
            f"from byte {at}: {got[at:at + 24].hex(' ')} against {expected[at:at + 24].hex(' ')}"]


def typedCreate(typedScript, name):
    """The typed script's CREATE TABLE, for a table of another name."""
    create = typedScript[:typedScript.index(";\r\n") + 1]
    return re.sub(r"^Create table \S+ \(", f"Create table {name} (", create)


def typedColumnNames(typedScript):
    create = typedScript[:typedScript.index(";\r\n")]
    return [line.strip().split(" ", 1)[0] for line in create.split("\r\n")[1:]]


def checkValues(cli, tool, firebird, folder, what, source, options, dialect, default="NONE"):
    """Loads the source through the typed script and through the typed file into a database of the default
    character set, and returns every difference."""
    stem = os.path.join(folder, re.sub(r"[^A-Za-z0-9]+", "-", what))
    options = options + ["--dialect", str(dialect)]
    typedScript = convert(cli, source, stem, options)
    typed = TTypedFile(tool, source, stem, options, "fast")
    names = typedColumnNames(typedScript)
    checked = [names[number - 1] for number, _ in sorted(typed.valueColumns())]
    declarations = dict(typed.valueColumns())
    written = stem + "-firebird.dat"
    differences = []
    # Aliases by position: a delimited column name cannot be part of one.
    for i, name in enumerate(checked):
        differ = f"x.{name} is distinct from y.{name}"
        if re.match(r"(var)?char", declarations[names.index(name) + 1]):
            differ += f" or octet_length(x.{name}) is distinct from octet_length(y.{name})"
        differences.append(f"SUM(CASE WHEN x.RN IS NULL OR y.RN IS NULL OR {differ} THEN 1 ELSE 0 END) AS D_{i}")
    nullCounts = [f"COUNT(*) - COUNT({name}) AS NULLS_{i}" for i, name in enumerate(checked)]
    copied = []
    for name, declaration in typed.columns:
        column = names[int(name[1:]) - 1]
        copied.append(f"CASE WHEN {column} IS NULL THEN TRUE ELSE FALSE END" if name.startswith("N")
                      else f"COALESCE({column}, {zeroOf(declaration, dialect)})")
    numbered = "SELECT ROW_NUMBER() OVER (ORDER BY RDB$DB_KEY) AS RN, t.* FROM {} t"
    body = (f"ALTER DATABASE SET DEFAULT CHARACTER SET {default};\nCOMMIT;\n"
            f"INPUT {fb.sqlString(stem + '.sql')};\nCOMMIT;\nINPUT {fb.sqlString(stem + '-typed.sql')};\nCOMMIT;\n"
            f"{typedCreate(typedScript, 'fast')}\nCOMMIT;\nINPUT {fb.sqlString(stem + '-fast.sql')};\nCOMMIT;\n"
            f"{typed.externalTable('et_check', written)}\nCOMMIT;\n"
            f"INSERT INTO et_check SELECT {', '.join(copied)} FROM et_data;\nCOMMIT;\nSET LIST ON;\n"
            f"SELECT 1 AS CHECKS_BEGIN FROM RDB$DATABASE;\n"
            f"SELECT COUNT(*) AS ROWS_ FROM et_data;\n"
            f"SELECT {', '.join(differences)} FROM ({numbered.format('et_data')}) x "
            f"FULL JOIN ({numbered.format('fast')}) y ON x.RN = y.RN;\n"
            f"SELECT {', '.join(nullCounts)} FROM et_data;\n")
    output = firebird.run(dialect, body.encode("utf-8", errors="surrogateescape"))
    # The typed script may print counts of its own before the checks.
    results = dict(fb.listPairs(output[output.index("CHECKS_BEGIN"):], kind=what))
    problems = []
    if int(results["ROWS_"]) != typed.rows or typed.rows == 0:
        problems.append(f"{what}: et_data holds {results['ROWS_']} rows, the typed file {typed.rows}")
    for i, name in enumerate(checked):
        differing = int(results[f"D_{i}"])
        nulls = int(results[f"NULLS_{i}"])
        if differing != 0:
            problems.append(f"{what}: {differing} values of {name} differ from the typed script's")
        if nulls != typed.nulls.get(name, 0):
            problems.append(f"{what}: {name} holds {nulls} NULLs, the program counted "
                            f"{typed.nulls.get(name, 0)}")
    problems += compareFiles(what, written, typed.path)
    return problems, typed


def ogrSource(folder):
    """ogr2ogr's dBASE III table of a CSV: integers, reals of 24 digits (double precision), dates and text."""
    csvPath = os.path.join(folder, "ogr.csv")
    with open(csvPath, "w", encoding="utf-8", newline="") as stream:
        stream.write("NAME,QTY,RATE,PRICE,BORN\n")
        stream.write("Иван,12,1.5,12.25,1980-01-31\n")
        stream.write("Ann,-7,0.1,-0.01,2024-02-29\n")
        stream.write(",,,,\n")
        stream.write("big,999999999,123456789.123456789,99999999.99,0001-01-01\n")
        stream.write("small,-999999999,-0.000000000000001,0.005,9999-12-31\n")
        stream.write("third,0,0.3333333333333333,1.999,2000-02-29\n")
    with open(os.path.join(folder, "ogr.csvt"), "w", encoding="ascii") as stream:
        stream.write('"String(24)","Integer(10)","Real(24.15)","Real(11.2)","Date"\n')
    path = os.path.join(folder, "ogr.dbf")
    fb.run(["ogr2ogr", "-f", "ESRI Shapefile", "-lco", "ENCODING=CP1251", path, csvPath])
    return path


# name, type, width, decimals of the fields of a table written byte by byte, and its records' texts, each right-aligned
# in its field: numbers that round, in exponent form, too long or too large for their columns, text with NULs,
# logicals and dates with spaces, doubles that strtod would make otherwise.
HAND_FIELDS = (("NAME", "C", 8, 0), ("INT", "N", 6, 0), ("DEC", "N", 8, 2), ("SMALLD", "N", 5, 3),
               ("WIDE", "N", 25, 5), ("HUGE", "N", 60, 0), ("BORN", "D", 8, 0), ("OK", "L", 1, 0),
               ("BIGI", "N", 18, 0))
HAND_ROWS = (
    (b"AB\0\0\0\0  ", b"12.5", b"12.345", b"-.5", b"1234567890123456789012345", b"1" * 52, b"20200101", b"T",
     b"999999999999999999"),
    (b"\0" * 8, b"-12.5", b"-0.005", b"9.999", b"0.1", b"1" * 53, b" 2020011", b"t", b"1.5e17"),
    (b"A\0B     ", b"2.4999", b"5e-3", b"1e0", b"-.5", b"1e99", b"2020 101", b"?", b"9.9e17"),
    (b"   lead ", b"1.5e0", b"1.39E+02", b"5e-4", b"1.010474e+001", b"-0.0", b"00000000", b"x", b"1e18"),
    (b"\xff\xfe  \0 ", b"1e100", b"999999.9", b"100.", b"1e-99", b"1234567890" * 5 + b".5", b"29990229", b"F",
     b"-99999999999999999"),
    (b"x", b"+.5", b" 0001.5 ", b"0000", b"12345678901234567890.5e3", b" ", b"20000229", b"n", b"0.5e1"),
    (b"", b"", b"", b"", b"", b"", b"", b"", b""),
    (b"  ", b"1 2", b"1,200.00", b"-0.5", b"1.5E+30", b"9" * 52, b"2024-1-3", b"Y", b"-.5"),
    (b"e", b"-0", b"-.", b"+", b"1.E5", b"0.1e-1", b"19000229", b"y", b"00000000000000001."),
    # Texts whose double precision by Firebird's conversion is not the nearest one.
    (b"f", b"7", b"1", b"1", b"31818085921323796.59", b"36.94e-21", b"20000101", b"T", b"1"),
    (b"g", b"8", b"2", b"2", b"3295357267937.8071e11", b"372153.7431e-36", b"20000101", b"F", b"2"),
    # In 1251 the euro sign, no character, a degree and a numero sign; in 866 two letters and two box drawings.
    (b"\x88\x98\xb0\xb9", b"9", b"3", b"3", b"3", b"3", b"20000101", b"T", b"3"),
)


def handSource(folder, languageDriver=0xC9, name="handmade-numbers"):
    recordLength = 1 + sum(width for _, _, width, _ in HAND_FIELDS)
    headerLength = 32 + 32 * len(HAND_FIELDS) + 1
    header = struct.pack("<BBBBIHH", 3, 126, 1, 1, len(HAND_ROWS), headerLength, recordLength) + bytes(17) \
        + bytes([languageDriver]) + bytes(2)
    descriptors = b"".join(field.encode().ljust(11, b"\0") + kind.encode() + bytes(4) + bytes([width, decimals])
                           + bytes(14) for field, kind, width, decimals in HAND_FIELDS)
    records = b"".join(b" " + b"".join(text.rjust(width) if kind == "N" else text.ljust(width)
                                       for (_, kind, width, _), text in zip(HAND_FIELDS, row)) for row in HAND_ROWS)
    for row in HAND_ROWS:
        for (field, _, width, _), text in zip(HAND_FIELDS, row):
            if len(text) > width:
                raise ValueError(f"{text!r} does not fit {field}")
    path = os.path.join(folder, name + ".dbf")
    with open(path, "wb") as stream:
        stream.write(header + descriptors + b"\x0d" + records + b"\x1a")
    return path


LONG_TEXT = 32766
LONG_ROWS = (b"first" + b" " * 10 + b"\xc0\xc1", b"", b"x\0\0 \0", b"\0" * 8, b"y" * LONG_TEXT, b"  lead")


def longTextSource(folder):
    """A Clipper table whose C field is longer than Firebird's longest varchar (its length's high byte in the
    decimal-count byte): the typed table makes it a text BLOB."""
    recordLength = 1 + 4 + LONG_TEXT
    header = struct.pack("<BBBBIHH", 3, 126, 1, 1, len(LONG_ROWS), 32 + 64 + 1, recordLength) + bytes(17) \
        + bytes([0xC9]) + bytes(2)
    descriptors = (b"ID".ljust(11, b"\0") + b"N" + bytes(4) + bytes([4, 0]) + bytes(14)
                   + b"TEXT".ljust(11, b"\0") + b"C" + bytes(4) + struct.pack("<H", LONG_TEXT) + bytes(14))
    records = b"".join(b" " + str(number).rjust(4).encode() + text.ljust(LONG_TEXT)
                       for number, text in enumerate(LONG_ROWS))
    path = os.path.join(folder, "long-text.dbf")
    with open(path, "wb") as stream:
        stream.write(header + descriptors + b"\x0d" + records + b"\x1a")
    return path


def valueSources(folder):
    """(name, path, console options) of the dBASE III sources."""
    sources = []
    for codePage in ("cp866", "cp1251"):
        source = typed_test.TSourceFile(folder, codePage)
        sources.append((f"dbf-{codePage}", source.path, []))
        sources.append((f"dbf-{codePage}-recoded-kept", source.path,
                        ["-m", typed_test.RECODED[codePage][0], "--keep-deleted"]))
    sources.append(("dbf-cp1251-omit", sources[-1][1], ["--charset", "omit"]))
    # Text transliterated into another set by the typed table: values without their characters there are NULL.
    sources.append(("dbf-cp1251-in-dos866", sources[-1][1], ["--typed-charset", "DOS866"]))
    sources.append(("dbf-cp1251-in-utf8-utf8", sources[-1][1], ["--typed-charset", "UTF8"]))
    sources.append(("dbf-cp866-in-win1251", sources[0][1], ["--typed-charset", "WIN1251"]))
    # In a database whose default character set is UTF8 the text columns still declare their own.
    sources.append(("dbf-cp1251-utf8", sources[-1][1], []))
    sources.append(("ogr", ogrSource(folder), []))
    sources.append(("handmade", handSource(folder), []))
    sources.append(("handmade-ascii", handSource(folder), ["--charset", "ascii"]))
    sources.append(("handmade-utf8", handSource(folder), []))
    sources.append(("handmade-none-in-utf8", handSource(folder), ["--charset", "none", "--typed-charset", "UTF8"]))
    sources.append(("handmade-in-dos866", handSource(folder), ["--typed-charset", "DOS866"]))
    sources.append(("handmade-cp866-in-win1251", handSource(folder, 0x26, "handmade-cp866"),
                    ["--typed-charset", "WIN1251"]))
    sources.append(("long-text", longTextSource(folder), []))
    return sources


def vfpSources(folder):
    sources = []
    for codec in ("cp1251", "cp866"):
        source = xbase_typed_test.vfpSource(folder, codec)
        sources.append((f"vfp-{codec}", source.path, []))
        sources.append((f"vfp-{codec}-none-kept", source.path, ["--charset", "none", "--keep-deleted"]))
    hand = xbase_typed_test.handSource(folder)
    for charset in ("auto", "none", "ascii"):
        sources.append((f"handmade-{charset}", hand.path, ["--charset", charset]))
    sources.append(("handmade-utf8", hand.path, []))
    sources.append(("handmade-none-in-utf8", hand.path, ["--charset", "none", "--typed-charset", "UTF8"]))
    sources.append(("handmade-in-win1251", hand.path, ["--typed-charset", "WIN1251"]))
    return sources


def checkCase(cli, tool, firebird, folder, case):
    kind, dialect = case.rsplit("_dialect", 1)
    dialect = int(dialect)
    if kind == "layout":
        return checkLayout(cli, tool, firebird, folder, dialect)
    problems = []
    sources = valueSources(folder) if kind == "values" else vfpSources(folder)
    nulls = 0
    if kind == "values" and dialect == 3:
        sources.append(("dbf-cp866-quoted", sources[0][1], ["--names", "quote"]))
    for name, path, options in sources:
        default = "UTF8" if name.endswith("-utf8") else "NONE"
        found, typed = checkValues(cli, tool, firebird, folder, f"{name}, dialect {dialect}", path, options, dialect,
                                   default)
        problems += found
        nulls += sum(typed.nulls.values())
    # The sources are dirty on purpose: a run that made no NULL would compare nothing of the rules.
    if nulls == 0:
        problems.append("no source gave a NULL")
    return problems


def main():
    arguments = parseArguments()
    home = fb.firebirdHome()
    if home is None:
        print("SKIPPED: Firebird 3 is not installed (isql-fb and /usr/lib/<arch>/firebird/3.0 are needed)")
        return fb.SKIPPED
    missing = [tool for tool in ("ogr2ogr",) if not shutil.which(tool)]
    if fb.dbf is None or xbase_typed_test.dbfread is None:
        missing.append("the dbf and dbfread modules")
    if missing:
        print(f"FAILED: missing {', '.join(missing)}; scripts/install-deps.sh installs them")
        return 1
    with tempfile.TemporaryDirectory(prefix="dbf2ext-typed-file-") as folder:
        try:
            problems = checkCase(arguments.cli, arguments.tool, fb.TFirebird(home, folder), folder, arguments.case)
        except fb.TestFailure as failure:
            problems = [str(failure)]
    for problem in problems[:fb.MAX_PROBLEMS_SHOWN]:
        print(f"FAILED: {arguments.case}: {problem}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
