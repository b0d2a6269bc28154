#!/usr/bin/env python3
"""Writes the seed corpus of copier_fuzzer: mode, fields, record length, records per block, buffer
records, then the data area."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def seed(mode, fields, record_length, records_per_block, buffer_records, area):
    head = bytes([mode, len(fields)])
    for kind, length in fields:
        head += bytes([0 if kind == "C" else 1, length])
    head += struct.pack("<HHB", record_length - 1, records_per_block - 1, buffer_records - 1)
    return head + area


def records(count, record_length, text):
    out = b""
    for i in range(count):
        flag = b"*" if i % 7 == 3 else b" "
        out += (flag + (text * 20))[:record_length]
    return out


cyrillic = "Съешь ещё этих мягких булок".encode("cp1251")
seeds = {
    "ansi-oem-chunks": seed(1, [("C", 5), ("N", 3), ("C", 2)], 11, 2, 3, records(40, 11, cyrillic) + b"\x1a"),
    "oem-ansi-no-marker": seed(2, [("C", 10)], 11, 1, 4, records(30, 11, "Ёжик".encode("cp866"))),
    "none-direct-copy": seed(0, [("C", 20), ("N", 5)], 26, 7, 2, records(100, 26, b"plain text ") + b"\x1a"),
    "fields-overhang-record": seed(1, [("C", 9), ("C", 6)], 8, 3, 2, records(25, 8, cyrillic) + b"\x1a"),
    "fields-short-of-record": seed(2, [("C", 2)], 9, 5, 1, records(17, 9, "Її°".encode("cp866"))),
    "no-character-fields": seed(1, [("N", 4)], 5, 4, 3, records(50, 5, b"1234") + b"\x1a"),
    "marker-alone": seed(1, [("C", 3)], 4, 1, 1, b"\x1a"),
}
folder = os.path.join(HERE, "copier_corpus")
os.makedirs(folder, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(folder, name), "wb") as out:
        out.write(data)
