#!/usr/bin/python3
"""The database `dbf2ext-cli --load` creates loads with forced writes off and ends with them on; an existing database
keeps its own. Forced writes are read back from Firebird twice: the header's attributes as `gstat -h` (Debian's
fbstat) prints them, and MON$DATABASE.MON$FORCED_WRITES through isql.

- forced_writes: a new database (one table, and three with --jobs 3) has forced writes on after the run and no mark in
  its description; databases the test made with isql, one switched to forced writes off with `gfix -write async` and
  one left on, with a description of their own, keep their forced writes and their description.
- killed: SIGKILL during the insert into a new database leaves forced writes off and the mark naming the killed
  process; the next run, of another table, repairs it: forced writes on, no mark, the killed run's table gone.
- interrupted: SIGTERM during the first table into a new database leaves no database; SIGTERM during the second table
  of a batch leaves the database with the first table whole and forced writes on.
- at_once: two programs load into one new database started at the same moment, both trying to create it: neither
  fails on the database (one creates it, the other attaches), a table either loads whole or is absent, and the
  database ends with forced writes on and no mark. Then a program that created the database and loads nothing into it
  (interrupted) while another program's table loaded into it leaves that table and the database.
- early_signal: SIGTERM and SIGINT at moments spread over a load's first second (while the engine starts and creates
  the database, during the copy): every run ends with 143 or 130, none crashes or ends as if loaded, and none leaves
  the database or its folder in TMPDIR.
- flush_fails: the database on an ext4 file system whose block device (a loop device over a file in a small tmpfs)
  runs out of room when the data written with forced writes off goes to it: status 2, and the console says the
  database could not be flushed to disk. Needs root and loop devices; skipped without them.

Exit status 77 means Firebird is not installed (ctest skips).
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import firebird_harness as fb
import load_test as load

MARK = "dbf2ext: forced writes off while loaded by process "


class TPrivateRun(load.TCliRun):
    """dbf2ext-cli runs that share an engine lock folder of the test's own: a program killed while it holds one of
    the engine's shared locks leaves it held there, not in /tmp/firebird, where every other program would wait."""

    def __init__(self, cli, folder):
        super().__init__(cli, folder)
        self.lock = os.path.join(folder, "cli-lock")
        os.makedirs(self.lock, exist_ok=True)

    def environment(self):
        return dict(super().environment(), FIREBIRD_LOCK=self.lock)


def headerForcedWrites(firebird, database):
    """Whether the header's attributes, as gstat -h prints them, hold "force write"."""
    environment = dict(os.environ, FIREBIRD=firebird.root, FIREBIRD_LOCK=firebird.lock)
    result = subprocess.run(["fbstat", "-h", database], capture_output=True, env=environment,
                            stdin=subprocess.DEVNULL, timeout=60)
    text = result.stdout.decode(errors="replace")
    attributes = re.search(r"^\s*Attributes\s*(.*)$", text, re.M)
    if result.returncode != 0 or attributes is None:
        raise fb.TestFailure(f"gstat -h {database}: status {result.returncode}: {text}"
                             f"{result.stderr.decode(errors='replace')}")
    return "force write" in attributes.group(1)


def monitoredForcedWrites(firebird, database):
    query = (f"CONNECT {fb.sqlString(database)} USER 'SYSDBA';\nSET LIST ON;\n"
             "SELECT mon$forced_writes AS F FROM mon$database;\n")
    return fb.listPairs(firebird.isql("forced", query.encode()).decode("ascii"))[0][1] == "1"


def description(firebird, database):
    query = (f"CONNECT {fb.sqlString(database)} USER 'SYSDBA';\nSET LIST ON;\n"
             "SELECT coalesce(cast(rdb$description AS varchar(200)), '-') AS D FROM rdb$database;\n")
    return fb.listPairs(firebird.isql("description", query.encode()).decode("ascii"), value=r".+")[0][1]


def checkDatabase(firebird, database, label, forcedWrites, told="-"):
    """Both readers agree on the forced writes wanted, and the description is `told` ("-" for none)."""
    problems = []
    for reader, found in (("gstat -h", headerForcedWrites(firebird, database)),
                          ("MON$FORCED_WRITES", monitoredForcedWrites(firebird, database))):
        if found != forcedWrites:
            problems.append(f"{label}: {reader} says forced writes {'on' if found else 'off'}")
    if (now := description(firebird, database)) != told:
        problems.append(f"{label}: the description reads {now!r} where {told!r} is expected")
    return problems


