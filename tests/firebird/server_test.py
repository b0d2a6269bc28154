#!/usr/bin/python3
"""Starts a Firebird 3 server of its own (firebird3.0-server's program, never its system service) on a free
127.0.0.1 port with a private firebird.conf, lock folder and security database, loads tables into a database of it
with `dbf2ext-cli --load 127.0.0.1/PORT:PATH` over TCP, and stops it.

- over_tcp: a folder of mixed tables (dBASE III with .dbt, FoxPro 2 with .fpt, Visual FoxPro with nulls, ogr2ogr's)
  loads with ISC_USER and ISC_PASSWORD, then again with --user and --password-file under --if-exists append; every
  value equals dbfread's, twice over, and no staging table or data file is left; a wrong password is refused.
- refused_folder: a server whose ExternalFileAccess does not list --external-dir: status 2, the console says what to
  add to firebird.conf, and nothing is left in the database or the folder.

Exit status 77 means Firebird or its server is not installed (ctest skips).
"""

import os
import shutil
import socket
import subprocess
import sys
import time

import firebird_harness as fb
import load_test as lt

SERVER = "/usr/sbin/firebird"
SECURITY = "/var/lib/firebird/3.0/system/security3.fdb"
PASSWORD = "s3cret-Pw"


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
                            f"CREATE OR ALTER USER SYSDBA PASSWORD '{PASSWORD}' USING PLUGIN Srp;\nCOMMIT;\n")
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

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

    def createDatabase(self, path):
        self.isql("create", f"CREATE DATABASE {fb.sqlString(self.address(path))} USER 'SYSDBA' PASSWORD "
                            f"'{PASSWORD}' DEFAULT CHARACTER SET UTF8;\nCOMMIT;\n", clientEnvironment())


def clientEnvironment():
    """The environment of a client program: nothing of the server's, no credentials."""
    return {key: value for key, value in os.environ.items()
            if not key.startswith("FIREBIRD") and key not in ("ISC_USER", "ISC_PASSWORD")}


def runCli(cli, folder, arguments, credentials):
    environment = clientEnvironment()
    environment["TMPDIR"] = os.path.join(folder, "run-tmp")
    os.makedirs(environment["TMPDIR"], exist_ok=True)
    environment.update(credentials)
    result = subprocess.run([cli, *arguments], capture_output=True, stdin=subprocess.DEVNULL, env=environment,
                            timeout=100)
    return result.returncode, result.stdout.decode(errors="replace"), result.stderr.decode(errors="replace")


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
    if os.listdir(external):
        problems.append(f"left in --external-dir: {os.listdir(external)}")
    server.stop()
    problems += lt.checkClean(firebird, database, lt.TCliRun(cli, folder), "over TCP")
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


def checkCase(cli, firebird, folder, case):
    if lt.dbfread is None:
        raise fb.TestFailure(f"the dbfread module is missing for {sys.executable}")
    external = os.path.join(folder, "external")
    os.mkdir(external)
    access = f"Restrict {external}" if case == "over_tcp" else "None"
    server = TServer(fb.firebirdHome(), folder, access)
    server.start()
    try:
        if case == "over_tcp":
            return checkOverTcp(cli, firebird, folder, server)
        return checkRefusedFolder(cli, firebird, folder, server)
    finally:
        server.stop()


if __name__ == "__main__":
    if not (os.access(SERVER, os.X_OK) and os.path.exists(SECURITY)):
        print(f"SKIPPED: the Firebird server is not installed ({SERVER} and {SECURITY} come with "
              "firebird3.0-server; scripts/install-deps.sh installs it without starting its service)")
        sys.exit(fb.SKIPPED)
    sys.exit(fb.main(__doc__, ("over_tcp", "refused_folder"), checkCase))
