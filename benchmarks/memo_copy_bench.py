#!/usr/bin/python3
"""Times the conversion of a FoxPro 2 table whose .fpt holds MEMOS memos of 1 MiB (text in code page 1251, one per
record) against cp of the .fpt, in paired runs taken alternately, and prints the median ratio and its spread per
recoding mode, with the memo data file's size against the memo text.

    /usr/bin/python3 benchmarks/memo_copy_bench.py --cli build-bench/apps/cli/dbf2ext-cli --memos 1024 --pairs 9

The table and the outputs live on tmpfs (/dev/shm) when there is one, so that the page cache is warm and no disk
takes part; outputs are removed between runs, untimed.
"""

import argparse
import os
import statistics
import struct
import subprocess
import tempfile
import time

TEXT = "Записка о поставке: Иван Петров, Санкт-Петербург. ".encode("cp1251")
BLOCK = 512


def writeSource(folder, memos):
    path = os.path.join(folder, "memos.dbf")
    text = (TEXT * ((1 << 20) // len(TEXT) + 1))[:1 << 20]
    records = bytearray()
    with open(path[:-4] + ".fpt", "wb") as stream:
        stream.write(struct.pack(">IHH", 1 + memos * ((8 + len(text)) // BLOCK + 1), 0, BLOCK).ljust(BLOCK, b"\0"))
        block = 1
        for _ in range(memos):
            records += b" " + str(block).rjust(10).encode()
            memo = struct.pack(">II", 1, len(text)) + text
            memo += bytes(-len(memo) % BLOCK)
            stream.write(memo)
            block += len(memo) // BLOCK
    fields = b"NOTE".ljust(11, b"\0") + b"M" + bytes(4) + bytes([10]) + bytes(15)
    header = struct.pack("<BBBBIHH", 0xF5, 126, 1, 1, memos, 32 + len(fields) + 1, 11) + bytes(17) + b"\xc9" \
        + bytes(2)
    with open(path, "wb") as stream:
        stream.write(header + fields + b"\x0d" + records + b"\x1a")
    return path


def timed(command, outputs):
    start = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    for output in outputs:
        if os.path.exists(output):
            os.remove(output)
    return elapsed


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cli", required=True)
    parser.add_argument("--memos", type=int, default=1024)
    parser.add_argument("--pairs", type=int, default=9)
    arguments = parser.parse_args()
    root = "/dev/shm" if os.access("/dev/shm", os.W_OK) else None
    with tempfile.TemporaryDirectory(prefix="dbf2ext-memo-copy-", dir=root) as folder:
        source = writeSource(folder, arguments.memos)
        memo = source[:-4] + ".fpt"
        out = os.path.join(folder, "out")
        outputs = [out + ext for ext in (".dat", ".sql", ".typed.sql", ".memo.dat", ".cp")]
        subprocess.run([arguments.cli, "-q", "-d", out + ".dat", "--typed", source], check=True)
        memoData = os.path.getsize(out + ".memo.dat")
        timed(["true"], outputs)
        print(f"{os.path.getsize(memo)} bytes of .fpt in {root or tempfile.gettempdir()}, memo data file "
              f"{memoData} bytes ({memoData / (arguments.memos << 20):.4f} x the memo text); {arguments.pairs} pairs, "
              f"{os.cpu_count()} processors")
        print("mode       median x cp   spread       median cp (s)")
        for mode in ("none", "ansi-oem"):
            ratios, copies = [], []
            convert = [arguments.cli, "-q", "-m", mode, "-d", out + ".dat", "--typed", source]
            copy = ["cp", memo, out + ".cp"]
            for pair in range(arguments.pairs):
                # cp first or second in turn, so that neither always meets the other's leftovers.
                if pair % 2:
                    c = timed(copy, outputs)
                    d = timed(convert, outputs)
                else:
                    d = timed(convert, outputs)
                    c = timed(copy, outputs)
                ratios.append(d / c)
                copies.append(c)
            print(f"{mode:10s} {statistics.median(ratios):11.2f}   {min(ratios):.2f}-{max(ratios):.2f}    "
                  f"{statistics.median(copies):8.3f}", flush=True)


if __name__ == "__main__":
    main()
