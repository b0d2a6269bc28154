#!/usr/bin/env python3
"""Writes the fuzzer's seed corpus: small valid and broken dBASE III files, each preceded by the five
parameter bytes the target reads (the mode, then records per block minus one, little-endian)."""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))
corpus = os.path.join(here, "corpus")


def dbf(fields, records, version=3, record_length=None, header_length=None, padding=b"", marker=True):
    length = record_length if record_length is not None else 1 + sum(f[2] for f in fields)
    declared = header_length if header_length is not None else 32 + 32 * len(fields) + 1 + len(padding)
    out = bytearray(32)
    out[0] = version
    out[1:4] = bytes([126, 1, 1])
    struct.pack_into("<IHH", out, 4, len(records), declared & 0xFFFF, length & 0xFFFF)
    for name, kind, width in fields:
        descriptor = bytearray(32)
        descriptor[0:len(name[:11])] = name[:11]
        descriptor[11] = ord(kind)
        descriptor[16] = width
        out += descriptor
    out += b"\x0d" + padding + b"".join(records)
    if marker:
        out += b"\x1a"
    return bytes(out)


def seed(name, mode, per_block, body):
    with open(os.path.join(corpus, name), "wb") as f:
        f.write(bytes([mode]) + struct.pack("<I", per_block - 1) + body)


people = [(b"NAME", "C", 5), (b"AGE", "N", 3)]
rows = [b" Ivan 42", b"*Olga 07", b" \xc8\xe2\xe0\xed 99"]
valid = dbf(people, rows)
os.makedirs(corpus, exist_ok=True)
seed("valid-none-1", 0, 1, valid)
seed("valid-ansi-oem-2", 1, 2, valid)
seed("valid-oem-ansi-1000", 2, 1000, dbf([(b"AGE", "N", 2), (b"CITY", "C", 4)], [b" 12\x8c\xae\xe1\xaa", b" 34\xf0\xf1\xf2\xf3"]))
seed("no-fields", 0, 3, dbf([], [b" ", b"*", b" "]))
seed("no-marker", 1, 1, dbf(people, rows, marker=False))
seed("empty-data-area", 0, 1, dbf(people, [], marker=False))
seed("only-marker", 0, 1, dbf(people, []))
seed("header-padding", 1, 2, dbf(people, rows, padding=b"\x00" * 7))
seed("header-past-end", 0, 1, dbf(people, rows, header_length=0xFFFF))
seed("header-zero", 0, 1, dbf(people, rows, header_length=0))
seed("record-length-zero", 0, 1, dbf(people, rows, record_length=0))
seed("record-length-max", 1, 5, dbf(people, rows, record_length=0xFFFF))
seed("fields-longer-than-record", 1, 1, dbf(people, rows, record_length=5))
seed("fields-shorter-than-record", 2, 1, dbf(people, rows, record_length=12))
seed("partial-last-record", 1, 2, dbf(people, rows + [b" Pe"], marker=False))
seed("version-4", 0, 1, dbf(people, rows, version=4))
seed("version-83", 0, 1, dbf(people, rows, version=0x83))
seed("bad-field-name", 0, 1, dbf([(b"A-B", "C", 2)], [b" xy"]))
seed("full-length-name", 1, 1, dbf([(b"ABCDEFGHIJK", "C", 2)], [b" \xc0\xff"]))
seed("cut-in-descriptor", 0, 1, valid[:32 + 40])
seed("no-terminator", 0, 1, valid[:32 + 64])
seed("header-only", 0, 1, valid[:32])
seed("short-file", 0, 1, valid[:17])
seed("empty", 0, 1, b"")
