#!/usr/bin/python3
"""The speed table of loading one table into a database, end to end as a user runs each way, the runs alternating:

  (a)  dbf2ext-cli -q --load DB TABLE into a new embedded Firebird 3 database (forced writes as --load sets them);
  (b)  dbf2ext-cli -d -s --typed-script, then isql-fb: a new database, the table script, the typed script;
  (c)  Firebird's untyped floor: dbf2ext-cli -d -s, then isql-fb: a new database, the table script, a table of the
       external table's own char columns and INSERT INTO t SELECT * FROM et (also timed alone, isql's SET STATS);
  (d)  pgdbf TABLE piped into psql, into a new database of a throwaway PostgreSQL 15 cluster.

Each runs with forced writes on and off: (b) and (c) set the new database's with gfix -write async before the run
(Firebird creates it with forced writes on), (a) runs as --load does it in both columns, and (d) runs in one cluster
with fsync and synchronous_commit on and in another with both off. The table is typed_file_bench.py's writer with
wider text fields: 11 fields, 247-byte records (64 MiB at 271,694 records, the default), one value in fifty dirty,
one record in a hundred deleted, code page 1251. pgdbf hands dirty values to PostgreSQL as they are, which refuses
them ("**********" for a numeric), so (d) loads a twin of the table written alike without dirty values, and (a)
runs on that twin too, as (a'), for the head-to-head. Every run's table is counted afterwards.

Then the peak RSS (GNU time's %M) of --load on the 64 MiB table and on one of about --big-mib MiB (the same records
repeated), and benchmarks/load_jobs_bench.py's batch of --jobs-tables tables with --jobs 1 and 4.

    /usr/bin/python3 benchmarks/speed_table_bench.py                 # build/apps/cli/dbf2ext-cli, 7 runs
    /usr/bin/python3 benchmarks/speed_table_bench.py --cli OTHER/dbf2ext-cli --runs 9 --folder /dev/shm

Needs Firebird 3 (isql-fb, gfix, as for the Firebird tests); installs postgresql-15, pgdbf and time with apt-get when
they are missing (as root). PostgreSQL will not run as root: the clusters run as the `postgres` user that Debian's
postgresql-common package creates (runuser -u postgres), in a folder of their own under --folder, with no TCP
socket (listen_addresses '') and a unix socket in that folder; they are stopped and removed on every way out but
SIGKILL, as is everything else the run writes. Each --load runs with a lock folder of the run's own (FIREBIRD_LOCK),
not the shared /tmp/firebird, and every command has a time-out: the run fails, naming the command, rather than hang.
"""

import argparse
import contextlib
import datetime
import os
import re
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tests", "firebird"))
import firebird_harness as fb  # noqa: E402
import typed_file_bench as bench  # noqa: E402

# typed_file_bench's kinds and order, the text fields widened to the 247-byte record of the 64 MiB table.
FIELDS = (("NAME", "C", 60, 0), ("CODE", "C", 10, 0), ("QTY", "N", 6, 0), ("COUNT", "N", 10, 0),
          ("PRICE", "N", 12, 2), ("AMOUNT", "N", 15, 3), ("RATE", "N", 20, 6), ("BORN", "D", 8, 0),
          ("PAID", "D", 8, 0), ("OK", "L", 1, 0), ("NOTE", "C", 96, 0))
PG_BIN = "/usr/lib/postgresql/15/bin"
ENCODING = "cp1251"
# Seconds any one command may take; the 2 GiB load gets more.
COMMAND_TIMEOUT = 900


class EBench(Exception):
    pass


def check(condition, message):
    if not condition:
        raise EBench(message)


def installMissing():
    """apt-get installs what the run needs and lacks; without root it says what to install."""
    wanted = {"postgresql-15": os.path.join(PG_BIN, "initdb"), "pgdbf": "/usr/bin/pgdbf", "time": "/usr/bin/time"}
    missing = [package for package, path in wanted.items() if not os.access(path, os.X_OK)]
    if not missing:
        return
    check(os.geteuid() == 0, f"missing: {' '.join(missing)}; install them (apt-get install {' '.join(missing)})")
    print(f"installing {' '.join(missing)}", flush=True)
    subprocess.run(["apt-get", "install", "-y", "-q", *missing], check=True, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))


def recordCounts(path):
    """Records of the table and those not marked deleted, read from its bytes."""
    with open(path, "rb") as stream:
        rows, headerLength, recordLength = struct.unpack("<4xIHH", stream.read(12))
        stream.seek(headerLength)
        deleted = 0
        for _ in range(rows):
            deleted += stream.read(recordLength)[:1] == b"*"
    return rows, rows - deleted