def tables(firebird, database):
    """The database's own tables, in the order of their names."""
    query = (f"CONNECT {fb.sqlString(database)} USER 'SYSDBA';\nSET LIST ON;\n"
             "SELECT trim(rdb$relation_name) AS N FROM rdb$relations WHERE coalesce(rdb$system_flag, 0) = 0 "
             "ORDER BY 1;\n")
    return [value for _, value in fb.listPairs(firebird.isql("tables", query.encode()).decode("ascii"))]


def smallTable(folder, name, rows=5):
    return fb.writeDbfTable(os.path.join(folder, name + ".dbf"), "db3", "cp1251", "NAME C(10); QTY N(5,0)",
                            [(f"{name}{i}", i) for i in range(rows)])


def existingDatabase(firebird, name, forcedWrites):
    """A database made with isql, with a description of its own; `gfix -write async` switches its forced writes off."""
    database = firebird.database(name)
    firebird.isql(name, (fb.TFirebird.creation(3, database, "UTF8")
                         + "COMMENT ON DATABASE IS 'the owner''s own';\nCOMMIT;\n").encode())
    if not forcedWrites:
        environment = dict(os.environ, FIREBIRD=firebird.root, FIREBIRD_LOCK=firebird.lock)
        subprocess.run(["gfix", "-write", "async", database, "-user", "SYSDBA"], check=True, env=environment,
                       stdin=subprocess.DEVNULL, timeout=60, capture_output=True)
    return database


def checkForcedWrites(cli, firebird, folder):
    run = TPrivateRun(cli, folder)
    sources = [smallTable(folder, name) for name in ("one", "two", "three")]
    problems = []
    cases = [("a new database", None, sources[:1], []), ("a new database, --jobs 3", None, sources, ["--jobs", "3"]),
             ("an existing database with forced writes off", False, sources[:1], []),
             ("an existing database with forced writes on", True, sources[:1], [])]
    for number, (label, existing, loaded, options) in enumerate(cases):
        if existing is None:
            database, wanted, told = firebird.database(f"new{number}"), True, "-"
        else:
            database, wanted, told = existingDatabase(firebird, f"old{number}", existing), existing, "the owner's own"
            problems += checkDatabase(firebird, database, f"{label}, before the run", wanted, told)
        status, _, err = run.run(["--load", database, *options, *loaded])
        if status != 0:
            problems.append(f"{label}: status {status}: {err}")
            continue
        found = checkDatabase(firebird, database, label, wanted, told)
        for path in loaded:
            if (count := load.rowCount(firebird, database, os.path.basename(path)[:-4])) != 5:
                found.append(f"{label}: {count} rows in {path} where 5 are expected")
        if not found:
            print(f"{label}: forced writes {'on' if wanted else 'off'} after the run, description {told!r}")
        problems += found
    return problems


def killedDuringInsert(run, database, path):
    process = run.start(["--load", database, path])
    time.sleep(1.0)
    process.kill()
    process.communicate(timeout=100)
    return process.pid


def checkKilled(cli, firebird, folder):
    run = TPrivateRun(cli, folder)
    big = load.largeTable(os.path.join(folder, "big.dbf"), 3000000)
    database = firebird.database("killed")
    pid = killedDuringInsert(run, database, big)
    if not os.path.exists(database):
        raise fb.TestFailure("SIGKILL after a second left no database: the kill came too early to show anything")
    problems = checkDatabase(firebird, database, "after SIGKILL", False, MARK + str(pid))
    status, _, err = run.run(["--load", database, smallTable(folder, "next")])
    if status != 0:
        problems.append(f"the run after SIGKILL: status {status}: {err}")
    problems += checkDatabase(firebird, database, "the run after SIGKILL", True)
    if tables(firebird, database) != ["NEXT"] or load.rowCount(firebird, database, "next") != 5:
        problems.append(f"the run after SIGKILL: the tables are {tables(firebird, database)}")
    # The killed run's folder goes with its staging tables, which the kill may have come before (load_test checks it).
    if staging := load.stagingTables(firebird, database):
        problems.append(f"the run after SIGKILL: staging tables left: {staging}")
    if not problems:
        print(f"SIGKILL of process {pid}: forced writes off and the mark; the next run switched them on and removed it")
    return problems


