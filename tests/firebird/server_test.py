#!/usr/bin/python3
"""Starts a Firebird 3 server of its own (firebird3.0-server's program, never its system service) on a free
127.0.0.1 port with a private firebird.conf, lock folder and security database, loads tables into a database of it
with `dbf2ext-cli --load 127.0.0.1/PORT:PATH` over TCP, and stops it.

- over_tcp: a folder of mixed tables (dBASE III with .dbt, FoxPro 2 with .fpt, Visual FoxPro with nulls, ogr2ogr's)
  loads with ISC_USER and ISC_PASSWORD, then again with --user and --password-file under --if-exists append; every
  value equals dbfread's, twice over, and no staging table or data file is left; a wrong password is refused.
- refused_folder: a server whose ExternalFileAccess does not list --external-dir: status 2, the console says what to
  add to firebird.conf, and nothing is left in the database or the folder.
- stopped: the server stopped (SIGTERM) and killed (SIGKILL) during the insert of a batch's second table: the program
  ends soon with status 2 and names the table, its folder in --external-dir is gone; once the server runs again, the
  next load removes the staging left, the table that was loading is not there and the first table is whole.
- signals: SIGINT and SIGTERM during the insert over TCP: status 130 and 143, the statement cancelled on the
  server, no table, no staging, nothing in --external-dir, the table loaded before whole.
- frozen: the server stops answering (SIGSTOP) during the insert, then SIGINT: the program ends with 130 soon after,
  its folder in --external-dir gone; once the server answers again the next load removes the staging left.
- killed: loads of SYSDBA and of another user killed with SIGKILL during the insert; the other user's next run
  removes its own leftovers (staging, the half-made table, the data files) and leaves SYSDBA's, whose attachments it
  cannot see; SYSDBA's next run removes the rest; both run while a third load inserts, whose staging they leave
  alone, and which loads whole.

Exit status 77 means Firebird or its server is not installed (ctest skips).
"""

import os
import shutil
import signal
import socket
import subprocess
import sys
import time

import firebird_harness as fb
import load_test as lt

SERVER = "/usr/sbin/firebird"
SECURITY = "/var/lib/firebird/3.0/system/security3.fdb"
PASSWORD = "s3cret-Pw"
# A second user of the server, who sees only its own attachments in MON$ATTACHMENTS.
LOADER, LOADER_PASSWORD = "LOADER", "l0ader-Pw"
# How long a program may take to end once its server is gone.
END_BOUND = 60


