#!/usr/bin/python3
"""Loads folders of xBase tables with `dbf2ext-cli --load` into an embedded Firebird 3 database the program creates
itself (no server, no configuration), and compares every value of every typed table with what dbfread reads (NULLs
of Visual FoxPro's null flags as python3-dbf reads them) and with what the table script and the typed script give
when isql runs them in a database of the same kind.

- mixed_dialect3, mixed_dialect1: dBASE III with .dbt (python3-dbf, 866, a deleted record), FoxPro 2 with .fpt
  (python3-dbf, 1251), Visual FoxPro with nulls (python3-dbf, 1251) and a dBASE III table of ogr2ogr (1251), loaded
  in one command; two sources share a stem and must get two tables.
- rerun: --info --load names the table and its columns and makes no database; a second run over a loaded table
  under each --if-exists: fail leaves it alone (status 1, the message names
  the option), replace gives the same rows once, append twice.
- failing_value: a batch whose middle table's insert fails (appended to a table whose column is too narrow): that
  table is rolled back to its one row, the others load, the status is 2; a run that creates the database and loads
  nothing (a refused source) leaves no database.
- signals: SIGINT and SIGTERM during the insert of a large table: status 130 and 143, no table, and neither a
  staging table nor a data file is left, in a new table and in an append; after SIGKILL the next run removes the
  staging table, the table being made and the run's folder.

- progress: on a terminal, the insert's own bar moves while the insert runs; with --jobs 2, the batch's bar does.
- not_utf8: a table without a code page whose text is not all UTF-8, into a UTF8 database: those values are NULL
  and counted, the others arrive.
- null_reasons: a table written byte by byte with a dirty value of each kind, blanks and a deleted record: the summary
  counts the values made NULL per column and reason (with and without --keep-deleted) and the table holds them.
- two_at_once: a second program loads into the database while the first inserts; both tables load whole and the
  second leaves the first's staging alone.
- full_disk: the database on a small file system (tmpfs) and a table too large for it, then the run's folder
  (TMPDIR) on one too small for the data file and for the typed file: status 2, the console names the table and
  the file, the table before and the table after load whole, the large one is not there, and neither staging nor
  the run's folder is left; a new database on one with no room for it leaves no unfinished file. Skipped, with the
  reason, where tmpfs cannot be mounted.

- jobs: a large table and the mixed folder loaded with --jobs 4 and with --jobs 1 give the same rows, value for
  value, and dbfread's; the summary lists the tables in the sources' order.
- jobs_signal: SIGINT while three tables load at once: status 130, every one rolled back, no staging left.
- jobs_usage: --jobs 0 (and other values out of range, or --jobs without --load) is a usage error.

- memos_dialect3, memos_dialect1: tables with memos of each kind (dBASE III and dBASE IV .dbt, FoxPro 2 .fpt with
  pictures and a 4-byte pointer, Visual FoxPro .fpt with nullable text and picture memos, a null bit set by hand,
  deleted records with and without --keep-deleted; memo_test.py's sources) loaded with --load into databases of
  default character set NONE, WIN1251 and UTF8: the summary says each went through the typed file, every value and
  every memo's bytes are dbfread's (the dBASE IV texts as written), text in the character set each column declares,
  and the summary's memos and bytes are what dbfread reads: the memos of the rows loaded that are not NULL, empty
  ones included, and their bytes as the memo file holds them; the total line sums them.
- memos_wide_record: a dBASE IV table with memos whose decoded record Firebird would not take as an external table
  (a C(32767) field, which the typed table keeps as a BLOB, a C(32700) field and twenty numbers with their NULL
  flags, in a database of default character set NONE): it loads through the typed script, its values and memos as
  written here byte by byte, and the summary counts its memos.

After every run no staging table (DBF2EXT$...) is in the database and the run's folder is gone from TMPDIR.
Exit status 77 means Firebird is not installed (ctest skips).
"""

import datetime
import decimal
import glob
import os
import pty
import re
import signal
import struct
import subprocess
import sys
import time

import firebird_harness as fb
import memo_test

try:
    import dbfread
except ImportError:
    dbfread = None

N = None  # a NULL in the rows below
CYRILLIC = ["Иван Петров", "Ёжик", "Щука", "ЪЫЬЭЮЯ эюя"]


def dbfTable(path, kind, codePage, spec, rows, deleted=()):
    table = fb.dbf.Table(path, spec, dbf_type=kind, codepage=codePage)
    table.open(fb.dbf.READ_WRITE)
    for row in rows:
        table.append(tuple(fb.dbf.Null if value is N else value for value in row))
    for index in deleted:
        fb.dbf.delete(table[index])
    table.close()
    return path


def gdalTable(folder, name):
    """ogr2ogr turns a CSV into a dBASE III table in code page 1251."""
    csvPath = os.path.join(folder, name + ".csv")
    with open(csvPath, "w", encoding="utf-8", newline="") as stream:
        stream.write("NAME,QTY,PRICE,BORN\n")
        for i, text in enumerate(CYRILLIC + ["plain"]):
            stream.write(f'"{text}",{i * 7 - 3},{i * 1.25:.2f},2020-0{i + 1}-1{i}\n')
        stream.write('"",,,\n')
    with open(os.path.join(folder, name + ".csvt"), "w", encoding="ascii") as stream:
        stream.write('"String(16)","Integer(5)","Real(8.2)","Date"\n')
    path = os.path.join(folder, name + ".dbf")
    fb.run(["ogr2ogr", "-f", "ESRI Shapefile", "-lco", "ENCODING=CP1251", path, csvPath])
    for extra in (".csv", ".csvt", ".shp", ".shx", ".prj", ".cpg"):
        if os.path.exists(os.path.join(folder, name + extra)):
            os.remove(os.path.join(folder, name + extra))
    return path


def mixedFolder(folder):
    """The sources of a migration: each path with its code page."""
    os.mkdir(folder)
    day = datetime.date
    dbase3 = dbfTable(os.path.join(folder, "people.dbf"), "db3", "cp866",
                      "NAME C(12); QTY N(5,0); PRICE N(8,2); BORN D; OK L; NOTE M",
                      [(CYRILLIC[0], 12, 3.5, day(1980, 1, 31), True, "первая заметка"),
                       ("Ann", -7, 1200, day(2024, 2, 29), False, "two\r\nlines"),
                       ("Deleted", 1, 1, N, N, "gone"),
                       (CYRILLIC[1], 0, 0.01, N, N, "")], deleted=(2,))
    foxPro = dbfTable(os.path.join(folder, "stock.dbf"), "fp", "cp1251", "ITEM C(10); NOTE M; QTY N(6,2); SEEN D",
                      [(CYRILLIC[i][:10], "заметка " * (i * 40), i * 1.5, day(2000 + i, 12, 31)) for i in range(4)])
    visualFoxPro = dbfTable(os.path.join(folder, "orders.dbf"), "vfp", "cp1251",
                            "CODE C(8) null; AMOUNT N(7,2) null; UNITS I; NOTE M null; DONE L null",
                            [("A-1", 10.5, 3, "ok", True), (N, N, -5, N, N), ("Щ", 0, 2147483646, "щука", False)])
    # A second source with the stem "people" needs another table name.
    os.mkdir(os.path.join(folder, "more"))
    again = dbfTable(os.path.join(folder, "more", "People.2024.dbf"), "db3", "cp866", "NAME C(5)", [("x",), ("y",)])
    gdal = gdalTable(folder, "towns")
    return [(dbase3, "cp866"), (foxPro, "cp1251"), (visualFoxPro, "cp1251"), (again, "cp866"), (gdal, "cp1251")]