def terminated(run, arguments, wait=1.0):
    process = run.start(arguments)
    time.sleep(wait)
    process.send_signal(signal.SIGTERM)
    out, err = process.communicate(timeout=100)
    return process.returncode, out.decode(errors="replace"), err.decode(errors="replace")


def checkInterrupted(cli, firebird, folder):
    run = TPrivateRun(cli, folder)
    big = load.largeTable(os.path.join(folder, "big.dbf"), 3000000)
    first = smallTable(folder, "first")
    problems = []
    database = firebird.database("interrupted")
    status, _, err = terminated(run, ["--load", database, big])
    if status != 143:
        problems.append(f"SIGTERM during the only table: status {status}: {err}")
    if os.path.exists(database):
        problems.append("SIGTERM during the only table: the database the run created is left")
    database = firebird.database("kept")
    status, out, err = terminated(run, ["--load", database, "--jobs", "1", first, big])
    if status != 143 or "table first: 5 rows read, 5 loaded" not in out:
        problems.append(f"SIGTERM during the second table: status {status}: {out} {err}")
    elif not os.path.exists(database):
        problems.append("SIGTERM during the second table: the database with the first table is gone")
    else:
        problems += checkDatabase(firebird, database, "SIGTERM during the second table", True)
        if load.rowCount(firebird, database, "first") != 5:
            problems.append(f"SIGTERM during the second table: the tables are {tables(firebird, database)}: {err}")
        problems += load.checkClean(firebird, database, run, "SIGTERM during the second table")
    print("SIGTERM: no database after the only table; the first table and forced writes on after the second")
    return problems


def checkAtOnce(cli, firebird, folder):
    run = TPrivateRun(cli, folder)
    sources = [load.largeTable(os.path.join(folder, f"t{i}.dbf"), 50000) for i in range(2)]
    problems = []
    loadedBoth = 0
    for round in range(4):
        database = firebird.database(f"shared{round}")
        processes = [run.start(["--load", database, path]) for path in sources]
        ends = [[text.decode(errors="replace") for text in process.communicate(timeout=100)] for process in processes]
        for process, path, (_, err) in zip(processes, sources, ends):
            table = os.path.basename(path)[:-4]
            label = f"round {round + 1}, {table}"
            if process.returncode == 0:
                if (count := load.rowCount(firebird, database, table)) != 50000:
                    problems.append(f"{label}: {count} rows where 50000 are expected")
            elif process.returncode != 2 or f"table {table} not loaded" not in err or database in err:
                problems.append(f"{label}: status {process.returncode}: {err}")
            elif table.upper() in tables(firebird, database):
                problems.append(f"{label}: the table that did not load is in the database")
        loadedBoth += all(process.returncode == 0 for process in processes)
        problems += checkDatabase(firebird, database, f"round {round + 1}", True)
        problems += load.checkClean(firebird, database, run, f"round {round + 1}")
    print(f"two programs creating one database: neither failed on it, both tables loaded in {loadedBoth} of 4 rounds")
    return problems + checkDropKeepsOthers(run, firebird, folder, sources[0])


def checkDropKeepsOthers(run, firebird, folder, other):
    """The program that created the database is interrupted before its table loaded, after another program's table
    loaded into the database: the database stays, with that table."""
    big = load.largeTable(os.path.join(folder, "big.dbf"), 3000000)
    database = firebird.database("creator")
    creator = run.start(["--load", database, big])
    while not os.path.exists(database) and creator.poll() is None:
        time.sleep(0.05)
    time.sleep(0.3)
    status, _, err = run.run(["--load", database, other])
    if creator.poll() is not None:
        raise fb.TestFailure("the creating program ended before the other one: the timing shows nothing")
    creator.send_signal(signal.SIGTERM)
    creator.communicate(timeout=100)
    problems = []
    if status != 0 or creator.returncode != 143:
        problems.append(f"statuses {status} and {creator.returncode}: {err}")
    if not os.path.exists(database):
        return problems + ["the interrupted creator dropped the database holding the other program's table"]
    problems += checkDatabase(firebird, database, "after the interrupted creator", True)
    if (count := load.rowCount(firebird, database, "t0")) != 50000:
        problems.append(f"after the interrupted creator: {count} rows in t0 where 50000 are expected")
    print("the interrupted creator left the database holding the other program's table")
    return problems


