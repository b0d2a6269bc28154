#!/usr/bin/python3
"""Converts a folder of tables in one call of dbf2ext-cli (dBASE III with a .dbt, FoxPro and Visual FoxPro with
.fpt files, a plain dBASE III, and two sources whose file names Firebird takes for one) and loads every table
script and typed script of the batch into one embedded Firebird 3 database, dialects 3 and 1, default character
sets NONE and UTF8. Every typed table must be there, named after its source, with each record dbfread keeps:
its text and its memos byte for byte, its numbers as dbfread reads them, NULL where python3-dbf wrote NULL.

Exit status 77 means Firebird is not installed (ctest skips).
"""

import decimal
import os
import re
import subprocess
import sys

import firebird_harness as fb

try:
    import dbfread
except ImportError:
    dbfread = None

LOADS = [(dialect, charset) for dialect in (3, 1) for charset in ("NONE", "UTF8")]
# A memo longer than a row of the memo data file and than a dBASE III block.
LONG_TEXT = "Длинная заметка о клиенте. " * 120
# Memos are read in pieces that a varchar holds.
PIECE = 8000


# Each source: its path under the folder, the table the batch must name it, and how python3-dbf writes it.
SOURCES = (
    ("klient.dbf", "klient", "db3", "cp866", "NAME C(20); NOTE M; SUM N(12,2)",
     [("Иван", "заметка", 1234.5), ("Пётр", LONG_TEXT, -0.01), ("удалён", "x", 1)], (2,)),
    ("tovar.fp.dbf", "tovar", "fp", "cp1251", "TITLE C(15); INFO M; QTY N(5,0)",
     [("Чай", "", 7), ("Кофе", LONG_TEXT * 3, 12)], ()),
    ("zakaz.dbf", "zakaz", "vfp", "cp1251", "CODE C(6) null; REMARK M null; PRICE N(9,3) null",
     [("A1", "срочно", 12.125), (fb.dbf.Null, fb.dbf.Null, fb.dbf.Null)], ()),
    ("sklad.dbf", "sklad", "db3", "cp866", "PLACE C(10); CAP N(4,0)", [("Склад 1", 10), ("Склад 2", 20)], ()),
    # Memo fields only: the typed table gets no column but the memo's.
    ("notes.dbf", "notes", "db3", "cp866", "NOTE M", [("первая",), (LONG_TEXT,), ("удалена",)], (2,)),
    # Firebird takes KLIENT for klient: the second of them gets a name of its own.
    ("old/KLIENT.DBF", "KLIENT_2", "db3", "cp866", "NAME C(8); NOTE M", [("Анна", "старая запись")], ()),
)


def writeSources(folder):
    os.mkdir(os.path.join(folder, "old"))
    for path, _, kind, codePage, spec, rows, deleted in SOURCES:
        fb.writeDbfTable(os.path.join(folder, path), kind, codePage, spec, rows, deleted)


def expectedRows(path):
    """Each record dbfread keeps, as its values by field name: text and memos as bytes, numbers as Decimal."""
    table = dbfread.DBF(path, encoding="latin1", load=True)
    rows = []
    for record in table.records:
        row = {}
        for field in table.fields:
            value = record[field.name]
            if field.type == "0":
                continue
            if isinstance(value, str):
                value = value.encode("latin1")
            elif isinstance(value, (int, float)) and not isinstance(value, bool):
                value = decimal.Decimal(repr(value))
            row[field.name] = value
        rows.append(row)
    return rows


def select(table, fields):
    """A query of the typed table that isql prints losslessly: text and BLOBs in hexadecimal pieces."""
    columns = []
    for name, kind in fields:
        if kind in "CM":
            columns += [f"CAST(SUBSTRING({name} FROM {1 + k * PIECE} FOR {PIECE}) AS VARCHAR({PIECE}) CHARACTER SET "
                        f"OCTETS) AS {name}_{k}" for k in range(3)]
        else:
            columns.append(f"{name} AS {name}_0")
    return f"SELECT '{table}' AS ROWSTART, {', '.join(columns)} FROM {table}_data;\n"