class TCliRun:
    """dbf2ext-cli run with its own TMPDIR, so that the run's folder can be looked for afterwards, and its own lock
    folder (FIREBIRD_LOCK), shared by the test's programs alone: the machine's /tmp/firebird is every embedded
    Firebird program's, and one of them killed at the wrong moment can leave it holding every later attachment."""

    def __init__(self, cli, folder):
        self.cli = cli
        self.temporary = os.path.join(folder, "run-tmp")
        os.makedirs(self.temporary, exist_ok=True)
        self.lock = os.path.join(folder, "cli-lock")
        os.makedirs(self.lock, exist_ok=True)

    def environment(self):
        environment = {key: value for key, value in os.environ.items() if not key.startswith("FIREBIRD")}
        environment["TMPDIR"] = self.temporary
        environment["FIREBIRD_LOCK"] = self.lock
        return environment

    def start(self, arguments):
        return subprocess.Popen([self.cli, *arguments], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                stdin=subprocess.DEVNULL, env=self.environment())

    def run(self, arguments):
        process = self.start(arguments)
        try:
            out, err = process.communicate(timeout=100)
        except subprocess.TimeoutExpired:
            # Not left running: it would hold what the test removes.
            process.kill()
            out, err = process.communicate()
            raise fb.TestFailure(f"dbf2ext-cli {' '.join(arguments)} had not ended after 100 s: "
                                 f"{err.decode(errors='replace')[-500:]}")
        return process.returncode, out.decode("utf-8", errors="replace"), err.decode("utf-8", errors="replace")

    def leftovers(self):
        return os.listdir(self.temporary)


def columnsOf(firebird, database, table):
    """(name, Firebird's type number, scale, length in bytes) of each column of the table, in order."""
    query = (f"CONNECT {fb.sqlString(database)} USER 'SYSDBA';\nSET LIST ON;\n"
             "SELECT trim(rf.rdb$field_name) AS N, f.rdb$field_type AS T, f.rdb$field_scale AS S, "
             "f.rdb$field_length AS L FROM rdb$relation_fields rf JOIN rdb$fields f ON f.rdb$field_name = "
             f"rf.rdb$field_source WHERE rf.rdb$relation_name = {fb.sqlString(table.upper())} "
             "ORDER BY rf.rdb$field_position;\n")
    pairs = fb.listPairs(firebird.isql(f"columns-{table}", query.encode()).decode("ascii"))
    values = [value for _, value in pairs]
    return [(values[i], int(values[i + 1]), int(values[i + 2]), int(values[i + 3])) for i in range(0, len(values), 4)]


BLOB, CHAR, VARCHAR = 261, 14, 37


def dumpExpression(column, alias):
    name, kind, _, length = column
    if kind == BLOB:
        # Memos of these tables stay far below the longest varchar.
        return f"cast(substring({name} from 1 for 30000) as varchar(30000) character set octets) AS {alias}"
    if kind in (CHAR, VARCHAR):
        return f"cast({name} as varchar({length}) character set octets) AS {alias}"
    return f"cast({name} as varchar(64)) AS {alias}"


def dumpTable(firebird, database, table, withBlobs=True):
    """Every row of the table in file order, each a dict of column name to isql's text of the value: text and memos
    as their bytes in hexadecimal, "<null>" for NULL; without the BLOB columns unless `withBlobs`."""
    columns = [column for column in columnsOf(firebird, database, table) if withBlobs or column[1] != BLOB]
    if not columns:
        raise fb.TestFailure(f"{database}: no table {table}")
    select = ", ".join(dumpExpression(column, f"C{i}") for i, column in enumerate(columns))
    query = (f"CONNECT {fb.sqlString(database)} USER 'SYSDBA';\nSET LIST ON;\n"
             f"SELECT 'row' AS ROWSTART, {select} FROM {table};\n")
    rows = []
    for line in firebird.isql(f"dump-{table}", query.encode()).decode("ascii").splitlines():
        if not line.strip():
            continue
        key, _, value = line.partition(" ")
        if key == "ROWSTART":
            rows.append({})
        else:
            rows[-1][columns[int(key[1:])][0]] = value.strip()
    return rows


def stagingTables(firebird, database):
    query = (f"CONNECT {fb.sqlString(database)} USER 'SYSDBA';\nSET LIST ON;\n"
             "SELECT trim(rdb$relation_name) AS N FROM rdb$relations WHERE rdb$relation_name STARTING 'DBF2EXT$';\n")
    return [value for _, value in fb.listPairs(firebird.isql("staging", query.encode()).decode("ascii"))]


def nullsOf(path, codePage):
    """The fields python3-dbf reads as NULL, per record kept (not deleted), by field name in upper case; only Visual
    FoxPro tables have NULLs."""
    with open(path, "rb") as stream:
        if stream.read(1) != b"\x30":
            return None
    table = fb.dbf.Table(path, codepage=codePage)
    table.open(fb.dbf.READ_ONLY)
    try:
        return [{name.upper() for name in table.field_names if record[name] is fb.dbf.Null}
                for record in table if not fb.dbf.is_deleted(record)]
    finally:
        table.close()


# RDB$FIELD_TYPE of double precision, which dialect 1 gives a numeric wider than 9 digits.
DOUBLE_TYPE = 27


def expectedText(value, field, column, dialect, textCoding):
    """isql's text of what the typed table holds for dbfread's value of the field, text in `textCoding`."""
    _, kind, scale, _ = column
    if value is None:
        return "<null>"
    if field.type in "CM":
        data = value.encode(textCoding) if isinstance(value, str) else bytes(value)
        return data.hex().upper()
    if field.type == "D":
        # Dialect 1's DATE, a timestamp, reads as day, month and year in words.
        return value.strftime("%d-%b-%Y").upper() if dialect == 1 else value.isoformat()
    if field.type == "L":
        return ("1" if value else "0") if dialect == 1 else ("TRUE" if value else "FALSE")
    if kind == DOUBLE_TYPE:
        # isql prints a double with 16 significant digits, trailing zeros kept.
        number = decimal.Decimal(repr(float(value)))
        exponent = number.adjusted() if number else 0
        return format(number.quantize(decimal.Decimal(1).scaleb(exponent - 15)), "f")
    if field.type == "N" and scale < 0:
        return str(decimal.Decimal(repr(value)).quantize(decimal.Decimal(1).scaleb(scale),
                                                         rounding=decimal.ROUND_HALF_UP))
    return str(int(value))


def expectedRows(path, codePage, columns, dialect, textCoding="utf-8"):
    """The rows the typed table must hold by dbfread, NULLs of Visual FoxPro's null flags by python3-dbf; text in the
    loaded database's default character set, UTF8, unless told."""
    table = dbfread.DBF(path, encoding=codePage, char_decode_errors="strict")
    fields = {field.name.upper(): field for field in table.fields}
    nulls = nullsOf(path, codePage)
    rows = []
    for index, record in enumerate(table):
        values = {name.upper(): value for name, value in record.items()}
        rows.append({column[0]: expectedText(None if nulls and column[0] in nulls[index] else values[column[0]],
                                             fields[column[0]], column, dialect, textCoding) for column in columns})
    return rows


def compareRows(label, got, expected):
    if len(got) != len(expected):
        return [f"{label}: {len(got)} rows where {len(expected)} are expected"]
    problems = []
    for index, (gotRow, wantRow) in enumerate(zip(got, expected)):
        for name, want in wantRow.items():
            if gotRow.get(name) != want:
                problems.append(f"{label}: row {index + 1}, {name}: {gotRow.get(name)!r} where {want!r} is expected")
    return problems