def freePort():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class TServer:
    """A Firebird server in a private root: its own firebird.conf, databases.conf, security database (SYSDBA with
    PASSWORD) and lock folder, listening on 127.0.0.1 only."""

    def __init__(self, home, folder, externalAccess):
        self.root = os.path.join(folder, "server-root")
        os.mkdir(self.root)
        for entry in os.listdir(home):
            if entry == "intl":
                shutil.copytree(os.path.join(home, entry), os.path.join(self.root, entry))
            elif entry not in ("firebird.conf", "databases.conf"):
                os.symlink(os.path.join(home, entry), os.path.join(self.root, entry))
        self.security = os.path.join(self.root, "security3.fdb")
        shutil.copyfile(SECURITY, self.security)
        self.port = freePort()
        with open(os.path.join(self.root, "firebird.conf"), "w", encoding="ascii") as stream:
            stream.write(f"RemoteServicePort = {self.port}\nRemoteBindAddress = 127.0.0.1\n"
                         f"ExternalFileAccess = {externalAccess}\nSecurityDatabase = {self.security}\n"
                         "AuthServer = Srp\nAuthClient = Srp\nUserManager = Srp\nWireCrypt = Enabled\n")
        open(os.path.join(self.root, "databases.conf"), "w", encoding="ascii").close()
        self.lock = os.path.join(folder, "server-lock")
        os.mkdir(self.lock)
        self.environment = dict(os.environ, FIREBIRD=self.root, FIREBIRD_LOCK=self.lock, FIREBIRD_TMP=folder)
        self.folder = folder
        # The engine in this process writes the security database directly, before any server runs.
        self.isql("sysdba", f"CONNECT {fb.sqlString(self.security)} USER 'SYSDBA';\n"
                            f"CREATE OR ALTER USER SYSDBA PASSWORD '{PASSWORD}' USING PLUGIN Srp;\n"
                            f"CREATE OR ALTER USER {LOADER} PASSWORD '{LOADER_PASSWORD}' USING PLUGIN Srp;\nCOMMIT;\n")
        self.process = None

    def isql(self, name, text, environment=None):
        script = os.path.join(self.folder, name + ".isql")
        with open(script, "w", encoding="utf-8") as stream:
            stream.write(text)
        result = subprocess.run(["isql-fb", "-b", "-q", "-i", script], capture_output=True,
                                env=environment or self.environment, stdin=subprocess.DEVNULL,
                                timeout=fb.ISQL_TIMEOUT)
        if result.returncode != 0 or result.stderr:
            raise fb.TestFailure(f"isql failed on {name}: {result.stderr.decode(errors='replace')}")
        return result.stdout.decode("utf-8", errors="replace")

    def address(self, path):
        return f"127.0.0.1/{self.port}:{path}"

    def start(self):
        self.process = subprocess.Popen([SERVER], env=self.environment, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise fb.TestFailure(f"the server ended at once with status {self.process.returncode}")
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return
            except OSError:
                time.sleep(0.2)
        raise fb.TestFailure(f"the server does not listen on 127.0.0.1:{self.port}")

    def stop(self, kill=False, patience=30):
        """Stops the server with SIGTERM, or SIGKILL when `kill` or when it has not ended after `patience` seconds;
        returns how it ended: "stopped" or "killed"."""
        if not self.process or self.process.poll() is not None:
            return "stopped"
        if not kill:
            self.process.terminate()
            try:
                self.process.wait(timeout=patience)
                return "stopped"
            except subprocess.TimeoutExpired:
                pass
        self.process.kill()
        self.process.wait()
        return "killed"

    def createDatabase(self, path):
        self.isql("create", f"CREATE DATABASE {fb.sqlString(self.address(path))} USER 'SYSDBA' PASSWORD "
                            f"'{PASSWORD}' DEFAULT CHARACTER SET UTF8;\nCOMMIT;\n", clientEnvironment())


def clientEnvironment():
    """The environment of a client program: nothing of the server's, no credentials."""
    return {key: value for key, value in os.environ.items()
            if not key.startswith("FIREBIRD") and key not in ("ISC_USER", "ISC_PASSWORD")}


def startCli(cli, folder, arguments, credentials):
    environment = clientEnvironment()
    environment["TMPDIR"] = os.path.join(folder, "run-tmp")
    os.makedirs(environment["TMPDIR"], exist_ok=True)
    environment.update(credentials)
    return subprocess.Popen([cli, *arguments], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            stdin=subprocess.DEVNULL, env=environment)


def runCli(cli, folder, arguments, credentials):
    status, out, err = endsWithin(startCli(cli, folder, arguments, credentials), 100)
    if status is None:
        raise fb.TestFailure(f"dbf2ext-cli {' '.join(arguments)} had not ended after 100 s: {err[-500:]}")
    return status, out, err


SYSDBA_CREDENTIALS = {"ISC_USER": "SYSDBA", "ISC_PASSWORD": PASSWORD}
LOADER_CREDENTIALS = {"ISC_USER": LOADER, "ISC_PASSWORD": LOADER_PASSWORD}


def served(server, database, query):
    """The values of the first column of a query run over TCP as SYSDBA, in order."""
    text = (f"CONNECT {fb.sqlString(server.address(database))} USER 'SYSDBA' PASSWORD '{PASSWORD}';\n"
            f"SET LIST ON;\n{query}\n")
    return [value for _, value in fb.listPairs(server.isql("query", text, clientEnvironment()))]


def relationsOf(server, database):
    """The tables of the database that are not Firebird's own, by their stored names."""
    return served(server, database, "SELECT trim(rdb$relation_name) AS N FROM rdb$relations WHERE "
                                    "coalesce(rdb$system_flag, 0) = 0 ORDER BY 1;")


def waitForTable(server, database, table, process, seconds=60):
    """Waits until the load `process` has created `table` (its staging comes in the same transaction, its insert
    right after); False when the program ends first or the time is up."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline and process.poll() is None:
        if table in relationsOf(server, database):
            return True
        time.sleep(0.05)
    return False


def inserting(cli, folder, server, arguments, credentials, table):
    """A load started and let run until it inserts into `table`: the staging is committed with the table, and the
    insert that follows takes seconds."""
    process = startCli(cli, folder, arguments, credentials)
    database = arguments[1].split(":", 1)[1]
    if not waitForTable(server, database, table, process):
        raise fb.TestFailure(f"the load never created table {table}: {endsWithin(process, 60)}")
    time.sleep(0.5)
    return process


def endsWithin(process, seconds):
    """The program's status, stdout and stderr; status None when it had not ended in `seconds` (then it is killed)."""
    try:
        out, err = process.communicate(timeout=seconds)
        return process.returncode, out.decode(errors="replace"), err.decode(errors="replace")
    except subprocess.TimeoutExpired:
        process.kill()
        out, err = process.communicate()
        return None, out.decode(errors="replace"), err.decode(errors="replace")


def stagingIn(names):
    return [name for name in names if name.startswith("DBF2EXT$")]


def leftBehind(cli, firebird, folder, server, database, label):
    """What the loads left: files in --external-dir, then, with the server stopped, staging tables in the database
    and folders in the runs' TMPDIR."""
    external = os.path.join(folder, "external")
    problems = [f"{label}: left in --external-dir: {os.listdir(external)}"] if os.listdir(external) else []
    server.stop()
    return problems + lt.checkClean(firebird, database, lt.TCliRun(cli, folder), label)


def checkOverTcp(cli, firebird, folder, server):
    sources = lt.mixedFolder(os.path.join(folder, "tables"))
    external = os.path.join(folder, "external")
    database = os.path.join(folder, "served.fdb")
    server.createDatabase(database)
    arguments = ["--load", server.address(database), "--external-dir", external, *[path for path, _ in sources]]
    status, out, err = runCli(cli, folder, arguments, {"ISC_USER": "SYSDBA", "ISC_PASSWORD": PASSWORD})
    if status != 0:
        raise fb.TestFailure(f"--load over TCP ended with status {status}:\n{err}{out}")
    passwordFile = os.path.join(folder, "password")
    with open(passwordFile, "w", encoding="ascii") as stream:
        stream.write(PASSWORD + "\n")
    status, out, err = runCli(cli, folder, ["--user", "SYSDBA", "--password-file", passwordFile, "--if-exists",
                                            "append", *arguments], {})
    if status != 0:
        raise fb.TestFailure(f"--load with --password-file ended with status {status}:\n{err}{out}")
    problems = []
    status, out, err = runCli(cli, folder, arguments, {"ISC_USER": "SYSDBA", "ISC_PASSWORD": "wrong"})
    if status != 2 or "user name and password are not defined" not in err:
        problems.append(f"a wrong password: status {status}, {err!r}")
    problems += leftBehind(cli, firebird, folder, server, database, "over TCP")
    for (path, codePage), table in zip(sources, ["people", "stock", "orders", "People_2", "towns"]):
        columns = lt.columnsOf(firebird, database, table)
        expected = lt.expectedRows(path, codePage, columns, 3)
        problems += lt.compareRows(f"{table} over TCP", lt.dumpTable(firebird, database, table), expected + expected)
        print(f"{table}: {len(expected)} rows of {len(columns)} columns loaded twice over TCP, compared")
    return problems


def checkRefusedFolder(cli, firebird, folder, server):
    sources = lt.mixedFolder(os.path.join(folder, "tables"))
    external = os.path.join(folder, "external")
    database = os.path.join(folder, "refusing.fdb")
    server.createDatabase(database)
    status, _, err = runCli(cli, folder, ["--load", server.address(database), "--external-dir", external,
                                          sources[0][0]], {"ISC_USER": "SYSDBA", "ISC_PASSWORD": PASSWORD})
    problems = []
    if status != 2:
        problems.append(f"status {status} where 2 is expected: {err}")
    advice = f'add "ExternalFileAccess = Restrict {external}" to its firebird.conf'
    if advice not in err:
        problems.append(f"the console does not say {advice!r}: {err!r}")
    if os.listdir(external):
        problems.append(f"left in --external-dir: {os.listdir(external)}")
    server.stop()
    problems += lt.checkClean(firebird, database, lt.TCliRun(cli, folder), "a refused folder")
    query = (f"CONNECT {fb.sqlString(database)} USER 'SYSDBA';\nSET LIST ON;\n"
             "SELECT count(*) AS N FROM rdb$relations WHERE rdb$relation_name = 'PEOPLE';\n")
    if fb.listPairs(firebird.isql("tables", query.encode()).decode("ascii")) != [("N", "0")]:
        problems.append("the table of a refused load is in the database")
    print(f"a server that reads no external files in the folder: status {status}, nothing left; it says: "
          f"{err.strip()[-400:]}")
    return problems


def checkStopped(cli, firebird, folder, server):
    """The server goes away during the insert of the batch's second table, stopped (SIGTERM) or killed (SIGKILL)."""
    external = os.path.join(folder, "external")
    small = lt.largeTable(os.path.join(folder, "small.dbf"), 10)
    big = lt.largeTable(os.path.join(folder, "big.dbf"), 2000000)
    after = lt.largeTable(os.path.join(folder, "after.dbf"), 5)
    tiny = lt.largeTable(os.path.join(folder, "tiny.dbf"), 3)
    problems = []
    for kill in (False, True):
        label = "the server killed" if kill else "the server stopped"
        database = os.path.join(folder, f"stopped-{int(kill)}.fdb")
        server.createDatabase(database)
        arguments = ["--load", server.address(database), "--external-dir", external]
        # One table at a time, so that the third starts after the server has gone.
        process = inserting(cli, folder, server, [*arguments, "--jobs", "1", small, big, after], SYSDBA_CREDENTIALS,
                            "BIG")
        stopped = time.monotonic()
        # A server that takes its time over SIGTERM (it did for 30 s on a loaded machine) would let the insert end
        # first: it is killed then, and goes away during the insert all the same.
        ended = server.stop(kill, patience=2)
        status, out, err = endsWithin(process, END_BOUND)
        took = time.monotonic() - stopped
        told = f"status {status} {took:.1f} s after the server was {ended}; {err.strip()[-300:]!r}"
        if status is None:
            problems.append(f"{label}: the program had not ended {END_BOUND} s after: {err!r}")
        elif status != 2:
            problems.append(f"{label}: status {status} where 2 is expected: {err!r}{out!r}")
        for line in ("big.dbf: table big not loaded: the connection to the database was lost",
                     "after.dbf: table after not loaded: the connection to the database was lost"):
            if line not in err:
                problems.append(f"{label}: the console does not say {line!r}: {err!r}")
        if "small.dbf: table small: 10 rows read, 10 loaded" not in out:
            problems.append(f"{label}: the first table's summary is missing: {out!r}")
        if os.listdir(external):
            problems.append(f"{label}: left in --external-dir: {os.listdir(external)}")
        server.start()
        left = relationsOf(server, database)
        status, _, err = runCli(cli, folder, [*arguments, tiny], SYSDBA_CREDENTIALS)
        if status != 0:
            problems.append(f"{label}: the next run ended with status {status}: {err}")
        tables = relationsOf(server, database)
        if tables != ["SMALL", "TINY"]:
            problems.append(f"{label}: the database holds {tables} after the next run, where SMALL and TINY are "
                            "expected")
        server.stop()
        problems += lt.checkClean(firebird, database, lt.TCliRun(cli, folder), label)
        for table, count in (("small", 10), ("tiny", 3)):
            if lt.rowCount(firebird, database, table) != count:
                problems.append(f"{label}: {table} holds {lt.rowCount(firebird, database, table)} rows, not {count}")
        server.start()
        print(f"{label}: the program ended with {told}; the database held {left} when the server ran again, the "
              f"next run left {tables}")
    return problems


def checkSignals(cli, firebird, folder, server):
    """A termination signal cancels the server's statement and rolls the table back."""
    external = os.path.join(folder, "external")
    database = os.path.join(folder, "signals.fdb")
    server.createDatabase(database)
    arguments = ["--load", server.address(database), "--external-dir", external]
    small = lt.largeTable(os.path.join(folder, "small.dbf"), 10, 2)
    big = lt.largeTable(os.path.join(folder, "big.dbf"), 1000000)
    status, _, err = runCli(cli, folder, [*arguments, small], SYSDBA_CREDENTIALS)
    if status != 0:
        raise fb.TestFailure(f"the first load ended with status {status}: {err}")
    problems = []
    for number, name in ((signal.SIGINT, "SIGINT"), (signal.SIGTERM, "SIGTERM")):
        process = inserting(cli, folder, server, [*arguments, big], SYSDBA_CREDENTIALS, "BIG")
        sent = time.monotonic()
        process.send_signal(number)
        status, _, err = endsWithin(process, END_BOUND)
        took = time.monotonic() - sent
        if status != 128 + number:
            problems.append(f"{name}: status {status} where {128 + number} is expected: {err!r}")
        if "big.dbf: table big not loaded: interrupted, rolled back" not in err:
            problems.append(f"{name}: the console does not say the table was rolled back: {err!r}")
        if (tables := relationsOf(server, database)) != ["SMALL"]:
            problems.append(f"{name}: the database holds {tables}, where SMALL alone is expected")
        if os.listdir(external):
            problems.append(f"{name}: left in --external-dir: {os.listdir(external)}")
        print(f"{name} during the insert over TCP: status {status}, {took:.2f} s after the signal")
    problems += leftBehind(cli, firebird, folder, server, database, "signals over TCP")
    columns = lt.columnsOf(firebird, database, "small")
    problems += lt.compareRows("small after the signals", lt.dumpTable(firebird, database, "small"),
                               lt.expectedRows(small, "ascii", columns, 3))
    return problems


def waitUntilDetached(server, database, pid):
    """Waits until the server holds no attachment of the ended program `pid`: a server notices a client gone when it
    next talks to it, at the latest once the statement it runs ends."""
    attachments = f"SELECT count(*) AS N FROM mon$attachments WHERE mon$remote_pid = {pid};"
    deadline = time.monotonic() + 60
    while served(server, database, attachments) != ["0"]:
        if time.monotonic() > deadline:
            raise fb.TestFailure(f"the server still holds the attachments of program {pid} 60 s after it ended")
        time.sleep(0.1)


def checkFrozen(cli, firebird, folder, server):
    """A server that stops answering during the insert (SIGSTOP) holds the program until a signal; the signal cannot
    reach the statement, so the program ends by itself a while after it, its folder removed, and once the server
    answers again the next load removes the staging left."""
    external = os.path.join(folder, "external")
    database = os.path.join(folder, "frozen.fdb")
    server.createDatabase(database)
    arguments = ["--load", server.address(database), "--external-dir", external]
    small = lt.largeTable(os.path.join(folder, "small.dbf"), 10, 2)
    status, _, err = runCli(cli, folder, [*arguments, small], SYSDBA_CREDENTIALS)
    if status != 0:
        raise fb.TestFailure(f"the first load ended with status {status}: {err}")
    process = inserting(cli, folder, server, [*arguments, lt.largeTable(os.path.join(folder, "big.dbf"), 1000000)],
                        SYSDBA_CREDENTIALS, "BIG")
    server.process.send_signal(signal.SIGSTOP)
    try:
        time.sleep(1)
        sent = time.monotonic()
        process.send_signal(signal.SIGINT)
        status, _, err = endsWithin(process, END_BOUND)
        took = time.monotonic() - sent
        left = os.listdir(external)
    finally:
        server.process.send_signal(signal.SIGCONT)
    problems = []
    ended = f"status {status}, {took:.1f} s after SIGINT; {err.strip()[-200:]!r}"
    if status != 130:
        problems.append(f"status {status} {took:.1f} s after SIGINT, where 130 is expected: {err!r}")
    told = "the database did not answer within 30 s of the signal"
    if told not in err:
        problems.append(f"the console does not say {told!r}: {err!r}")
    if left:
        problems.append(f"left in --external-dir: {left}")
    waitUntilDetached(server, database, process.pid)
    status, _, err = runCli(cli, folder, [*arguments, lt.largeTable(os.path.join(folder, "tiny.dbf"), 3, 2)],
                            SYSDBA_CREDENTIALS)
    if status != 0:
        problems.append(f"the next run ended with status {status}: {err}")
    if (tables := relationsOf(server, database)) != ["SMALL", "TINY"]:
        problems.append(f"the database holds {tables} after the next run, where SMALL and TINY are expected")
    problems += leftBehind(cli, firebird, folder, server, database, "a frozen server")
    columns = lt.columnsOf(firebird, database, "small")
    problems += lt.compareRows("small after the frozen server", lt.dumpTable(firebird, database, "small"),
                               lt.expectedRows(small, "ascii", columns, 3))
    print(f"a server frozen during the insert: {ended}")
    return problems


def killedLoad(cli, folder, server, arguments, credentials, table):
    """A load killed with SIGKILL during its insert into `table`, once the server has noticed (at the latest when the
    statement ends, its attachments are gone); the staging tables it left."""
    database = arguments[1].split(":", 1)[1]
    before = stagingIn(relationsOf(server, database))
    process = inserting(cli, folder, server, arguments, credentials, table)
    process.kill()
    process.communicate()
    waitUntilDetached(server, database, process.pid)
    left = [name for name in stagingIn(relationsOf(server, database)) if name not in before]
    if not left:
        raise fb.TestFailure(f"the load killed during the insert into {table} left no staging")
    return left


def checkKilledLoads(cli, firebird, folder, server):
    """Loads killed with SIGKILL leave staging behind; each user's next run removes what it can judge, never the
    staging of a load still going (held still with SIGSTOP while the others run)."""
    external = os.path.join(folder, "external")
    database = os.path.join(folder, "killed.fdb")
    server.createDatabase(database)
    server.isql("grant", f"CONNECT {fb.sqlString(server.address(database))} USER 'SYSDBA' PASSWORD '{PASSWORD}';\n"
                         f"GRANT CREATE TABLE TO USER {LOADER};\nGRANT DROP ANY TABLE TO USER {LOADER};\nCOMMIT;\n",
                clientEnvironment())
    arguments = ["--load", server.address(database), "--external-dir", external]
    paths = {name: lt.largeTable(os.path.join(folder, f"{name}.dbf"), records)
             for name, records in (("small", 10), ("big", 600000), ("bulk", 600000), ("more", 600000),
                                   ("live", 600000), ("tiny", 3), ("least", 2))}
    status, _, err = runCli(cli, folder, [*arguments, paths["small"]], SYSDBA_CREDENTIALS)
    if status != 0:
        raise fb.TestFailure(f"the first load ended with status {status}: {err}")
    live = inserting(cli, folder, server, [*arguments, paths["live"]], SYSDBA_CREDENTIALS, "LIVE")
    live.send_signal(signal.SIGSTOP)
    try:
        ofLive = stagingIn(relationsOf(server, database)) + ["LIVE"]
        liveFolders = set(os.listdir(external))
        ofSysdba = killedLoad(cli, folder, server, [*arguments, paths["big"]], SYSDBA_CREDENTIALS, "BIG") + ["BIG"]
        folders = set(os.listdir(external)) - liveFolders
        ofLoader = killedLoad(cli, folder, server, [*arguments, paths["bulk"]], LOADER_CREDENTIALS, "BULK") + ["BULK"]
        problems = []
        if len(folders) != 1 or len(set(os.listdir(external)) - liveFolders - folders) != 1:
            problems.append(f"the killed loads left {os.listdir(external)} in --external-dir, one folder each is "
                            "expected")
        # The other user sees only its own attachments (and may drop any table): it removes its own leftovers and
        # no one else's; SYSDBA sees every attachment and removes every user's, but the live load's.
        for label, credentials, source, gone, kept, keptFolders in (
                (LOADER, LOADER_CREDENTIALS, paths["tiny"], ofLoader, ofSysdba + ofLive, folders),
                ("SYSDBA", SYSDBA_CREDENTIALS, paths["least"], None, ofLive, set())):
            if gone is None:
                # Another leftover of the other user's, for SYSDBA to remove.
                before = set(os.listdir(external))
                gone = ofSysdba + killedLoad(cli, folder, server, [*arguments, paths["more"]], LOADER_CREDENTIALS,
                                             "MORE") + ["MORE"]
                if len(set(os.listdir(external)) - before) != 1:
                    problems.append(f"the second killed load of {LOADER} left no folder in --external-dir")
            status, _, err = runCli(cli, folder, [*arguments, source], credentials)
            if status != 0:
                problems.append(f"{label}'s run after the kills: status {status}: {err}")
            tables = relationsOf(server, database)
            if still := [name for name in gone if name in tables]:
                problems.append(f"{label}'s run left {still} of a killed load")
            if missing := [name for name in kept if name not in tables]:
                problems.append(f"{label}'s run dropped {missing}, which it cannot know for a killed load's")
            if set(os.listdir(external)) - liveFolders != keptFolders:
                problems.append(f"{label}'s run left {os.listdir(external)} in --external-dir, where "
                                f"{keptFolders or 'none'} of the killed loads are expected beside the live one's")
            print(f"{label}'s run: dropped {gone}, left {[name for name in kept if name in tables]}")
    finally:
        live.send_signal(signal.SIGCONT)
    status, out, err = endsWithin(live, 100)
    if status != 0 or "table live: 600000 rows read, 600000 loaded" not in out:
        problems.append(f"the live load: status {status}: {err}{out}")
    problems += leftBehind(cli, firebird, folder, server, database, "after the killed loads")
    tables = [value for _, value in fb.listPairs(firebird.isql("names", (
        f"CONNECT {fb.sqlString(database)} USER 'SYSDBA';\nSET LIST ON;\nSELECT trim(rdb$relation_name) AS N FROM "
        "rdb$relations WHERE coalesce(rdb$system_flag, 0) = 0 ORDER BY 1;\n").encode()).decode("ascii"))]
    if tables != ["LEAST", "LIVE", "SMALL", "TINY"]:
        problems.append(f"the database holds {tables} at the end")
    for table, count in (("small", 10), ("tiny", 3), ("least", 2), ("live", 600000)):
        if lt.rowCount(firebird, database, table) != count:
            problems.append(f"{table} holds {lt.rowCount(firebird, database, table)} rows where {count} are expected")
    return problems


def checkCase(cli, firebird, folder, case):
    if lt.dbfread is None:
        raise fb.TestFailure(f"the dbfread module is missing for {sys.executable}")
    external = os.path.join(folder, "external")
    os.mkdir(external)
    access = "None" if case == "refused_folder" else f"Restrict {external}"
    server = TServer(fb.firebirdHome(), folder, access)
    server.start()
    try:
        if case == "over_tcp":
            return checkOverTcp(cli, firebird, folder, server)
        if case == "stopped":
            return checkStopped(cli, firebird, folder, server)
        if case == "killed":
            return checkKilledLoads(cli, firebird, folder, server)
        if case == "signals":
            return checkSignals(cli, firebird, folder, server)
        if case == "frozen":
            return checkFrozen(cli, firebird, folder, server)
        return checkRefusedFolder(cli, firebird, folder, server)
    finally:
        server.stop()


if __name__ == "__main__":
    if not (os.access(SERVER, os.X_OK) and os.path.exists(SECURITY)):
        print(f"SKIPPED: the Firebird server is not installed ({SERVER} and {SECURITY} come with "
              "firebird3.0-server; scripts/install-deps.sh installs it without starting its service)")
        sys.exit(fb.SKIPPED)
    sys.exit(fb.main(__doc__, ("over_tcp", "refused_folder", "stopped", "signals", "frozen",
                                          "killed"), checkCase))
