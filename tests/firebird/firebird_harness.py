"""What the Firebird tests share: an embedded Firebird 3 without a server, isql runs, SQL literals, records cut
into fields, isql's rows and the columns a table declares, and the main that skips without Firebird and prints the
problems a case finds."""

import argparse
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

try:
    import dbf
except ImportError:
    dbf = None

SKIPPED = 77
# A hung isql must not hold the run until ctest's own timeout.
ISQL_TIMEOUT = 100
MAX_PROBLEMS_SHOWN = 40


class TestFailure(Exception):
    pass


def recodingOf(fromPage, toPage, extra):
    """Maps each byte to the byte of the same character in the other code page; bytes whose character the other
    page lacks stay as they are."""
    table = bytearray(range(256))
    for byte in range(0x80, 0x100):
        try:
            table[byte] = bytes([byte]).decode(fromPage).encode(toPage)[0]
        except UnicodeError:
            pass
    for source, target in extra.items():
        table[source] = target
    return bytes(table)


# The bullet of 1251 has no equal in 866; it is paired with the bullet operator there, both ways.
RECODING = {
    "none": bytes(range(256)),
    "ansi-oem": recodingOf("cp1251", "cp866", {0x95: 0xF9}),
    "oem-ansi": recodingOf("cp866", "cp1251", {0xF9: 0x95}),
}


def cutRecord(record, lengths):
    """The record cut into the deletion flag and one byte string per field length."""
    parts = [record[:1]]
    offset = 1
    for length in lengths:
        parts.append(record[offset:offset + length])
        offset += length
    return parts


def sqlString(text):
    return "'" + text.replace("'", "''") + "'"


def octets(expression, length, alias):
    # OCTETS makes isql print the bytes in hexadecimal: nothing is converted or trimmed on the way.
    return f"CAST({expression} AS CHAR({length}) CHARACTER SET OCTETS) AS {alias}"


def listPairs(output, value=r"\S+", kind="isql"):
    """isql's list output as (column, value) pairs in order; a line that is no column name and a value matching
    the pattern `value` is a TestFailure."""
    pairs = []
    for line in output.splitlines():
        if not line.strip():
            continue
        match = re.fullmatch(rf"([A-Z][A-Z0-9_$]*) +({value})", line)
        if not match:
            raise TestFailure(f"{kind}: unexpected isql line: {line!r}")
        pairs.append((match.group(1), match.group(2)))
    return pairs


def run(command):
    """Runs a program and returns its result; a nonzero status is a TestFailure with its stderr."""
    result = subprocess.run(command, capture_output=True, stdin=subprocess.DEVNULL, timeout=60)
    if result.returncode != 0:
        raise TestFailure(f"{' '.join(command)} failed (status {result.returncode}):\n"
                          f"{result.stderr.decode(errors='replace')}")
    return result


def firebirdHome():
    found = sorted(glob.glob("/usr/lib/*/firebird/3.0"))
    return found[0] if found and shutil.which("isql-fb") else None


def writeDbfTable(path, kind, codePage, spec, rows, deleted=()):
    """Writes a table with python3-dbf (`kind` db3, fp, vfp ...), its records `rows`, those at `deleted` marked
    deleted; returns the path."""
    table = dbf.Table(path, spec, dbf_type=kind, codepage=codePage)
    table.open(dbf.READ_WRITE)
    for row in rows:
        table.append(row)
    for index in deleted:
        dbf.delete(table[index])
    table.close()
    return path

class TFirebird:
    """An embedded Firebird 3 with its own root folder, so that external files may be read anywhere."""

    def __init__(self, home, folder):
        self.root = os.path.join(folder, "firebird")
        os.mkdir(self.root)
        # The intl folder is copied: linked, every character set but NONE fails, and the scripts declare some.
        for entry in os.listdir(home):
            if entry == "intl":
                shutil.copytree(os.path.join(home, entry), os.path.join(self.root, entry))
            elif entry != "firebird.conf":
                os.symlink(os.path.join(home, entry), os.path.join(self.root, entry))
        with open(os.path.join(self.root, "firebird.conf"), "w", encoding="ascii") as stream:
            stream.write("ExternalFileAccess = Full\nProviders = Engine12\n")
        self.lock = os.path.join(folder, "firebird-lock")
        os.mkdir(self.lock)
        self.folder = folder
        self.databases = 0

    def database(self, name):
        return os.path.join(self.folder, name + ".fdb")

    @staticmethod
    def creation(dialect, database, charset="NONE"):
        """The isql lines that create a database of the dialect and default character set and connect to it."""
        return (f"SET SQL DIALECT {dialect};\nSET NAMES NONE;\n"
                f"CREATE DATABASE {sqlString(database)} USER 'SYSDBA' DEFAULT CHARACTER SET {charset};\n")

    def isql(self, name, text):
        """Runs the isql script `text` (bytes) and returns isql's output as bytes; anything on stderr fails."""
        script = os.path.join(self.folder, name + ".isql")
        with open(script, "wb") as stream:
            stream.write(text)
        environment = dict(os.environ, FIREBIRD=self.root, FIREBIRD_LOCK=self.lock, FIREBIRD_TMP=self.folder)
        result = subprocess.run(["isql-fb", "-b", "-q", "-i", script], capture_output=True, env=environment,
                                stdin=subprocess.DEVNULL, timeout=ISQL_TIMEOUT)
        if result.returncode != 0 or result.stderr:
            raise TestFailure(f"isql failed on {name} (status {result.returncode}):\n"
                              f"{result.stderr.decode(errors='replace')}"
                              f"{result.stdout.decode(errors='replace')[-2000:]}")
        return result.stdout

    def run(self, dialect, body):
        """Creates a fresh database of the dialect (default character set NONE), runs `body` in it, removes it and
        returns isql's output."""
        self.databases += 1
        name = f"db{self.databases}"
        database = self.database(name)
        try:
            return self.isql(name, self.creation(dialect, database).encode() + body).decode("ascii")
        finally:
            if os.path.exists(database):
                os.remove(database)