def scriptsTable(cli, firebird, path, dialect, name):
    """The typed table the two scripts make in a fresh database of the load's kind (UTF8), run by isql."""
    result = subprocess.run([cli, "-q", "--typed", "--typed-charset", "UTF8", "--dialect", str(dialect), path],
                            capture_output=True,
                            stdin=subprocess.DEVNULL, timeout=60)
    if result.returncode != 0:
        raise fb.TestFailure(f"{path}: the scripts were not written: {result.stderr.decode(errors='replace')}")
    stem = path[:path.index(".", len(os.path.dirname(path)) + 1)]
    database = firebird.database(name)
    text = fb.TFirebird.creation(dialect, database, "UTF8")
    text += f"INPUT {fb.sqlString(stem + '.sql')};\nCOMMIT;\nINPUT {fb.sqlString(stem + '.typed.sql')};\n"
    firebird.isql(name, text.encode())
    return database


def checkClean(firebird, database, run, label):
    problems = []
    if staging := stagingTables(firebird, database):
        problems.append(f"{label}: staging tables left in the database: {staging}")
    if left := run.leftovers():
        problems.append(f"{label}: left in TMPDIR: {left}")
    return problems


# The tables of the mixed folder, memos or not, which the typed file carries.
TYPED_FILE_TABLES = ("people", "stock", "orders", "People_2", "towns")


def summaryNulls(out, source, table):
    """The summary's values made NULL of the table: {column: {reason: count}}; None when it has no such line."""
    found = re.search(rf"^{re.escape(source)}: table {re.escape(table)}: values made NULL: (.*)$", out, re.M)
    if found is None:
        return None
    counts = {}
    if found.group(1) != "none":
        for entry in found.group(1).split(", "):
            column, count, reason = entry.split(" ", 2)
            counts.setdefault(column, {})[reason] = int(count)
    return counts


def checkNullCounts(label, out, source, table, loaded, columns):
    """The summary counts, per column other than a memo's, as many NULLs as Firebird holds in the loaded table."""
    counts = summaryNulls(out, source, table)
    if counts is None:
        return [f"{label}: no line of the values made NULL"]
    problems = []
    for name, _, _, _ in (column for column in columns if column[1] != BLOB):
        held = sum(1 for row in loaded if row[name] == "<null>")
        told = sum(counts.get(name, {}).values())
        if held != told:
            problems.append(f"{label}: the summary makes {told} values of {name} NULL, the table holds {held}")
    return problems


def checkRoute(label, out, source, table, typedFile):
    """The summary line says which way the rows went: the typed file for a table without memos."""
    way = "through the typed file" if typedFile else "through the typed script"
    if not re.search(rf"^{re.escape(source)}: table {re.escape(table)}: .*, {way}$", out, re.M):
        return [f"{label}: the summary does not say {way!r}"]
    return []


def checkMixed(cli, firebird, folder, dialect):
    sources = mixedFolder(os.path.join(folder, "tables"))
    run = TCliRun(cli, folder)
    database = os.path.join(folder, f"migration{dialect}.fdb")
    status, out, err = run.run(["--load", database, "--dialect", str(dialect), *[path for path, _ in sources]])
    if status != 0:
        raise fb.TestFailure(f"--load ended with status {status}:\n{err}{out}")
    tables = ["people", "stock", "orders", "People_2", "towns"]
    problems = checkClean(firebird, database, run, "the load")
    for (path, codePage), table in zip(sources, tables):
        label = f"{os.path.basename(path)} as {table}, dialect {dialect}"
        loaded = dumpTable(firebird, database, table)
        columns = columnsOf(firebird, database, table)
        problems += compareRows(f"{label} against dbfread", loaded, expectedRows(path, codePage, columns, dialect))
        scripts = scriptsTable(cli, firebird, path, dialect, f"scripts-{table}")
        problems += compareRows(f"{label} against the scripts", loaded, dumpTable(firebird, scripts, "et_data"))
        if f"table {table}: {len(loaded)}" not in out and f"table {table}: " not in out:
            problems.append(f"{label}: no summary line: {out!r}")
        problems += checkRoute(label, out, path, table, table in TYPED_FILE_TABLES)
        problems += checkNullCounts(label, out, path, table, loaded, columns)
        print(f"{label}: {len(loaded)} rows of {len(columns)} columns compared")
    if "5 of 5 tables loaded" not in out:
        problems.append(f"no total line in {out!r}")
    deleted = "people.dbf: table people: 4 rows read, 3 loaded, 1 deleted left out"
    if deleted not in out:
        problems.append(f"the summary does not say {deleted!r}: {out!r}")
    return problems


def rowCount(firebird, database, table):
    query = f"CONNECT {fb.sqlString(database)} USER 'SYSDBA';\nSET LIST ON;\nSELECT count(*) AS N FROM {table};\n"
    return int(fb.listPairs(firebird.isql("count", query.encode()).decode("ascii"))[0][1])


def checkRerun(cli, firebird, folder):
    sources = mixedFolder(os.path.join(folder, "tables"))
    path = sources[0][0]
    run = TCliRun(cli, folder)
    database = os.path.join(folder, "rerun.fdb")
    status, out, err = run.run(["--info", "--load", database, path])
    problems = []
    for line in ("people.dbf: loads into table people of", "  NOTE: blob sub_type text character set UTF8"):
        if line not in out:
            problems.append(f"--info --load does not say {line!r}: {out!r}")
    if status != 0 or os.path.exists(database):
        problems.append(f"--info --load: status {status}, database made: {os.path.exists(database)}")
    status, out, err = run.run(["--load", database, path])
    if status != 0:
        raise fb.TestFailure(f"the first load ended with status {status}:\n{err}")
    first = dumpTable(firebird, database, "people")
    for rule, wantStatus, wantRows in (("fail", 1, first), ("replace", 0, first), ("append", 0, first + first),
                                       (None, 1, first + first)):
        arguments = ["--load", database, path] + (["--if-exists", rule] if rule else [])
        status, out, err = run.run(arguments)
        label = f"--if-exists {rule or '(default)'}"
        if status != wantStatus:
            problems.append(f"{label}: status {status} where {wantStatus} is expected: {err}")
        if wantStatus == 1 and "--if-exists" not in err:
            problems.append(f"{label}: the message does not name --if-exists: {err!r}")
        problems += compareRows(label, dumpTable(firebird, database, "people"), wantRows)
        problems += checkClean(firebird, database, run, label)
        print(f"{label}: status {status}, {len(wantRows)} rows")
    return problems


def checkFailingValue(cli, firebird, folder):
    sources = mixedFolder(os.path.join(folder, "tables"))
    run = TCliRun(cli, folder)
    database = os.path.join(folder, "failing.fdb")
    # "Ann" does not fit: the insert fails on the table's second row, after the first went in.
    firebird.isql("narrow", (fb.TFirebird.creation(3, database, "UTF8")
                             + "CREATE TABLE people (NAME varchar(2) character set DOS866, QTY integer, PRICE "
                               "numeric(8,2), BORN date, OK boolean, NOTE blob sub_type text character set DOS866);\n"
                               "INSERT INTO people (NAME) VALUES ('ok');\nCOMMIT;\n").encode())
    before = dumpTable(firebird, database, "people")
    status, out, err = run.run(["--load", database, "--if-exists", "append", sources[1][0], sources[0][0],
                                sources[2][0]])
    problems = []
    if status != 2:
        problems.append(f"status {status} where 2 is expected: {err}")
    if "people.dbf: table people not loaded" not in err or "truncation" not in err:
        problems.append(f"the console does not say why people failed: {err!r}")
    problems += compareRows("the failed table", dumpTable(firebird, database, "people"), before)
    for table, count in (("stock", 4), ("orders", 3)):
        if rowCount(firebird, database, table) != count:
            problems.append(f"{table}: {rowCount(firebird, database, table)} rows where {count} are expected")
    if "2 of 3 tables loaded" not in out:
        problems.append(f"the total does not say 2 of 3: {out!r}")
    problems += checkClean(firebird, database, run, "the failed load")
    print(f"a failing insert: status {status}, the table as it was, the others loaded")
    return problems + checkNothingLoaded(run, folder)