FULL_DISK_SCRIPT = r"""
set -e
mount -t tmpfs -o size=24m tmpfs "$1/back"
truncate -s 256M "$1/back/image"
mkfs.ext4 -q -F "$1/back/image"
device=$(losetup -f --show "$1/back/image")
trap 'umount "$1/db"; losetup -d "$device"; umount "$1/back"' EXIT
mount "$device" "$1/db"
set +e
timeout -s KILL 100 "$2" --load "$1/db/full.fdb" "$3"
echo "status $?"
"""


def checkFlushFails(cli, firebird, folder):
    if os.geteuid() != 0 or not all(shutil.which(tool) for tool in ("unshare", "losetup", "mkfs.ext4")):
        print("SKIPPED: a full block device needs root, unshare, losetup and mkfs.ext4")
        sys.exit(fb.SKIPPED)
    # 40 MB of database where the device's backing file can grow by 24 MB: the load itself writes into the page
    # cache; only the flush finds the device full.
    big = load.largeTable(os.path.join(folder, "big.dbf"), 600000)
    place = tempfile.mkdtemp(prefix="full-", dir=folder)
    os.mkdir(os.path.join(place, "back"))
    os.mkdir(os.path.join(place, "db"))
    environment = TPrivateRun(cli, folder).environment()
    result = subprocess.run(["unshare", "-m", "sh", "-c", FULL_DISK_SCRIPT, "full", place, cli, big],
                            capture_output=True, env=environment, stdin=subprocess.DEVNULL, timeout=200)
    out, err = result.stdout.decode(errors="replace"), result.stderr.decode(errors="replace")
    if "status " not in out:
        if "losetup" in err or "mount" in err:
            print(f"SKIPPED: no loop device or mount here: {err}")
            sys.exit(fb.SKIPPED)
        raise fb.TestFailure(f"the full device was not set up: {err}")
    status = int(re.search(r"status (\d+)", out).group(1))
    problems = []
    if status != 2:
        problems.append(f"status {status} where 2 is expected: {out} {err}")
    if "could not be flushed to disk" not in err and "forced writes could not be switched on again" not in err:
        problems.append(f"the console does not say the database could not be flushed: {err}")
    print(f"a device full at the flush: status {status}: {err.strip().splitlines()[-1] if err.strip() else ''}")
    return problems


def checkEarlySignal(cli, firebird, folder):
    run = TPrivateRun(cli, folder)
    big = load.largeTable(os.path.join(folder, "big.dbf"), 1000000)
    problems = []
    for number, (wait, sent) in enumerate([(wait, sent) for wait in (0.02, 0.05, 0.1, 0.15, 0.2, 0.3, 0.5, 0.8)
                                           for sent in (signal.SIGTERM, signal.SIGINT)]):
        database = firebird.database(f"early{number}")
        process = run.start(["--load", database, big])
        time.sleep(wait)
        process.send_signal(sent)
        try:
            out, err = process.communicate(timeout=100)
        except subprocess.TimeoutExpired:
            process.kill()
            process.communicate()
            problems.append(f"{sent.name} after {wait} s: not ended after 100 s")
            continue
        label = f"{sent.name} after {wait} s"
        if process.returncode != 128 + sent:
            problems.append(f"{label}: status {process.returncode}: {out.decode(errors='replace')[-300:]} "
                            f"{err.decode(errors='replace')[-300:]}")
        if os.path.exists(database):
            problems.append(f"{label}: the database the run created is left")
        if left := run.leftovers():
            problems.append(f"{label}: left in TMPDIR: {left}")
            for name in left:
                shutil.rmtree(os.path.join(run.temporary, name), ignore_errors=True)
    print("signals in a load's first second: 128 + N every time, nothing left")
    return problems


def checkCase(cli, firebird, folder, case):
    if case == "forced_writes":
        return checkForcedWrites(cli, firebird, folder)
    if case == "killed":
        return checkKilled(cli, firebird, folder)
    if case == "interrupted":
        return checkInterrupted(cli, firebird, folder)
    if case == "at_once":
        return checkAtOnce(cli, firebird, folder)
    if case == "early_signal":
        return checkEarlySignal(cli, firebird, folder)
    return checkFlushFails(cli, firebird, folder)


if __name__ == "__main__":
    sys.exit(fb.main(__doc__, ("forced_writes", "killed", "interrupted", "at_once", "early_signal", "flush_fails"), checkCase))