def repeatTable(source, target, minimumBytes):
    """Writes a table of the source's records repeated until it holds at least `minimumBytes`; returns its
    record count."""
    with open(source, "rb") as stream:
        head = bytearray(stream.read(32))
        rows, headerLength, recordLength = struct.unpack("<4xIHH", bytes(head[:12]))
        stream.seek(0)
        header = bytearray(stream.read(headerLength))
        data = stream.read(rows * recordLength)
    times = max(1, -(-minimumBytes // len(data)))
    check(rows * times < 2 ** 32, "too many records for a dBASE header")
    struct.pack_into("<I", header, 4, rows * times)
    with open(target, "wb") as stream:
        stream.write(header)
        for _ in range(times):
            stream.write(data)
        stream.write(b"\x1a")
    return rows * times


def firebirdEnvironment(firebird):
    return dict(os.environ, FIREBIRD=firebird.root, FIREBIRD_LOCK=firebird.lock, FIREBIRD_TMP=firebird.folder)


def loadEnvironment(folder, work):
    """The environment of a --load: the run's folder in `work`, and a lock folder of the benchmark's own, so that
    an embedded engine that another program's crash left holding a lock in the shared /tmp/firebird cannot hang
    it (Firebird 3's shared mutexes there do not recover from a holder killed with SIGKILL)."""
    lock = os.path.join(folder, "load-lock")
    os.makedirs(lock, exist_ok=True)
    environment = {key: value for key, value in os.environ.items() if not key.startswith("FIREBIRD")}
    return dict(environment, TMPDIR=work, FIREBIRD_LOCK=lock)


def stopGroup(process):
    """Ends a command and everything it started: SIGTERM, which --load answers by cleaning up, then SIGKILL."""
    with contextlib.suppress(ProcessLookupError):
        os.killpg(process.pid, signal.SIGTERM)
    try:
        process.wait(timeout=20)
    except subprocess.TimeoutExpired:
        with contextlib.suppress(ProcessLookupError):
            os.killpg(process.pid, signal.SIGKILL)
        process.wait()


def runChecked(command, what, timeout=COMMAND_TIMEOUT, **options):
    """Runs a command in a process group of its own, which is ended on a time-out or an interruption."""
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               start_new_session=True, **options)
    try:
        stdout, stderr = process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        stopGroup(process)
        raise EBench(f"{what} did not end within {timeout} s") from None
    except BaseException:
        stopGroup(process)
        raise
    if process.returncode != 0:
        raise EBench(f"{what} ended with status {process.returncode}:\n{stderr.decode(errors='replace')}"
                     f"{stdout.decode(errors='replace')[-2000:]}")
    return subprocess.CompletedProcess(command, process.returncode, stdout, stderr)


def isqlValues(firebird, database, query):
    """The values of a one-row query in a Firebird database, by column name."""
    body = f"SET LIST ON;\nCONNECT {fb.sqlString(database)} USER 'SYSDBA';\n{query}\n"
    output = firebird.isql("query", body.encode()).decode("ascii", errors="replace")
    return dict(re.findall(r"^(\S+)\s+(\S+)\s*$", output, re.MULTILINE))


class TFirebirdRuns:
    """The Firebird ways (a), (b), (c), each into a database of its own, removed after its checks."""

    def __init__(self, firebird, cli, folder, pageSize):
        self.firebird = firebird
        self.cli = cli
        self.folder = folder
        self.pageSize = pageSize
        self.count = 0

    def fresh(self, name):
        self.count += 1
        work = os.path.join(self.folder, f"{name}-{self.count}")
        os.mkdir(work)
        return work

    def createDatabase(self, database, forcedWrites):
        """What a user does before running scripts: CREATE DATABASE in isql, and gfix for forced writes off."""
        page = f" PAGE_SIZE {self.pageSize}" if self.pageSize else ""
        self.firebird.isql("create", (f"SET SQL DIALECT 3;\nSET NAMES NONE;\nCREATE DATABASE {fb.sqlString(database)} "
                                      f"USER 'SYSDBA'{page} DEFAULT CHARACTER SET NONE;\nCOMMIT;\n").encode())
        if not forcedWrites:
            runChecked(["gfix", "-write", "async", "-user", "SYSDBA", database], "gfix",
                       env=firebirdEnvironment(self.firebird))

    def load(self, source, table, expectedRows):
        """(a): seconds of dbf2ext-cli -q --load into a new database; checks the rows and reads its forced writes."""
        work = self.fresh("load")
        database = os.path.join(work, "load.fdb")
        start = time.perf_counter()
        runChecked([self.cli, "-q", "--load", database, source], "dbf2ext-cli --load",
                   env=loadEnvironment(self.folder, work))
        seconds = time.perf_counter() - start
        found = isqlValues(self.firebird, database, f"SELECT COUNT(*) AS ROWS_, "
                           f"(SELECT MON$FORCED_WRITES FROM MON$DATABASE) AS FW_ FROM {table};")
        check(int(found.get("ROWS_", -1)) == expectedRows, f"--load left {found.get('ROWS_')} rows in {table}, "
              f"not {expectedRows}")
        shutil.rmtree(work)
        return seconds, found["FW_"] == "1"

    def scripts(self, source, forcedWrites, expectedRows):
        """(b): seconds of the conversion to the two scripts and isql's run of them into a new database."""
        work = self.fresh("scripts")
        database = os.path.join(work, "scripts.fdb")
        stem = os.path.join(work, "t")
        body = (f"CONNECT {fb.sqlString(database)} USER 'SYSDBA';\nINPUT {fb.sqlString(stem + '.sql')};\n"
                f"INPUT {fb.sqlString(stem + '-typed.sql')};\nCOMMIT;\n")
        start = time.perf_counter()
        runChecked([self.cli, "-q", "-d", stem + ".dat", "-s", stem + ".sql", "--typed-script", stem + "-typed.sql",
                    source], "dbf2ext-cli")
        self.createDatabase(database, forcedWrites)
        self.firebird.isql("scripts", body.encode())
        seconds = time.perf_counter() - start
        found = isqlValues(self.firebird, database, "SELECT COUNT(*) AS ROWS_ FROM et_data;")
        check(int(found.get("ROWS_", -1)) == expectedRows, f"the typed script left {found.get('ROWS_')} rows, "
              f"not {expectedRows}")
        shutil.rmtree(work)
        return seconds

    def floor(self, source, forcedWrites, expectedRows):
        """(c): seconds of the conversion and isql's untyped insert into a new database, and of the insert alone."""
        work = self.fresh("floor")
        database = os.path.join(work, "floor.fdb")
        stem = os.path.join(work, "t")
        start = time.perf_counter()
        runChecked([self.cli, "-q", "-d", stem + ".dat", "-s", stem + ".sql", source], "dbf2ext-cli")
        with open(stem + ".sql", encoding="utf-8", newline="") as stream:
            create = re.sub(r"^Create table et external file '(?:[^']|'')*'", "Create table t",
                            bench.statementOf(stream.read(), "Create table"))
        body = (f"CONNECT {fb.sqlString(database)} USER 'SYSDBA';\nINPUT {fb.sqlString(stem + '.sql')};\n{create}\n"
                "COMMIT;\nSET STATS ON;\nINSERT INTO t SELECT * FROM et;\nSET STATS OFF;\nCOMMIT;\n")
        self.createDatabase(database, forcedWrites)
        output = self.firebird.isql("floor", body.encode()).decode("ascii", errors="replace")
        seconds = time.perf_counter() - start
        elapsed = re.search(r"Elapsed time\s*=\s*([0-9.]+) sec", output)
        check(elapsed is not None, f"no timing in isql's output:\n{output[-1000:]}")
        found = isqlValues(self.firebird, database, "SELECT COUNT(*) AS ROWS_ FROM t;")
        check(int(found.get("ROWS_", -1)) == expectedRows, f"the floor left {found.get('ROWS_')} rows, "
              f"not {expectedRows}")
        shutil.rmtree(work)
        return seconds, float(elapsed.group(1))


class TPostgres:
    """A throwaway PostgreSQL 15 cluster in `folder`, a unix socket there and no TCP, run by the postgres user when
    this runs as root (PostgreSQL refuses root)."""

    def __init__(self, folder, durable):
        self.folder = folder
        self.data = os.path.join(folder, "data")
        self.durable = durable
        self.asUser = ["runuser", "-u", "postgres", "--"] if os.geteuid() == 0 else []
        self.started = False
        self.databases = 0

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.__exit__()
            raise
        return self

    def start(self):
        if self.asUser:
            shutil.chown(self.folder, "postgres", "postgres")
        runChecked([*self.asUser, os.path.join(PG_BIN, "initdb"), "-D", self.data, "-U", "postgres", "-A", "trust",
                    "-E", "UTF8", "--locale=C", "--no-sync"], "initdb")
        setting = "on" if self.durable else "off"
        with open(os.path.join(self.data, "postgresql.conf"), "a", encoding="ascii") as stream:
            stream.write(f"listen_addresses = ''\nunix_socket_directories = '{self.folder}'\nport = 5432\n"
                         f"fsync = {setting}\nsynchronous_commit = {setting}\n")
        self.started = True
        runChecked([*self.asUser, os.path.join(PG_BIN, "pg_ctl"), "-D", self.data, "-l",
                    os.path.join(self.folder, "log"), "-w", "-t", "60", "start"], "pg_ctl start")
        shown = self.psql("postgres", "SHOW fsync").stdout.decode().strip()
        check(shown == setting, f"the cluster runs with fsync {shown!r}, not {setting}")

    def __exit__(self, *_):
        if self.started:
            stopped = subprocess.run([*self.asUser, os.path.join(PG_BIN, "pg_ctl"), "-D", self.data, "-m",
                                      "immediate", "-w", "stop"], capture_output=True, stdin=subprocess.DEVNULL)
            if stopped.returncode != 0 and os.path.exists(os.path.join(self.data, "postmaster.pid")):
                with open(os.path.join(self.data, "postmaster.pid"), encoding="ascii") as stream:
                    with contextlib.suppress(ProcessLookupError, ValueError):
                        os.kill(int(stream.readline()), signal.SIGKILL)
        shutil.rmtree(self.folder, ignore_errors=True)

    def environment(self, database):
        return dict(os.environ, PGHOST=self.folder, PGPORT="5432", PGUSER="postgres", PGDATABASE=database)

    def psql(self, database, sql):
        return runChecked([os.path.join(PG_BIN, "psql"), "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-c", sql],
                          "psql", env=self.environment(database))

    def load(self, source, table, expectedRows):
        """(d): seconds of pgdbf piped into psql into a new database (created before, untimed); checks the rows."""
        self.databases += 1
        database = f"bench{self.databases}"
        self.psql("postgres", f"CREATE DATABASE {database}")
        command = ["/usr/bin/pgdbf", "-s", ENCODING, source]
        start = time.perf_counter()
        runChecked(["bash", "-o", "pipefail", "-c", '"$@" | "$PSQL" -X -q -v ON_ERROR_STOP=1 >/dev/null', "pgdbf",
                    *command], "pgdbf | psql", env=dict(self.environment(database), PSQL=os.path.join(PG_BIN, "psql")))
        seconds = time.perf_counter() - start
        rows = int(self.psql(database, f"SELECT count(*) FROM {table}").stdout)
        check(rows == expectedRows, f"pgdbf | psql left {rows} rows, not {expectedRows}")
        self.psql("postgres", f"DROP DATABASE {database}")
        return seconds


def peakRss(cli, source, folder):
    """Peak RSS in KiB and seconds of one dbf2ext-cli -q --load of `source` into a new database."""
    work = tempfile.mkdtemp(prefix="rss-", dir=folder)
    try:
        start = time.perf_counter()
        result = runChecked(["/usr/bin/time", "-f", "%M", cli, "-q", "--load", os.path.join(work, "rss.fdb"), source],
                            "dbf2ext-cli --load under /usr/bin/time", timeout=4 * COMMAND_TIMEOUT,
                            env=loadEnvironment(folder, work))
        seconds = time.perf_counter() - start
        return int(result.stderr.decode().strip().splitlines()[-1]), seconds
    finally:
        shutil.rmtree(work, ignore_errors=True)


def filesystemOf(folder):
    return subprocess.run(["findmnt", "-n", "-o", "FSTYPE", "-T", folder], capture_output=True,
                          text=True).stdout.strip()


def spreadText(values):
    return f"{min(values):.2f}-{max(values):.2f}"


class TLoadAverage:
    def __init__(self):
        self.seen = []

    def note(self):
        self.seen.append(os.getloadavg()[0])

    def text(self):
        return f"{min(self.seen):.1f} to {max(self.seen):.1f}"


def raiseOnSignal(number, _):
    raise SystemExit(128 + number)


def speedTable(arguments, folder, dirty, load):
    home = fb.firebirdHome()
    check(home is not None, "Firebird 3 (isql-fb, /usr/lib/<arch>/firebird/3.0) is not installed")
    firebird = fb.TFirebird(home, folder)
    clean = os.path.join(folder, "clean.dbf")
    bench.writeSource(clean, arguments.rows, FIELDS, dirty=0)
    allRows, liveRows = recordCounts(dirty)
    cleanRows, cleanLive = recordCounts(clean)
    print(f"table: {os.path.getsize(dirty)} bytes, {allRows} records ({allRows - liveRows} deleted), "
          f"{len(FIELDS)} fields; the twin without dirty values: {cleanLive} live records; "
          f"in {folder} ({filesystemOf(folder)})", flush=True)
    runs = TFirebirdRuns(firebird, arguments.cli, folder, arguments.page_size)
    times = {}
    insertAlone = {True: [], False: []}
    forcedAfterLoad = set()

    def add(name, forced, seconds):
        times.setdefault((name, forced), []).append(seconds)
        print(f"  {name}, forced writes {'on' if forced else 'off'}: {seconds:.3f} s", flush=True)

    with TPostgres(tempfile.mkdtemp(prefix="pg-on-", dir=folder), True) as durable, \
            TPostgres(tempfile.mkdtemp(prefix="pg-off-", dir=folder), False) as volatile:
        steps = [("(a) --load", lambda forced: runs.load(dirty, "dirty", liveRows)),
                 ("(a') --load, no dirty values", lambda forced: runs.load(clean, "clean", cleanLive)),
                 ("(b) two scripts, isql", lambda forced: runs.scripts(dirty, forced, liveRows)),
                 ("(c) untyped floor", lambda forced: runs.floor(dirty, forced, allRows)),
                 ("(d) pgdbf piped into psql",
                  lambda forced: (durable if forced else volatile).load(clean, "clean", cleanLive))]
        order = [(name, step, forced) for forced in (True, False) for name, step in steps]
        for run in range(arguments.runs):
            print(f"run {run + 1} of {arguments.runs}", flush=True)
            load.note()
            for name, step, forced in order if run % 2 == 0 else reversed(order):
                result = step(forced)
                if name.startswith("(a"):
                    seconds, forcedAfter = result
                    forcedAfterLoad.add(forcedAfter)
                elif name.startswith("(c"):
                    seconds, alone = result
                    insertAlone[forced].append(alone)
                else:
                    seconds = result
                add(name, forced, seconds)
        load.note()

    medians = {key: statistics.median(values) for key, values in times.items()}
    names = [name for name, _ in steps]
    print(f"\n{allRows} records of {1 + sum(width for _, _, width, _ in FIELDS)} bytes "
          f"({os.path.getsize(dirty) / 2 ** 20:.1f} MiB), {arguments.runs} alternating runs, load average "
          f"{load.text()}; medians, spreads, and ratios to (c) with the same forced writes; (a) left the database "
          f"with forced writes {'/'.join('on' if value else 'off' for value in sorted(forcedAfterLoad))}:\n")
    print("| way | forced writes on | spread | × (c) | forced writes off | spread | × (c) |")
    print("|---|---|---|---|---|---|---|")
    for name in names:
        cells = []
        for forced in (True, False):
            values = times[(name, forced)]
            floor = medians[("(c) untyped floor", forced)]
            median = medians[(name, forced)]
            cells += [f"{median:.2f} s", f"{spreadText(values)} s", f"{median / floor:.2f}"]
        print(f"| {name} | {' | '.join(cells)} |")
    print(f"| (c) the insert alone (isql's SET STATS) | {statistics.median(insertAlone[True]):.2f} s | "
          f"{spreadText(insertAlone[True])} s | | {statistics.median(insertAlone[False]):.2f} s | "
          f"{spreadText(insertAlone[False])} s | |")
    print()
    for forced in (True, False):
        label = "on" if forced else "off"
        a = medians[("(a') --load, no dirty values", forced)]
        d = medians[("(d) pgdbf piped into psql", forced)]
        b = medians[("(b) two scripts, isql", forced)]
        c = medians[("(c) untyped floor", forced)]
        print(f"forced writes {label}: (a') / (d) = {a / d:.2f} (goal below 1); (b) / (c) = {b / c:.2f} "
              f"(goal at most 1.5); (a) / (b) = {medians[('(a) --load', forced)] / b:.2f}")


def memoryAndJobs(arguments, folder, source, load):
    small = os.path.getsize(source)
    load.note()
    smallKib, smallSeconds = peakRss(arguments.cli, source, folder)
    print(f"\npeak RSS of --load: {smallKib / 1024:.1f} MiB for {small / 2 ** 20:.1f} MiB "
          f"({arguments.rows} records, {smallSeconds:.2f} s)", flush=True)
    if arguments.big_mib:
        free = shutil.disk_usage(folder).free
        # The source, the run's copy of its data area, the typed file and the database, with room to spare.
        needed = 5 * arguments.big_mib * 2 ** 20
        check(free >= needed, f"{folder} has {free / 2 ** 30:.1f} GiB free, the {arguments.big_mib} MiB table needs "
              f"about {needed / 2 ** 30:.1f} GiB: choose another --folder or a smaller --big-mib")
        big = os.path.join(folder, "big.dbf")
        records = repeatTable(source, big, arguments.big_mib * 2 ** 20)
        load.note()
        bigKib, bigSeconds = peakRss(arguments.cli, big, folder)
        load.note()
        print(f"peak RSS of --load: {bigKib / 1024:.1f} MiB for {os.path.getsize(big) / 2 ** 20:.1f} MiB "
              f"({records} records, {bigSeconds:.2f} s), {free / 2 ** 30:.1f} GiB free before, "
              f"{filesystemOf(folder)}", flush=True)
        os.remove(big)
    if arguments.jobs_tables:
        print(f"\nbenchmarks/load_jobs_bench.py, {arguments.jobs_tables} tables:", flush=True)
        load.note()
        result = runChecked([sys.executable, os.path.join(HERE, "load_jobs_bench.py"), "--cli", arguments.cli,
                             "--tables", str(arguments.jobs_tables), "--records", str(arguments.jobs_records),
                             "--jobs", "1", "4", "--runs", str(arguments.jobs_runs)], "load_jobs_bench.py",
                            timeout=4 * COMMAND_TIMEOUT, env=loadEnvironment(folder, folder))
        print(result.stdout.decode(), end="")
        load.note()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cli", default=os.path.join(HERE, "..", "build", "apps", "cli", "dbf2ext-cli"),
                        help="dbf2ext-cli (default build/apps/cli/dbf2ext-cli)")
    parser.add_argument("--rows", type=int, default=271694, help="records of the table (default 271694: 64 MiB)")
    parser.add_argument("--runs", type=int, default=7, help="alternating runs of each way (default 7)")
    parser.add_argument("--folder", default=None, help="where everything is written (default $TMPDIR or /tmp)")
    parser.add_argument("--page-size", type=int, default=0,
                        help="page size of (b)'s and (c)'s databases (default: Firebird's own)")
    parser.add_argument("--big-mib", type=int, default=2048, help="size of the peak RSS table, 0: none (default 2048)")
    parser.add_argument("--jobs-tables", type=int, default=20, help="tables of the --jobs batch, 0: none (default 20)")
    parser.add_argument("--jobs-records", type=int, default=50000, help="records of each (default 50000)")
    parser.add_argument("--jobs-runs", type=int, default=5, help="runs of --jobs 1 and 4 (default 5)")
    parser.add_argument("--no-table", action="store_true", help="only the peak RSS and the --jobs batch")
    arguments = parser.parse_args()
    arguments.cli = os.path.abspath(arguments.cli)
    signal.signal(signal.SIGTERM, raiseOnSignal)
    signal.signal(signal.SIGHUP, raiseOnSignal)
    try:
        check(os.access(arguments.cli, os.X_OK), f"{arguments.cli} is not a program: build it first "
              "(cmake -S . -B build -DCMAKE_BUILD_TYPE=Release && cmake --build build)")
        installMissing()
        load = TLoadAverage()
        print(f"{datetime.datetime.now(datetime.timezone.utc):%Y-%m-%d %H:%M} UTC, {os.cpu_count()} processors, "
              f"{arguments.cli}", flush=True)
        folder = tempfile.mkdtemp(prefix="dbf2ext-speed-", dir=arguments.folder)
        # A folder others may enter: the PostgreSQL clusters inside run as another user.
        os.chmod(folder, 0o755)
        try:
            source = os.path.join(folder, "dirty.dbf")
            bench.writeSource(source, arguments.rows, FIELDS)
            if not arguments.no_table:
                speedTable(arguments, folder, source, load)
            memoryAndJobs(arguments, folder, source, load)
        finally:
            shutil.rmtree(folder, ignore_errors=True)
        print(f"\nload average over the run: {load.text()}")
    except EBench as error:
        print(f"speed_table_bench: {error}", file=sys.stderr)
        return 1
    except fb.TestFailure as error:
        print(f"speed_table_bench: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