def checkNothingLoaded(run, folder):
    """A run that creates the database and loads nothing into it leaves no database behind."""
    notATable = os.path.join(folder, "not-a-table.dbf")
    with open(notATable, "wb") as stream:
        stream.write(b"this is no xBase table")
    database = os.path.join(folder, "never.fdb")
    status, _, err = run.run(["--load", database, notATable])
    problems = []
    if status != 1:
        problems.append(f"a refused source: status {status} where 1 is expected: {err}")
    if os.path.exists(database):
        problems.append("a run that loaded nothing left the database it created")
    print(f"a refused source into a new database: status {status}, no database left")
    return problems


def largeTable(path, records, priceDecimals=0):
    """A dBASE III table written here byte by byte, large enough that its insert takes a second or more."""
    fields = [(b"NAME", b"C", 20, 0), (b"QTY", b"N", 10, 0), (b"PRICE", b"N", 12, priceDecimals), (b"BORN", b"D", 8, 0)]
    recordLength = 1 + sum(length for _, _, length, _ in fields)
    header = struct.pack("<BBBBIHH20x", 3, 124, 1, 1, records, 32 + 32 * len(fields) + 1, recordLength)
    descriptors = b"".join(struct.pack("<11sc4xBB14x", name, kind, length, decimals)
                           for name, kind, length, decimals in fields)
    with open(path, "wb") as stream:
        stream.write(header + descriptors + b"\r")
        stream.write(b"".join(b" " + (b"name%d" % i).ljust(20) + (b"%d" % i).rjust(10)
                              + (b"%.2f" % (i / 7)).rjust(12) + b"20200131" for i in range(records)))
        stream.write(b"\x1a")
    return path


def checkSignals(cli, firebird, folder):
    path = largeTable(os.path.join(folder, "big.dbf"), 600000)
    run = TCliRun(cli, folder)
    problems = []
    database = os.path.join(folder, "signals.fdb")
    status, _, err = run.run(["--load", database, largeTable(os.path.join(folder, "small.dbf"), 10)])
    if status != 0:
        raise fb.TestFailure(f"the first load ended with status {status}: {err}")
    for number, name in ((signal.SIGINT, "SIGINT"), (signal.SIGTERM, "SIGTERM")):
        for rule in ("fail", "append"):
            target = path if rule == "fail" else os.path.join(folder, "again", "small.dbf")
            if rule == "append":
                os.makedirs(os.path.dirname(target), exist_ok=True)
                if not os.path.exists(target):
                    os.link(path, target)
            started = time.monotonic()
            process = run.start(["--load", database, "--if-exists", rule, target])
            # The copy into the run's folder takes a small part of this; the insert takes seconds.
            time.sleep(1.0)
            process.send_signal(number)
            out, err = process.communicate(timeout=100)
            label = f"{name} into {'a new table' if rule == 'fail' else 'an append'}"
            if process.returncode == 0:
                problems.append(f"{label}: the load ended before the signal, in {time.monotonic() - started:.1f} s")
            elif process.returncode != 128 + number:
                problems.append(f"{label}: status {process.returncode}: {err.decode(errors='replace')}")
            count = rowCount(firebird, database, "small")
            if count != 10:
                problems.append(f"{label}: {count} rows in small where 10 are expected")
            problems += checkClean(firebird, database, run, label)
            tables = firebird.isql("tables", f"CONNECT {fb.sqlString(database)} USER 'SYSDBA';\nSHOW TABLES;\n"
                                   .encode()).decode("ascii").split()
            if "BIG" in tables:
                problems.append(f"{label}: the interrupted table BIG is in the database")
            print(f"{label}: status {process.returncode} after {time.monotonic() - started:.1f} s")
    return problems + checkKilled(run, firebird, database, path)


def checkKilled(run, firebird, database, path):
    """SIGKILL during the insert leaves staging behind; the next run of any table removes it and the killed run's
    table, and the killed run's folder."""
    process = run.start(["--load", database, path])
    time.sleep(1.0)
    process.kill()
    process.communicate(timeout=100)
    problems = []
    if not stagingTables(firebird, database) or not run.leftovers():
        problems.append("SIGKILL left no staging table or no folder: the kill came too late to show anything")
    status, _, err = run.run(["--load", database, "--if-exists", "append",
                              largeTable(os.path.join(os.path.dirname(path), "tiny.dbf"), 3)])
    if status != 0:
        problems.append(f"the run after SIGKILL ended with status {status}: {err}")
    problems += checkClean(firebird, database, run, "the run after SIGKILL")
    tables = firebird.isql("tables", f"CONNECT {fb.sqlString(database)} USER 'SYSDBA';\nSHOW TABLES;\n"
                           .encode()).decode("ascii").split()
    if "BIG" in tables:
        problems.append("the table the killed run was creating is still in the database")
    print("SIGKILL: the next run removed the staging table, the half-made table and the folder")
    return problems


def terminalText(cli, arguments, environment):
    """What the program writes to a terminal, and its status."""
    leader, follower = pty.openpty()
    process = subprocess.Popen([cli, *arguments], stdout=follower, stderr=follower, stdin=subprocess.DEVNULL,
                               env=environment)
    os.close(follower)
    shown = b""
    while True:
        try:
            chunk = os.read(leader, 65536)
        except OSError:  # the program has closed the terminal
            break
        if not chunk:
            break
        shown += chunk
    os.close(leader)
    process.wait(timeout=100)
    return shown.decode("utf-8", errors="replace"), process.returncode


def checkProgress(cli, firebird, folder):
    """On a terminal the insert's own bar moves while the insert runs; with tables loading at once, one bar for the
    batch moves instead and no table's bar is drawn."""
    paths = [largeTable(os.path.join(folder, name), 400000) for name in ("big.dbf", "bigger.dbf")]
    run = TCliRun(cli, folder)
    problems = []
    for jobs, sources, bar, hidden in ((1, paths[:1], r"big\.dbf \(insert\)", None),
                                       (2, paths, r"\(2 tables, 2 at once\)", "(insert) [")):
        database = os.path.join(folder, f"progress{jobs}.fdb")
        text, status = terminalText(cli, ["--load", database, "--jobs", str(jobs), *sources], run.environment())
        percents = {int(value) for value in re.findall(bar + r" \[[#.]+\] (\d+)%", text)}
        if status != 0:
            problems.append(f"--jobs {jobs}: status {status}: {text[-500:]!r}")
        if len([value for value in percents if 0 < value < 100]) < 3:
            problems.append(f"--jobs {jobs}: the bar showed {sorted(percents)}: {text[-500:]!r}")
        if hidden and hidden in text:
            problems.append(f"--jobs {jobs}: a table's bar is drawn beside the batch's: {text[-500:]!r}")
        print(f"--jobs {jobs}: the bar showed {len(percents)} percentages between {min(percents, default=0)} and "
              f"{max(percents, default=0)}")
    return problems