def parseRows(output, tables):
    """isql's list output as rows of (table, {field: value}), pieces of text joined."""
    rows = []
    for key, value in fb.listPairs(output, value=r".*"):
        value = value.strip()
        if key == "ROWSTART":
            rows.append((value, {}))
            continue
        column, _ = key.rsplit("_", 1)
        name, kind = tables[rows[-1][0]][column]
        current = rows[-1][1]
        if value == "<null>":
            current.setdefault(name, None)
        elif kind in "CM":
            current[name] = (current.get(name) or b"") + bytes.fromhex(value)
        else:
            current[name] = decimal.Decimal(value)
    return rows


def checkCase(cli, firebird, folder, case):
    writeSources(folder)
    problems = []
    sources = [path for path, *_ in SOURCES]
    for dialect, charset in LOADS:
        result = subprocess.run([cli, "-q", "--typed", "--dialect", str(dialect), *sources], cwd=folder,
                                capture_output=True, stdin=subprocess.DEVNULL, timeout=60)
        if result.returncode != 0:
            raise fb.TestFailure(f"dbf2ext-cli failed: {result.stderr.decode(errors='replace')}")
        scripts = []
        tables = {}
        queries = ""
        for path, table, *_ in SOURCES:
            stem = os.path.join(folder, os.path.dirname(path), os.path.basename(path).split(".")[0])
            scripts += [stem + ".sql", stem + ".typed.sql"]
            with open(stem + ".sql", encoding="utf-8") as stream:
                columns = re.findall(r"\n {7}(\S+) +char\(", stream.read())[1:]
            read = dbfread.DBF(os.path.join(folder, path), load=False).fields
            fields = [(column, field.name, "M" if field.type in "MGP" else field.type)
                      for column, field in zip(columns, read) if field.type != "0"]
            tables[table] = {column: (name, kind) for column, name, kind in fields}
            queries += select(table, [(column, kind) for column, _, kind in fields])
            queries += f"SELECT '{table}' AS COLUMNS_OF, TRIM(RDB$FIELD_NAME) AS COLUMN_NAME FROM " \
                       f"RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = '{table.upper()}_DATA';\n"
        text = fb.TFirebird.creation(dialect, firebird.database(f"batch-{dialect}-{charset}"), charset)
        text += "".join(f"INPUT {fb.sqlString(script)};\n" for script in scripts)
        text += "SET LIST ON;\n" + queries
        output = firebird.isql(f"batch-{dialect}-{charset}", text.encode()).decode("ascii")
        columnsOf = {}
        for table, column in re.findall(r"COLUMNS_OF +(\S+)\s+COLUMN_NAME +(\S+)", output):
            columnsOf.setdefault(table, []).append(column)
        got = parseRows(re.sub(r"COLUMNS_OF +\S+\s+COLUMN_NAME +\S+\s*", "", output), tables)
        for path, table, _, _, _, written, deleted in SOURCES:
            expected = expectedRows(os.path.join(folder, path))
            # dbfread reads no null flags: a value written as NULL must be NULL.
            kept = [row for index, row in enumerate(written) if index not in deleted]
            for row, values in zip(expected, kept):
                for name, value in zip(list(row), values):
                    if value is fb.dbf.Null:
                        row[name] = None
            loaded = [row for name, row in got if name == table]
            columns = sorted(columnsOf.get(table, []))
            if columns != sorted(tables[table]):
                problems.append(f"dialect {dialect}, default {charset}: {table}_data has the columns {columns}, "
                                f"{sorted(tables[table])} expected: none the user did not ask for")
            if loaded != expected:
                problems.append(f"dialect {dialect}, default {charset}, table {table}: Firebird has {loaded!r:.400}, "
                                f"dbfread reads {expected!r:.400}")
    print(f"batch: {len(SOURCES)} sources of one call loaded into one database in each of {LOADS}")
    return problems


if __name__ == "__main__":
    if dbfread is None:
        print(f"FAILED: the dbfread module is missing for {sys.executable}; scripts/install-deps.sh installs it")
        sys.exit(1)
    sys.exit(fb.main(__doc__, ["one_database"], checkCase, tools=()))
