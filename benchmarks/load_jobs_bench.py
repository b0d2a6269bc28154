#!/usr/bin/python3
"""Times `dbf2ext-cli --load` of one batch of tables into a new embedded Firebird 3 database with each --jobs
given: runs alternate between the job counts, and the medians and their ratios to the first count are printed.

    /usr/bin/python3 benchmarks/load_jobs_bench.py --cli build/apps/cli/dbf2ext-cli --tables 20 --records 50000 \\
        --jobs 1 2 4 --runs 5

Firebird 3 (/usr/lib/<arch>/firebird/3.0) must be installed, as for the Firebird tests.
"""

import argparse
import os
import statistics
import struct
import subprocess
import tempfile
import time

FIELDS = [(b"NAME", b"C", 20), (b"QTY", b"N", 10), (b"PRICE", b"N", 12), (b"BORN", b"D", 8), (b"OK", b"L", 1)]


def writeSource(path, records, seed):
    """A dBASE III table of text, two numbers, a date and a logical, written byte by byte."""
    recordLength = 1 + sum(length for _, _, length in FIELDS)
    header = struct.pack("<BBBBIHH20x", 3, 124, 1, 1, records, 32 + 32 * len(FIELDS) + 1, recordLength)
    descriptors = b"".join(struct.pack("<11sc4xB15x", name, kind, length) for name, kind, length in FIELDS)
    with open(path, "wb") as stream:
        stream.write(header + descriptors + b"\r")
        stream.write(b"".join(b" " + (b"name%d-%d" % (seed, i)).ljust(20) + (b"%d" % (i * seed)).rjust(10)
                              + (b"%.2f" % (i / 7)).rjust(12) + b"2020%02d%02d" % (i % 12 + 1, i % 28 + 1)
                              + (b"T" if i % 3 else b"F") for i in range(records)))
        stream.write(b"\x1a")


def loadSeconds(cli, folder, sources, jobs, run):
    database = os.path.join(folder, f"batch-{jobs}-{run}.fdb")
    started = time.monotonic()
    result = subprocess.run([cli, "-q", "--load", database, "--jobs", str(jobs), *sources], capture_output=True,
                            stdin=subprocess.DEVNULL, timeout=900)
    seconds = time.monotonic() - started
    if result.returncode != 0:
        raise SystemExit(f"--jobs {jobs}: status {result.returncode}: {result.stderr.decode(errors='replace')}")
    os.remove(database)
    return seconds


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cli", required=True)
    parser.add_argument("--tables", type=int, default=20)
    parser.add_argument("--records", type=int, default=50000)
    parser.add_argument("--jobs", type=int, nargs="+", default=[1, 2, 4])
    parser.add_argument("--runs", type=int, default=5)
    arguments = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="dbf2ext-jobs-bench-") as folder:
        sources = []
        for i in range(arguments.tables):
            sources.append(os.path.join(folder, f"t{i:02d}.dbf"))
            writeSource(sources[-1], arguments.records, i + 1)
        times = {jobs: [] for jobs in arguments.jobs}
        for run in range(arguments.runs):
            order = arguments.jobs if run % 2 == 0 else list(reversed(arguments.jobs))
            for jobs in order:
                times[jobs].append(loadSeconds(os.path.abspath(arguments.cli), folder, sources, jobs, run))
        first = statistics.median(times[arguments.jobs[0]])
        print(f"{arguments.tables} tables of {arguments.records} records, {arguments.runs} runs each")
        print("| --jobs | median | runs | × the time at --jobs %d |" % arguments.jobs[0])
        print("|---|---|---|---|")
        for jobs in arguments.jobs:
            median = statistics.median(times[jobs])
            runs = ", ".join(f"{value:.2f}" for value in sorted(times[jobs]))
            print(f"| {jobs} | {median:.2f} s | {runs} | {median / first:.2f} |")


if __name__ == "__main__":
    main()