def checkTwoPrograms(first, status, err, records):
    """Both programs of a load at once ended with status 0, the first (still to be waited for) having loaded the
    `records` rows of table big."""
    firstOut, firstErr = first.communicate(timeout=100)
    problems = []
    if status != 0:
        problems.append(f"the second program: status {status}: {err}")
    if first.returncode != 0:
        problems.append(f"the first program: status {first.returncode}: {firstErr.decode(errors='replace')}")
    if f"table big: {records} rows read, {records} loaded" not in firstOut.decode(errors="replace"):
        problems.append(f"the first program's summary: {firstOut.decode(errors='replace')!r}")
    return problems


def checkTwoAtOnce(cli, firebird, folder):
    """Two programs load into one database at once: the second starts while the first inserts, leaves the first's
    staging alone (its process is alive) and both tables load whole."""
    big = largeTable(os.path.join(folder, "big.dbf"), 400000)
    sources = mixedFolder(os.path.join(folder, "tables"))
    run = TCliRun(cli, folder)
    database = os.path.join(folder, "shared.fdb")
    status, _, err = run.run(["--load", database, sources[0][0]])
    if status != 0:
        raise fb.TestFailure(f"the first load ended with status {status}: {err}")
    first = run.start(["--load", database, big])
    time.sleep(0.8)
    others = [sources[1][0], sources[2][0], sources[4][0]]
    status, out, err = run.run(["--load", database, *others])
    problems = checkTwoPrograms(first, status, err, 400000)
    if problems:
        return problems
    for table, count in (("big", 400000), ("people", 3), ("stock", 4), ("orders", 3), ("towns", 6)):
        if rowCount(firebird, database, table) != count:
            problems.append(f"{table}: {rowCount(firebird, database, table)} rows where {count} are expected")
    problems += checkClean(firebird, database, run, "two programs at once")
    print("two programs at once: both loaded whole")
    return problems


# Where the disk is small, how small in MiB, and what the console must say of the table too large for it: the
# database's file system fills during the insert, the run folder's during the copy of the data file (8 MiB: the
# engine's root fits, the 30.6 MB data file does not) or of the typed file (40 MiB: the data file fits, the typed
# file beside it does not).
FULL_DISK_CASES = (
    ("database", "16m", "No space left on device", None),
    ("run folder", "8m", "Disk full", ".dat: Disk full"),
    ("run folder", "40m", "Disk full", ".typed.dat: Disk full"),
)


def mountSmall(path, size):
    """Mounts a tmpfs of `size` ("16m") at `path`; exits the test as skipped, with the reason, where it cannot."""
    os.makedirs(path)
    result = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs", path],
                            capture_output=True, stdin=subprocess.DEVNULL, timeout=30)
    if result.returncode != 0:
        print(f"SKIPPED: a small file system cannot be mounted here (mount -t tmpfs: status {result.returncode}, "
              f"{result.stderr.decode(errors='replace').strip()}); the full disk needs root and tmpfs")
        sys.exit(fb.SKIPPED)


def unmount(path):
    """Unmounts a file system of mountSmall; lazily when something still holds it, so that its folder can go."""
    if subprocess.run(["umount", path], capture_output=True, stdin=subprocess.DEVNULL, timeout=30).returncode != 0:
        subprocess.run(["umount", "-l", path], capture_output=True, stdin=subprocess.DEVNULL, timeout=30)


def checkFullDisk(cli, firebird, folder):
    """A disk that fills under the database or under the run's folder fails that table alone."""
    small = largeTable(os.path.join(folder, "small.dbf"), 10, 2)
    big = largeTable(os.path.join(folder, "big.dbf"), 600000)
    after = largeTable(os.path.join(folder, "after.dbf"), 5, 2)
    problems = []
    for index, (where, size, cause, named) in enumerate(FULL_DISK_CASES):
        label = f"a full disk under the {where} ({size})"
        mount = os.path.join(folder, f"small-disk{index}")
        mountSmall(mount, size)
        try:
            run = TCliRun(cli, folder)
            if where == "run folder":
                run.temporary = mount
            database = os.path.join(mount if where == "database" else folder, f"database{index}.fdb")
            status, out, err = run.run(["--load", database, "--jobs", "1", small, big, after])
            bigLine = next((line for line in err.splitlines() if line.startswith(f"{big}: table big not loaded: ")),
                           "")
            if status != 2:
                problems.append(f"{label}: status {status} where 2 is expected: {err}")
            # The file that filled: the database, or the run's file the case names.
            named = named or database
            if cause not in bigLine or named not in bigLine:
                problems.append(f"{label}: the console does not say {cause!r} of {named!r} for table big: {err!r}")
            if "2 of 3 tables loaded" not in out:
                problems.append(f"{label}: the total does not say 2 of 3: {out!r}")
            problems += checkClean(firebird, database, run, label)
            tables = firebird.isql("tables", f"CONNECT {fb.sqlString(database)} USER 'SYSDBA';\nSHOW TABLES;\n"
                                   .encode()).decode("ascii").split()
            if sorted(tables) != ["AFTER", "SMALL"]:
                problems.append(f"{label}: the database holds {tables}, where AFTER and SMALL are expected")
            for path, table in ((small, "small"), (after, "after")):
                columns = columnsOf(firebird, database, table)
                problems += compareRows(f"{label}, {table}", dumpTable(firebird, database, table),
                                        expectedRows(path, "ascii", columns, 3))
            print(f"{label}: status {status}; {bigLine}")
        finally:
            unmount(mount)
    return problems + checkNoRoomForDatabase(cli, folder, small)


def checkNoRoomForDatabase(cli, folder, source):
    """A new database on a file system with no room for it: status 2 and no unfinished database file left."""
    mount = os.path.join(folder, "no-room")
    mountSmall(mount, "512k")
    try:
        run = TCliRun(cli, folder)
        database = os.path.join(mount, "new.fdb")
        status, _, err = run.run(["--load", database, source])
        problems = []
        if status != 2 or "No space left on device" not in err:
            problems.append(f"no room for a new database: status {status}: {err!r}")
        if os.path.exists(database):
            problems.append(f"no room for a new database: an unfinished database of {os.path.getsize(database)} "
                            "bytes is left")
        if left := run.leftovers():
            problems.append(f"no room for a new database: left in TMPDIR: {left}")
        print(f"no room for a new database: status {status}, {os.listdir(mount)} left in its folder")
        return problems
    finally:
        unmount(mount)


def checkUntransliterated(cli, firebird, folder):
    """A table without a code page whose text is not all UTF-8 loads into a UTF8 database: the values that are not
    UTF-8 are NULL, the others arrive, and the console counts them."""
    fields = [(b"NAME", b"C", 12)]
    names = [b"plain", b"\xff\xfe bytes", "ёжик".encode("utf-8"), b"\xc3"]
    header = struct.pack("<BBBBIHH20x", 3, 124, 1, 1, len(names), 32 + 32 * len(fields) + 1, 13)
    descriptors = b"".join(struct.pack("<11sc4xB15x", name, kind, length) for name, kind, length in fields)
    path = os.path.join(folder, "bytes.dbf")
    with open(path, "wb") as stream:
        stream.write(header + descriptors + b"\r" + b"".join(b" " + name.ljust(12) for name in names) + b"\x1a")
    run = TCliRun(cli, folder)
    database = os.path.join(folder, "utf8.fdb")
    status, out, err = run.run(["--load", database, path])
    problems = []
    if status != 0:
        problems.append(f"status {status}: {err}")
    told = "2 values of column NAME have characters UTF8 lacks and are NULL"
    if told not in err:
        problems.append(f"the console does not say {told!r}: {err!r}")
    want = [{"NAME": b"plain".hex().upper()}, {"NAME": "<null>"}, {"NAME": names[2].hex().upper()},
            {"NAME": "<null>"}]
    problems += compareRows("text that is not UTF-8", dumpTable(firebird, database, "bytes"), want)
    problems += checkClean(firebird, database, run, "text that is not UTF-8")
    print("text that is not UTF-8: NULL and counted, the rest as it was")
    return problems


