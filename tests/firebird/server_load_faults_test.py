#!/usr/bin/python3
"""Fault cases of `dbf2ext-cli --load` into a database of a Firebird 3 server of the test's own (server_test.py's, on
a free 127.0.0.1 port), over TCP: each must leave the database as before the table that failed, with no staging
table in it and no data file in --external-dir.

- failing_value: a batch whose middle table's insert fails (appended to a table whose column is too narrow): status
  2, that table holds its one row as before, the others load.
- signals: SIGINT and SIGTERM during the insert of a large table, timed from a whole load of it (sooner when the load
  committed first): status 130 and 143, no such table, the table loaded before untouched.
- two_at_once: a second program loads three tables while the first inserts a large one: both end with status 0 and
  every table holds all its rows.

Exit status 77 means Firebird or its server is not installed (ctest skips).
"""

import os
import signal
import subprocess
import sys
import time

import firebird_harness as fb
import load_test as lt
import server_test as st

CREDENTIALS = {"ISC_USER": "SYSDBA", "ISC_PASSWORD": st.PASSWORD}


class TServedLoad:
    """A server with a database, and dbf2ext-cli runs into it over TCP."""

    def __init__(self, cli, folder, server, database):
        self.cli = cli
        self.folder = folder
        self.server = server
        self.database = database
        self.external = os.path.join(folder, "external")

    def arguments(self, database, sources, options=()):
        return ["--load", self.server.address(database), "--external-dir", self.external, *options, *sources]

    def start(self, sources, options=(), database=None):
        environment = st.clientEnvironment()
        environment["TMPDIR"] = os.path.join(self.folder, "run-tmp")
        os.makedirs(environment["TMPDIR"], exist_ok=True)
        environment.update(CREDENTIALS)
        return subprocess.Popen([self.cli, *self.arguments(database or self.database, sources, options)],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                                env=environment)

    def run(self, sources, options=(), database=None):
        return st.runCli(self.cli, self.folder, self.arguments(database or self.database, sources, options),
                         CREDENTIALS)

    def leftInFolder(self, label):
        return [f"{label}: left in --external-dir: {os.listdir(self.external)}"] if os.listdir(self.external) else []


def tablesOf(firebird, database):
    return firebird.isql("tables", f"CONNECT {fb.sqlString(database)} USER 'SYSDBA';\nSHOW TABLES;\n"
                         .encode()).decode("ascii").split()


def checkFailingValue(cli, firebird, folder, server):
    sources = lt.mixedFolder(os.path.join(folder, "tables"))
    database = os.path.join(folder, "failing.fdb")
    # "Ann" does not fit: the insert fails on the table's second row, after the first went in.
    firebird.isql("narrow", (fb.TFirebird.creation(3, database, "UTF8")
                             + "CREATE TABLE people (NAME varchar(2) character set DOS866, QTY integer, PRICE "
                               "numeric(8,2), BORN date, OK boolean, NOTE blob sub_type text character set DOS866);\n"
                               "INSERT INTO people (NAME) VALUES ('ok');\nCOMMIT;\n").encode())
    before = lt.dumpTable(firebird, database, "people")
    load = TServedLoad(cli, folder, server, database)
    server.start()
    try:
        status, out, err = load.run([sources[1][0], sources[0][0], sources[2][0]], ["--if-exists", "append"])
    finally:
        server.stop()
    problems = []
    if status != 2:
        problems.append(f"status {status} where 2 is expected: {err}")
    if "people.dbf: table people not loaded" not in err or "truncation" not in err:
        problems.append(f"the console does not say why people failed: {err!r}")
    if "2 of 3 tables loaded" not in out:
        problems.append(f"the total does not say 2 of 3: {out!r}")
    problems += lt.compareRows("the failed table", lt.dumpTable(firebird, database, "people"), before)
    for table, count in (("stock", 4), ("orders", 3)):
        if lt.rowCount(firebird, database, table) != count:
            problems.append(f"{table}: {lt.rowCount(firebird, database, table)} rows where {count} are expected")
    problems += lt.checkClean(firebird, database, lt.TCliRun(cli, folder), "a failing insert over TCP")
    print(f"a failing insert over TCP: status {status}, the table as it was, the others loaded")
    return problems + load.leftInFolder("a failing insert")


