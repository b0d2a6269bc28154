#!/usr/bin/python3
"""Times `dbf2ext-cli --load` end to end (wall clock, conversion, insert and commit) of one dBASE III table without
memos into a new embedded Firebird 3 database, for two builds of the program, the runs alternating, and the untyped
floor beside them: Firebird's own INSERT INTO t SELECT * FROM et of the table's data file into a table of the external
table's char columns (isql's SET STATS around the insert alone, in a fresh database, with forced writes on and off).
Prints the medians as ratios.

    /usr/bin/python3 benchmarks/load_bench.py --before OLD/dbf2ext-cli --after build/apps/cli/dbf2ext-cli \\
        --rows 250000 --runs 5

The table is typed_file_bench.py's: 11 fields (C, N with and without decimals, a wide N, D, L), one value in fifty
dirty, one record in a hundred deleted. Firebird 3 must be installed, as for the Firebird tests.
"""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "firebird"))
import firebird_harness as fb  # noqa: E402
import typed_file_bench as bench  # noqa: E402


def timeLoad(cli, source, folder, run):
    """Seconds of one --load into a database of its own, and the summary line of the table."""
    database = os.path.join(folder, f"load{run}.fdb")
    environment = {key: value for key, value in os.environ.items() if not key.startswith("FIREBIRD")}
    environment["TMPDIR"] = folder
    start = time.perf_counter()
    done = subprocess.run([cli, "--load", database, source], capture_output=True, env=environment,
                          stdin=subprocess.DEVNULL)
    seconds = time.perf_counter() - start
    os.remove(database)
    out = done.stdout.decode(errors="replace")
    if done.returncode != 0:
        raise fb.TestFailure(f"--load ended with status {done.returncode}: {done.stderr.decode(errors='replace')}")
    line = re.search(r"table bench: .*", out)
    return seconds, line.group(0) if line else out


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--before", required=True, help="dbf2ext-cli before the change")
    parser.add_argument("--after", required=True, help="dbf2ext-cli after the change")
    parser.add_argument("--rows", type=int, default=250000, help="records (default 250000)")
    parser.add_argument("--runs", type=int, default=5, help="runs of each (default 5)")
    arguments = parser.parse_args()
    home = fb.firebirdHome()
    if home is None:
        print("Firebird 3 is not installed")
        return 77
    with tempfile.TemporaryDirectory(prefix="dbf2ext-load-bench-") as folder:
        firebird = fb.TFirebird(home, folder)
        source = os.path.join(folder, "bench.dbf")
        bench.writeSource(source, arguments.rows)
        stem = os.path.join(folder, "bench")
        fb.run([arguments.after, "-q", "-d", stem + ".dat", "-s", stem + ".sql", source])
        with open(stem + ".sql", encoding="utf-8", newline="") as stream:
            table = stream.read()
        floorCreate = re.sub(r"^Create table et external file '(?:[^']|'')*'", "Create table t",
                             bench.statementOf(table, "Create table"))
        floorSetup = f"INPUT {fb.sqlString(stem + '.sql')};\n{floorCreate}"
        times = {"before": [], "after": [], "untyped floor": [], "floor, fw off": []}
        for run in range(arguments.runs):
            for name in times:
                if name in ("untyped floor", "floor, fw off"):
                    seconds, rows = bench.timeInsert(firebird, floorSetup, "INSERT INTO t SELECT * FROM et;", "t",
                                                     name == "untyped floor")
                    told = f"{rows} rows"
                else:
                    cli = arguments.before if name == "before" else arguments.after
                    seconds, told = timeLoad(cli, source, folder, f"{run}-{name}")
                times[name].append(seconds)
                print(f"run {run + 1}: {name}: {seconds:.3f} s, {told}", flush=True)
        medians = {name: statistics.median(values) for name, values in times.items()}
        floor = medians["untyped floor"]
        print(f"\n{arguments.rows} records, {os.path.getsize(stem + '.dat')} bytes of data file, {arguments.runs} "
              "alternating runs; medians as ratios to the untyped floor's insert (forced writes on):")
        for name, values in times.items():
            print(f"  {name:14} {medians[name] / floor:.2f}  (spread {min(values) / floor:.2f}-"
                  f"{max(values) / floor:.2f})")
        print(f"  before / after: {medians['before'] / medians['after']:.2f}")
        print(f"  after / the floor with forced writes off: {medians['after'] / medians['floor, fw off']:.2f}")
        shutil.rmtree(firebird.root, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