def summaryOrder(out, tables):
    """The tables in the order the summary lines name them."""
    found = re.findall(r": table (\w+): \d+ rows read", out)
    return [table for table in found if table in tables]


def checkJobs(cli, firebird, folder):
    """The mixed folder behind a large table, loaded with --jobs 4 and with --jobs 1: both databases hold the same
    rows, value for value, and the rows dbfread reads; the summary keeps the sources' order although the large table
    finishes last."""
    sources = [(largeTable(os.path.join(folder, "first.dbf"), 60000, 2), "ascii")] + mixedFolder(
        os.path.join(folder, "tables"))
    tables = ["first", "people", "stock", "orders", "People_2", "towns"]
    run = TCliRun(cli, folder)
    problems = []
    loaded = {}
    for jobs in (4, 1):
        database = os.path.join(folder, f"jobs{jobs}.fdb")
        status, out, err = run.run(["--load", database, "--jobs", str(jobs), *[path for path, _ in sources]])
        if status != 0:
            raise fb.TestFailure(f"--jobs {jobs} ended with status {status}:\n{err}{out}")
        if summaryOrder(out, tables) != tables:
            problems.append(f"--jobs {jobs}: the summary names {summaryOrder(out, tables)}, not {tables}: {out!r}")
        if "6 of 6 tables loaded" not in out:
            problems.append(f"--jobs {jobs}: no total line in {out!r}")
        problems += checkClean(firebird, database, run, f"--jobs {jobs}")
        loaded[jobs] = {table: dumpTable(firebird, database, table) for table in tables}
        for (path, codePage), table in zip(sources, tables):
            columns = columnsOf(firebird, database, table)
            problems += compareRows(f"--jobs {jobs}, {table} against dbfread", loaded[jobs][table],
                                    expectedRows(path, codePage, columns, 3))
    for table in tables:
        problems += compareRows(f"{table}, --jobs 4 against --jobs 1", loaded[4][table], loaded[1][table])
        print(f"{table}: {len(loaded[4][table])} rows alike with --jobs 4 and --jobs 1 and as dbfread reads them")
    return problems


def checkJobsSignal(cli, firebird, folder):
    """SIGINT while three large tables load at once: status 130, each of them rolled back and absent, the table
    loaded before untouched, no staging table and no run folder left."""
    run = TCliRun(cli, folder)
    database = os.path.join(folder, "jobs-signal.fdb")
    status, _, err = run.run(["--load", database, largeTable(os.path.join(folder, "small.dbf"), 10)])
    if status != 0:
        raise fb.TestFailure(f"the first load ended with status {status}: {err}")
    records = 1000000
    paths = [largeTable(os.path.join(folder, f"big{i}.dbf"), records) for i in range(3)]
    # A whole run into another database says how long one takes: the three tables start together and finish
    # together, and the insert is most of their time, so past half of it all three insert.
    started = time.monotonic()
    status, _, err = run.run(["--load", os.path.join(folder, "timing.fdb"), "--jobs", "3", *paths])
    if status != 0:
        raise fb.TestFailure(f"the timing load ended with status {status}: {err}")
    whole = time.monotonic() - started
    started = time.monotonic()
    process = run.start(["--load", database, "--jobs", "3", *paths])
    time.sleep(whole * 0.6)
    process.send_signal(signal.SIGINT)
    out, err = process.communicate(timeout=100)
    err = err.decode(errors="replace")
    problems = []
    if process.returncode != 130:
        problems.append(f"status {process.returncode} after {time.monotonic() - started:.1f} s where 130 is "
                        f"expected: {err}")
    # The signal comes while all three insert: each must be cancelled, not only the first one's statement.
    if err.count("interrupted, rolled back") != 3:
        problems.append(f"not every table says it was rolled back: {err!r}")
    tables = firebird.isql("tables", f"CONNECT {fb.sqlString(database)} USER 'SYSDBA';\nSHOW TABLES;\n"
                           .encode()).decode("ascii").split()
    for i in range(3):
        name = f"BIG{i}"
        if name in tables:
            problems.append(f"{name} is in the database with {rowCount(firebird, database, name)} rows")
        print(f"{name}: {'there' if name in tables else 'absent'}")
    if rowCount(firebird, database, "small") != 10:
        problems.append(f"small holds {rowCount(firebird, database, 'small')} rows where 10 are expected")
    problems += checkClean(firebird, database, run, "SIGINT with --jobs 3")
    print(f"SIGINT with --jobs 3: status {process.returncode} after {time.monotonic() - started:.1f} s of a "
          f"{whole:.1f} s load")
    return problems


def checkJobsUsage(cli, firebird, folder):
    """--jobs takes a number from 1 and needs --load: anything else is a usage error (64) that names the option
    and makes no database."""
    path = largeTable(os.path.join(folder, "small.dbf"), 3)
    database = os.path.join(folder, "usage.fdb")
    run = TCliRun(cli, folder)
    problems = []
    for arguments in (["--load", database, "--jobs", "0", path], ["--load", database, "--jobs", "-1", path],
                      ["--load", database, "--jobs", "two", path], ["--load", database, "--jobs", "65", path],
                      ["--jobs", "2", path]):
        status, _, err = run.run(arguments)
        if status != 64 or "--jobs" not in err:
            problems.append(f"{' '.join(arguments[-3:])}: status {status} where 64 is expected: {err!r}")
        if os.path.exists(database):
            problems.append(f"{' '.join(arguments[-3:])}: a database was made")
            os.remove(database)
    status, _, err = run.run(["--load", database, "--jobs", "64", path])
    if status != 0:
        problems.append(f"--jobs 64: status {status}: {err}")
    print("--jobs 0, -1, two, 65 and --jobs without --load: usage errors; --jobs 64 loads")
    return problems


# The records of null_reasons.dbf, written byte by byte (deletion mark, QTY N(5,0), BORN D, OK L, NAME C(6)): a dirty
# value of each kind, blanks, good values, and a deleted record with a dirty number.
REASON_RECORDS = tuple(mark + qty.rjust(5) + born.ljust(8) + ok + name.ljust(6) for mark, qty, born, ok, name in (
    (b" ", b"abc", b"20241345", b"?", b"ann"), (b" ", b"", b"", b"T", b"bob"), (b" ", b"12", b"20240229", b"T", b"cy"),
    (b"*", b"xyz", b"20240101", b"F", b"del")))
# What each run's summary must say, the console's options, and the rows the table must hold.
REASON_CASES = (
    ([], "QTY 1 blank, QTY 1 not a number, BORN 1 blank, BORN 1 not a date, OK 1 not a logical",
     [("<null>", "<null>", "<null>"), ("<null>", "<null>", "TRUE"), ("12", "2024-02-29", "TRUE")]),
    (["--keep-deleted"], "QTY 1 blank, QTY 2 not a number, BORN 1 blank, BORN 1 not a date, OK 1 not a logical",
     [("<null>", "<null>", "<null>"), ("<null>", "<null>", "TRUE"), ("12", "2024-02-29", "TRUE"),
      ("<null>", "2024-01-01", "FALSE")]),
)


