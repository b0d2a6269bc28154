#!/usr/bin/python3
"""A signal that comes once every table of a `dbf2ext-cli --load` has ended changes nothing, as one that comes after
the last rename of a conversion: the status is the work's.

- after_commit: SIGINT and SIGTERM sent as soon as the summary line of the run's only table is read (the table is
  committed then, and the run is closing its attachment and removing its folder): status 0, the table holds every
  row, no staging table and no run folder left. The run often ends before the signal; the case counts the runs the
  signal reached and needs one at least.

Exit status 77 means Firebird is not installed (ctest skips).
"""

import os
import signal
import sys

import firebird_harness as fb
import load_test as lt

RECORDS = 2000
RUNS = 10


class TPrivateLockRun(lt.TCliRun):
    """A run with a lock folder of the test's own: the engine's default one is shared with every program of the
    machine, and one that died holding its lock would hold up these runs."""

    def environment(self):
        environment = super().environment()
        environment["FIREBIRD_LOCK"] = os.path.join(self.temporary, "..", "cli-lock")
        return environment


def checkAfterCommit(cli, firebird, folder):
    path = lt.largeTable(os.path.join(folder, "late.dbf"), RECORDS)
    os.mkdir(os.path.join(folder, "cli-lock"))
    run = TPrivateLockRun(cli, folder)
    problems = []
    reached = 0
    for index in range(RUNS):
        number = (signal.SIGINT, signal.SIGTERM)[index % 2]
        database = os.path.join(folder, f"late{index}.fdb")
        process = run.start(["--load", database, path])
        for line in process.stdout:
            if f"table late: {RECORDS} rows read, {RECORDS} loaded".encode() in line:
                if process.poll() is None:
                    process.send_signal(number)
                    reached += 1
                break
        _, err = process.communicate(timeout=100)
        label = f"{signal.Signals(number).name} after the commit (run {index + 1})"
        if process.returncode != 0:
            problems.append(f"{label}: status {process.returncode} where 0 is expected: {err.decode(errors='replace')}")
        if lt.rowCount(firebird, database, "late") != RECORDS:
            problems.append(f"{label}: {lt.rowCount(firebird, database, 'late')} rows where {RECORDS} are expected")
        problems += lt.checkClean(firebird, database, run, label)
    print(f"the signal reached {reached} of {RUNS} runs after their table had committed")
    if reached == 0:
        problems.append("every run ended before its signal: nothing was shown")
    return problems


def checkCase(cli, firebird, folder, case):
    return checkAfterCommit(cli, firebird, folder)


if __name__ == "__main__":
    sys.exit(fb.main(__doc__, ("after_commit",), checkCase, tools=()))