def signalDuringInsert(load, server, big, number, name, delay):
    """Sends the signal `delay` seconds into a load of `big`; on a busy machine the load may have committed by then
    (its summary says so), and the table is dropped and the signal sent sooner, up to three times."""
    for _ in range(3):
        process = load.start([big])
        time.sleep(delay)
        process.send_signal(number)
        out, err = process.communicate(timeout=100)
        print(f"{name} over TCP: status {process.returncode}, {delay:.1f} s into the load")
        if "1 of 1 tables loaded" not in out.decode(errors="replace"):
            break
        server.isql("drop", f"CONNECT {fb.sqlString(load.server.address(load.database))} USER 'SYSDBA' PASSWORD "
                            f"'{st.PASSWORD}';\nDROP TABLE big;\nCOMMIT;\n", st.clientEnvironment())
        delay /= 2
    else:
        return [f"{name}: the load committed before the signal three times"]
    if process.returncode != 128 + number:
        return [f"{name}: status {process.returncode} where {128 + number} is expected: {err.decode(errors='replace')}"]
    return []


def checkSignals(cli, firebird, folder, server):
    big = lt.largeTable(os.path.join(folder, "big.dbf"), 600000)
    small = lt.largeTable(os.path.join(folder, "small.dbf"), 10)
    database = os.path.join(folder, "signals.fdb")
    timing = os.path.join(folder, "timing.fdb")
    load = TServedLoad(cli, folder, server, database)
    problems = []
    server.start()
    try:
        server.createDatabase(database)
        server.createDatabase(timing)
        status, _, err = load.run([small])
        if status != 0:
            raise fb.TestFailure(f"the first load ended with status {status}: {err}")
        # A whole load says how long one takes; the insert is most of it, so past half of it the insert runs.
        started = time.monotonic()
        status, _, err = load.run([big], database=timing)
        whole = time.monotonic() - started
        if status != 0:
            raise fb.TestFailure(f"the timing load ended with status {status}: {err}")
        for number, name in ((signal.SIGINT, "SIGINT"), (signal.SIGTERM, "SIGTERM")):
            problems += signalDuringInsert(load, server, big, number, name, whole * 0.6)
    finally:
        server.stop()
    if "BIG" in tablesOf(firebird, database):
        problems.append("the interrupted table BIG is in the database")
    if lt.rowCount(firebird, database, "small") != 10:
        problems.append(f"small holds {lt.rowCount(firebird, database, 'small')} rows where 10 are expected")
    problems += lt.checkClean(firebird, database, lt.TCliRun(cli, folder), "signals over TCP")
    return problems + load.leftInFolder("signals")


def checkTwoAtOnce(cli, firebird, folder, server):
    big = lt.largeTable(os.path.join(folder, "big.dbf"), 400000)
    sources = lt.mixedFolder(os.path.join(folder, "tables"))
    database = os.path.join(folder, "shared.fdb")
    load = TServedLoad(cli, folder, server, database)
    server.start()
    try:
        server.createDatabase(database)
        first = load.start([big])
        time.sleep(0.8)
        status, _, err = load.run([sources[0][0], sources[1][0], sources[2][0]])
        problems = lt.checkTwoPrograms(first, status, err, 400000)
    finally:
        server.stop()
    for table, count in (("big", 400000), ("people", 3), ("stock", 4), ("orders", 3)):
        if table.upper() not in tablesOf(firebird, database):
            problems.append(f"{table} is not in the database")
        elif lt.rowCount(firebird, database, table) != count:
            problems.append(f"{table}: {lt.rowCount(firebird, database, table)} rows where {count} are expected")
    problems += lt.checkClean(firebird, database, lt.TCliRun(cli, folder), "two programs over TCP")
    print("two programs into one server's database at once: both loaded whole")
    return problems + load.leftInFolder("two programs")


def checkCase(cli, firebird, folder, case):
    if lt.dbfread is None:
        raise fb.TestFailure(f"the dbfread module is missing for {sys.executable}")
    external = os.path.join(folder, "external")
    os.mkdir(external)
    server = st.TServer(fb.firebirdHome(), folder, f"Restrict {external}")
    try:
        if case == "failing_value":
            return checkFailingValue(cli, firebird, folder, server)
        if case == "signals":
            return checkSignals(cli, firebird, folder, server)
        return checkTwoAtOnce(cli, firebird, folder, server)
    finally:
        server.stop()


if __name__ == "__main__":
    if not (os.access(st.SERVER, os.X_OK) and os.path.exists(st.SECURITY)):
        print(f"SKIPPED: the Firebird server is not installed ({st.SERVER} and {st.SECURITY} come with "
              "firebird3.0-server; scripts/install-deps.sh installs it without starting its service)")
        sys.exit(fb.SKIPPED)
    sys.exit(fb.main(__doc__, ("failing_value", "signals", "two_at_once"), checkCase))