def checkNullReasons(cli, firebird, folder):
    """The summary counts the values made NULL per column and reason, the records left out as deleted not among
    them, and the table holds those NULLs."""
    fields = [(b"QTY", b"N", 5), (b"BORN", b"D", 8), (b"OK", b"L", 1), (b"NAME", b"C", 6)]
    header = struct.pack("<BBBBIHH20x", 3, 124, 1, 1, len(REASON_RECORDS), 32 + 32 * len(fields) + 1, 21)
    descriptors = b"".join(struct.pack("<11sc4xB15x", name, kind, length) for name, kind, length in fields)
    path = os.path.join(folder, "null_reasons.dbf")
    with open(path, "wb") as stream:
        stream.write(header + descriptors + b"\r" + b"".join(REASON_RECORDS) + b"\x1a")
    run = TCliRun(cli, folder)
    problems = []
    for index, (options, told, rows) in enumerate(REASON_CASES):
        database = os.path.join(folder, f"reasons{index}.fdb")
        status, out, err = run.run(["--load", database, *options, path])
        label = f"null reasons {' '.join(options) or 'without options'}"
        if status != 0:
            problems.append(f"{label}: status {status}: {err}")
            continue
        line = f"{path}: table null_reasons: values made NULL: {told}"
        if line not in out.splitlines():
            problems.append(f"{label}: the summary does not say {line!r}: {out!r}")
        problems += checkRoute(label, out, path, "null_reasons", True)
        want = [{"QTY": qty, "BORN": born, "OK": ok} for qty, born, ok in rows]
        problems += compareRows(label, dumpTable(firebird, database, "null_reasons"), want)
        problems += checkClean(firebird, database, run, label)
        print(f"{label}: {told}")
    return problems


# Python's codec for the text of a column of each character set; the others hold bytes as the source does.
CODECS = {"DOS866": "cp866", "WIN1251": "cp1251", "UTF8": "utf-8"}
# Memos are read in pieces that a varchar of octets holds.
MEMO_PIECE = 16000


def memoSources(folder):
    """(path, its code page, options, its memos per row in file order as the memo file holds them, None for none):
    memo_test's tables of each memo kind; a copy of the table with deleted records is loaded with --keep-deleted."""
    sources = []
    for path, mode in memo_test.writersSources(folder):
        if mode == "none":
            sources.append((path, "cp866" if "cp866" in path else "cp1251", (), memo_test.expectedByDbfread(path,
                                                                                                           mode)))
    db4, texts = memo_test.dBase4Table(folder, "db4_512", 512)
    sources.append((db4, "cp866", (), texts))
    pointers = memo_test.pointerSources(folder)
    sources.append((pointers, "cp866", (), memo_test.expectedByDbfread(pointers, "none")))
    nullBits, expected = memo_test.nullBitsSource(folder)
    sources.append((nullBits, "cp1251", (), expected))
    deleted, everything = memo_test.deletedSource(folder)
    kept = [row for index, row in enumerate(everything) if index not in (1, 3)]
    sources.append((deleted, "cp866", (), kept))
    keep = os.path.join(folder, "db3_keep.dbf")
    os.link(deleted, keep)
    os.link(deleted[:-4] + ".dbt", keep[:-4] + ".dbt")
    sources.append((keep, "cp866", ("--keep-deleted",), everything))
    # Tables of memo fields only whose memos cannot all be read, or whose memo file is missing: those are NULL and
    # not counted (dbfread cannot read them: the memos expected are memo_test's).
    for path, expected, _ in memo_test.brokenSources(folder):
        sources.append((path, "cp1251" if path.endswith("fp_zero_block_size.dbf") else "cp866", (), expected))
    return sources


def memoColumnsOf(firebird, database, table):
    """{column: (subtype, character set)} of the table's BLOB columns."""
    text = f"CONNECT {fb.sqlString(database)} USER 'SYSDBA';\nSET LIST ON;\n" + fb.typeQuery(table)
    rows = fb.listRows(firebird.isql(f"types-{table}", text.encode()).decode("ascii"))
    return {row["COLUMN_NAME"]: (int(row["SUB_TYPE"]), row["CHARSET"]) for row in rows if int(row["FIELD_TYPE"]) == BLOB}