# Firebird's numbers for the types a typed table declares, in RDB$FIELDS.RDB$FIELD_TYPE.
TYPE_NAMES = {7: "smallint", 8: "integer", 16: "bigint", 27: "double precision", 12: "date", 35: "timestamp",
              23: "boolean", 37: "varchar", 14: "char"}


def typeQuery(table):
    """The query of a table's columns: name, type, subtype, precision, scale, characters and character set."""
    return (f"SELECT TRIM(R.RDB$FIELD_NAME) AS COLUMN_NAME, F.RDB$FIELD_TYPE AS FIELD_TYPE, "
            f"COALESCE(F.RDB$FIELD_SUB_TYPE, 0) AS SUB_TYPE, COALESCE(F.RDB$FIELD_PRECISION, 0) AS FIELD_PRECISION, "
            f"F.RDB$FIELD_SCALE AS FIELD_SCALE, COALESCE(F.RDB$CHARACTER_LENGTH, 0) AS CHARACTERS, "
            f"TRIM(COALESCE(C.RDB$CHARACTER_SET_NAME, '-')) AS CHARSET FROM RDB$RELATION_FIELDS R "
            f"JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = R.RDB$FIELD_SOURCE "
            f"LEFT JOIN RDB$CHARACTER_SETS C ON C.RDB$CHARACTER_SET_ID = F.RDB$CHARACTER_SET_ID "
            f"WHERE R.RDB$RELATION_NAME = '{table.upper()}' ORDER BY R.RDB$FIELD_POSITION;\n")


def declaredType(row):
    """A column of typeQuery's answer as the typed script declares it: "numeric(9,2)", "varchar(20) WIN1251"."""
    kind = TYPE_NAMES.get(int(row["FIELD_TYPE"]), row["FIELD_TYPE"])
    if kind in ("smallint", "integer", "bigint") and row["SUB_TYPE"] in ("1", "2"):
        return f"numeric({row['FIELD_PRECISION']},{-int(row['FIELD_SCALE'])})"
    if kind in ("varchar", "char"):
        return f"{kind}({row['CHARACTERS']}) {row['CHARSET']}"
    return kind


def listRows(output):
    """isql's list output (SET LIST ON) as one dictionary per row; rows are separated by empty lines."""
    rows = [{}]
    for line in output.splitlines():
        if not line.strip():
            if rows[-1]:
                rows.append({})
            continue
        key, _, value = line.partition(" ")
        rows[-1][key] = value.strip()
    return [row for row in rows if row]


def main(description, cases, check, tools=("ogr2ogr",)):
    """Runs one case of a Firebird test: `check(cli, firebird, folder, case)` returns the problems it found, or
    raises TestFailure. Returns the exit status: 77 without Firebird, 1 on a problem or a missing tool, else 0."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--cli", required=True, help="the dbf2ext-cli program")
    parser.add_argument("case", choices=cases)
    arguments = parser.parse_args()

    home = firebirdHome()
    if home is None:
        print("SKIPPED: Firebird 3 is not installed (isql-fb and /usr/lib/<arch>/firebird/3.0 are needed; "
              "scripts/install-deps.sh installs them)")
        return SKIPPED
    missing = [tool for tool in tools if not shutil.which(tool)]
    if dbf is None:
        missing.append(f"the dbf module for {sys.executable}")
    if missing:
        print(f"FAILED: missing {', '.join(missing)}; scripts/install-deps.sh installs them")
        return 1

    with tempfile.TemporaryDirectory(prefix="dbf2ext-firebird-") as folder:
        try:
            problems = check(arguments.cli, TFirebird(home, folder), folder, arguments.case)
        except TestFailure as failure:
            problems = [str(failure)]
    for problem in problems[:MAX_PROBLEMS_SHOWN]:
        print(f"FAILED: {arguments.case}: {problem}")
    if len(problems) > MAX_PROBLEMS_SHOWN:
        print(f"FAILED: {arguments.case}: {len(problems) - MAX_PROBLEMS_SHOWN} more differences")
    return 1 if problems else 0