def memosOf(firebird, database, table, names, longest):
    """Every memo of the named columns, row by row in file order, as the bytes the column holds (None for NULL)."""
    pieces = max(1, -(-longest // MEMO_PIECE))
    select = ", ".join(f"cast(substring(cast({name} as blob sub_type binary) from {1 + k * MEMO_PIECE} for "
                       f"{MEMO_PIECE}) as varchar({MEMO_PIECE}) character set octets) AS M{i}_{k}"
                       for i, name in enumerate(names) for k in range(pieces))
    text = (f"CONNECT {fb.sqlString(database)} USER 'SYSDBA';\nSET LIST ON;\n"
            f"SELECT 'row' AS ROWSTART, {select} FROM {table};\n")
    return memo_test.memoRows(firebird.isql(f"memos-{table}", text.encode()))


def inColumn(memo, codePage, column):
    """The memo's bytes as a column of (subtype, character set) holds them: text in the column's set."""
    subtype, charset = column
    if memo is None or subtype != 1 or charset not in CODECS:
        return memo
    return memo.decode(codePage).encode(CODECS[charset])


def summaryMemos(out, source, table):
    """The memos and their bytes the summary line of the table gives, or None."""
    found = re.search(rf"^{re.escape(source)}: table {re.escape(table)}: .*, (\d+) memos? of (\d+) bytes?, .*$", out,
                      re.M)
    return None if found is None else (int(found.group(1)), int(found.group(2)))


def checkMemoTable(firebird, database, source, table, out, dialect):
    """The loaded table's values and memos against dbfread's; returns the problems and dbfread's memos and bytes."""
    path, codePage, options, expected = source
    label = f"{os.path.basename(path)} {' '.join(options)}, dialect {dialect}, {os.path.basename(database)}"
    problems = checkRoute(label, out, path, table, True)
    blobs = memoColumnsOf(firebird, database, table)
    # dbfread opens no table whose memo file is missing; its one memo field is the broken sources' NOTE.
    names = memo_test.memoFieldsOf(path) if os.path.exists(path[:-4] + ".dbt") or os.path.exists(path[:-4] + ".fpt") \
        else ["NOTE"]
    if sorted(name.upper() for name in names) != sorted(blobs):
        return problems + [f"{label}: memo columns {sorted(blobs)} where {names} are expected"], (0, 0)
    longest = max((len(memo) * 4 for row in expected for memo in row if memo is not None), default=1)
    want = [[inColumn(memo, codePage, blobs[name.upper()]) for memo, name in zip(row, names)] for row in expected]
    problems += memo_test.compare(f"{label}: memos", memosOf(firebird, database, table, names, longest), want)
    columns = [column for column in columnsOf(firebird, database, table) if column[1] != BLOB]
    if not options and columns:
        loaded = [{name: row[name] for name, _, _, _ in columns}
                  for row in dumpTable(firebird, database, table, withBlobs=False)]
        charsets = {row["COLUMN_NAME"]: row["CHARSET"] for row in fb.listRows(firebird.isql(
            f"charsets-{table}", (f"CONNECT {fb.sqlString(database)} USER 'SYSDBA';\nSET LIST ON;\n"
                                  + fb.typeQuery(table)).encode()).decode("ascii"))}
        for column in columns:
            coding = CODECS.get(charsets[column[0]], codePage)
            problems += compareRows(f"{label}: {column[0]} against dbfread",
                                    [{column[0]: row[column[0]]} for row in loaded],
                                    expectedRows(path, codePage, [column], dialect, coding))
    counted = (sum(1 for row in expected for memo in row if memo is not None),
               sum(len(memo) for row in expected for memo in row if memo is not None))
    told = summaryMemos(out, path, table)
    if told != counted:
        problems.append(f"{label}: the summary gives {told} memos and bytes where dbfread reads {counted}")
    print(f"{label}: {len(expected)} rows, {counted[0]} memos of {counted[1]} bytes as dbfread reads them")
    return problems, counted


def checkMemos(cli, firebird, folder, dialect):
    """Memo tables of each kind through the typed file into databases of each default character set."""
    sources = memoSources(folder)
    run = TCliRun(cli, folder)
    problems = []
    for charset in ("NONE", "WIN1251", "UTF8"):
        database = os.path.join(folder, f"memos-{dialect}-{charset}.fdb")
        firebird.isql(f"create-{charset}", fb.TFirebird.creation(dialect, database, charset).encode())
        out = ""
        for options in sorted({source[2] for source in sources}):
            paths = [source[0] for source in sources if source[2] == options]
            status, told, err = run.run(["--load", database, *options, *paths])
            if status != 0:
                raise fb.TestFailure(f"{charset}: --load {' '.join(options)} ended with status {status}:\n{err}{told}")
            out += told
            total = re.search(r"tables loaded: .*, (\d+) memos? of (\d+) bytes?, ", told)
            counted = [0, 0]
            for source in (source for source in sources if source[2] == options):
                table = os.path.basename(source[0]).split(".")[0]
                found, memos = checkMemoTable(firebird, database, source, table, told, dialect)
                problems += found
                counted = [counted[0] + memos[0], counted[1] + memos[1]]
            if total is None or [int(total.group(1)), int(total.group(2))] != counted:
                problems.append(f"{charset}: the total line does not give {counted} memos and bytes: {told!r}")
        problems += checkClean(firebird, database, run, f"memos into {charset}")
    return problems


WIDE_MEMOS = ["первая заметка".encode("cp866"), ("вторая " * 300).encode("cp866"), b""]
# The wide record's fields, (name, type, length): a C field longer than 255 bytes keeps its length's high byte in the
# decimals byte, as Clipper writes it.
WIDE_FIELDS = [(b"TEXT", "C", 32767), (b"NAME", "C", 32700)] + [(b"Q%d" % i, "N", 2) for i in range(20)] \
    + [(b"NOTE", "M", 10)]
# Each record's TEXT, NAME, numbers, memo (an index into WIDE_MEMOS, None for none) and the values the typed table
# must hold for them (the numbers as isql shows a smallint).
WIDE_RECORDS = [
    ("Длинный текст ".encode("cp866") * 2000, b"one", b"12", 0, "12"),
    (b"x" * 32767, "й".encode("cp866") * 32700, b" 7", 1, "7"),
    (b"short", b"three", b"ab", None, "<null>"),
    (b"last", b"four", b" 0", 2, "0"),
]


def wideMemoTable(folder):
    """The table of WIDE_RECORDS (dBASE IV, code page 866) and its .dbt."""
    memo, blocks = memo_test.dBase4Memo(512, WIDE_MEMOS)
    with open(os.path.join(folder, "wide.dbt"), "wb") as stream:
        stream.write(memo)
    recordLength = 1 + sum(length for _, _, length in WIDE_FIELDS)
    header = struct.pack("<BBBBIHH", 0x8B, 126, 1, 1, len(WIDE_RECORDS), 32 + 32 * len(WIDE_FIELDS) + 1,
                         recordLength) + bytes(17) + bytes([0x26]) + bytes(2)
    descriptors = b"".join(name.ljust(11, b"\0") + kind.encode() + bytes(4) + bytes([length & 0xFF, length >> 8])
                           + bytes(14) for name, kind, length in WIDE_FIELDS)
    records = b"".join(b" " + text.ljust(32767) + name.ljust(32700) + number * 20
                       + (b" " * 10 if memo is None else memo_test.blockText(blocks[memo]))
                       for text, name, number, memo, _ in WIDE_RECORDS)
    path = os.path.join(folder, "wide.dbf")
    with open(path, "wb") as stream:
        stream.write(header + descriptors + b"\x0d" + records + b"\x1a")
    return path


def checkWideRecord(cli, firebird, folder):
    """A memo table whose typed file Firebird would not read loads through the typed script, as written."""
    path = wideMemoTable(folder)
    database = os.path.join(folder, "wide.fdb")
    firebird.isql("create-wide", fb.TFirebird.creation(3, database, "NONE").encode())
    run = TCliRun(cli, folder)
    status, out, err = run.run(["--load", database, path])
    if status != 0:
        raise fb.TestFailure(f"--load ended with status {status}:\n{err}{out}")
    problems = checkRoute("the wide record", out, path, "wide", False)
    want = [[text.rstrip(b" "), None if memo is None else WIDE_MEMOS[memo]] for text, _, _, memo, _ in WIDE_RECORDS]
    problems += memo_test.compare("the wide record's TEXT and NOTE",
                                  memosOf(firebird, database, "wide", ["TEXT", "NOTE"], 32767), want)
    values = [{"NAME": name.hex().upper(), **{f"Q{i}": shown for i in range(20)}}
              for _, name, _, _, shown in WIDE_RECORDS]
    problems += compareRows("the wide record's values", dumpTable(firebird, database, "wide", withBlobs=False), values)
    counted = (3, sum(len(memo) for memo in WIDE_MEMOS))
    if summaryMemos(out, path, "wide") != counted:
        problems.append(f"the wide record: the summary gives {summaryMemos(out, path, 'wide')} memos and bytes where "
                        f"{counted} were written: {out!r}")
    problems += checkClean(firebird, database, run, "the wide record")
    print(f"the wide record: through the typed script, {len(WIDE_RECORDS)} rows and {counted[0]} memos as written")
    return problems


def checkCase(cli, firebird, folder, case):
    if dbfread is None:
        raise fb.TestFailure(f"the dbfread module is missing for {sys.executable}")
    if case.startswith("mixed_dialect"):
        return checkMixed(cli, firebird, folder, int(case[-1]))
    if case == "rerun":
        return checkRerun(cli, firebird, folder)
    if case == "failing_value":
        return checkFailingValue(cli, firebird, folder)
    if case == "progress":
        return checkProgress(cli, firebird, folder)
    if case == "two_at_once":
        return checkTwoAtOnce(cli, firebird, folder)
    if case == "not_utf8":
        return checkUntransliterated(cli, firebird, folder)
    if case == "full_disk":
        return checkFullDisk(cli, firebird, folder)
    if case == "jobs":
        return checkJobs(cli, firebird, folder)
    if case == "jobs_signal":
        return checkJobsSignal(cli, firebird, folder)
    if case == "jobs_usage":
        return checkJobsUsage(cli, firebird, folder)
    if case == "null_reasons":
        return checkNullReasons(cli, firebird, folder)
    if case == "memos_wide_record":
        return checkWideRecord(cli, firebird, folder)
    if case.startswith("memos_dialect"):
        return checkMemos(cli, firebird, folder, int(case[-1]))
    return checkSignals(cli, firebird, folder)


if __name__ == "__main__":
    sys.exit(fb.main(__doc__, ("mixed_dialect3", "mixed_dialect1", "rerun", "failing_value", "signals", "progress",
                                "two_at_once", "not_utf8", "full_disk", "null_reasons", "jobs", "jobs_signal",
                                "jobs_usage", "memos_dialect3", "memos_dialect1", "memos_wide_record"),
                   checkCase))
