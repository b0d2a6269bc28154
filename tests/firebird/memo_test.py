#!/usr/bin/python3
"""Runs the table script and the typed script of dbf2ext-cli for tables with memo fields in an embedded Firebird 3,
dialects 3 and 1, in databases whose default character set is NONE, WIN1251 and UTF8, and compares every memo of the
typed table, byte for byte, with what an independent reader makes of the memo file (recoded when the run recodes).

- writers: dBASE III (.dbt), FoxPro 2 and Visual FoxPro (.fpt) tables written by python3-dbf, with empty, one-block
  and many-block memos, Cyrillic text in 866 and 1251, binary memos (G, P) and deleted records; expected values are
  what dbfread reads (it reads .fpt and dBASE III .dbt files as they are).
- dbase4: dBASE IV tables with .dbt files written here byte by byte, block sizes 64 and 512 and a memo holding
  0x1F and 0x1A (dbfread is no oracle for these: it counts the 8 bytes in front of a memo in its length and stops at
  the first 0x1F); expected values are the texts written.
- broken: block numbers past the end of the memo file, a length past its end, a memo without its leading bytes, a
  field of garbage and a memo file whose header gives a block size of 0, and a table whose memo file is missing:
  each such memo is NULL, the insert never fails, and the console counts them.
- ascii: under --charset ascii, memos with a byte above 0x7F are NULL and the others arrive whole.
- utf8_connection: a Cyrillic memo in 866 and one in 1251 read as text through a UTF8 connection.
- memo_files: the memo file named with --memo whatever its name (a Visual FoxPro .fpt called notes.bin, a dBASE IV
  .dbt called .fpt), read in the format the table's version names; two memo files beside a table that differ by
  letter case, of which the one spelled as the table is read, with a warning; expected values are dbfread's read
  before the files were renamed or added (the dBASE IV texts as written).
- pointers: a FoxPro 2 table written byte by byte with a 4-byte memo pointer (binary) beside a 10-byte one
  (digits), compared with dbfread, which reads each pointer by its width.
- null_bits: a Visual FoxPro table whose nullable memo still points at a block while its null bit is set: NULL,
  the bits read here from the _NullFlags byte; the other memos as dbfread reads them.
- deleted: --keep-deleted on a table with memos (dbfread's records and deleted records in file order), and the
  console counting a broken memo only when its record reaches the typed table.
- omit_long: under --charset omit, text memos far longer than the buffer a default character set leaves (8,000
  characters) arrive whole, as dbfread reads them; in NONE and WIN1251 databases only, since plain char(n) columns
  take 4n bytes in a UTF8 one and the external table itself is misread there.
- large: a text memo of 20 MiB and a picture of 3 MiB in one record, beside short ones, recoded; compared by length
  and by Firebird's HASH against the same function computed here over what dbfread reads. Assembled by appending
  to a BLOB, which copies it whole each time, the long memo alone took longer than isql is given.

Exit status 77 means Firebird is not installed (ctest skips).
"""

import datetime
import os
import struct
import subprocess
import sys

import firebird_harness as fb

try:
    import dbfread
except ImportError:
    dbfread = None

RECODING = fb.RECODING
LOADS = [(dialect, charset) for dialect in (3, 1) for charset in ("NONE", "WIN1251", "UTF8")]
CYRILLIC = ["Иван Петров", "Ёжик в тумане", "Щука", "ЪЫЬЭЮЯ эюя", "Санкт-Петербург"]
# Memos wider than a row of the memo data file (1004 bytes) and than a dBASE III block (512 bytes).
LONG_TEXT = " ".join(CYRILLIC) * 60


def dbfTable(folder, name, kind, codePage, spec, rows, deleted=()):
    return fb.writeDbfTable(os.path.join(folder, name + ".dbf"), kind, codePage, spec, rows, deleted)


def writersSources(folder):
    # The last memo is longer than Firebird's longest varchar, which the typed script gathers rows in.
    texts = ["", "одна строка", LONG_TEXT, "Ёлка\r\nвторая строка\r\n", "x", LONG_TEXT * 20]
    names = [CYRILLIC[i % len(CYRILLIC)][:10] for i in range(len(texts))]
    db3 = dbfTable(folder, "db3_cp866", "db3", "cp866", "NAME C(10); NOTE M; QTY N(3,0)",
                   [(names[i], text, i) for i, text in enumerate(texts)], deleted=(1,))
    foxPro = dbfTable(folder, "fp_cp1251", "fp", "cp1251", "NAME C(10); NOTE M; PIC G",
                      [(names[i], text, bytes(range(256)) * (i * i + 1)) for i, text in enumerate(texts)])
    visualFoxPro = dbfTable(folder, "vfp_cp1251", "vfp", "cp1251", "NAME C(10) null; NOTE M null; P P null",
                            [(names[i], text, b"\x00\x1a\xff" * (i * i * 400)) for i, text in enumerate(texts)]
                            + [(fb.dbf.Null, fb.dbf.Null, fb.dbf.Null)])
    return [(db3, "none"), (db3, "oem-ansi"), (foxPro, "none"), (foxPro, "ansi-oem"), (visualFoxPro, "none"),
            (visualFoxPro, "ansi-oem")]


def memoFieldsOf(path):
    """The memo fields of a table as dbfread sees them, in field order."""
    table = dbfread.DBF(path, encoding="latin1", load=False)
    return [field.name for field in table.fields if field.type in "MGPBW"]


def expectedByDbfread(path, mode):
    """Every memo of every record not marked deleted, as bytes (text memos recoded), None where there is none."""
    table = dbfread.DBF(path, encoding="latin1", raw=False, load=True)
    types = {field.name: field.type for field in table.fields}
    rows = []
    for record in table.records:
        row = []
        for name in memoFieldsOf(path):
            value = record[name]
            if value is None:
                row.append(None)
                continue
            data = value.encode("latin1") if isinstance(value, str) else bytes(value)
            row.append(data.translate(RECODING[mode]) if types[name] == "M" else data)
        rows.append(row)
    return rows


def dBase4Memo(blockSize, texts):
    """A dBASE IV memo file: the next free block and the block size in the header, each memo in its own blocks after
    FF FF 08 00 and its length counting those 8 bytes. Returns the file's bytes and each memo's block number."""
    header = struct.pack("<I", 0) + bytes(16) + struct.pack("<H", blockSize)
    data = bytearray(header.ljust(max(blockSize, 512), b"\0"))
    blocks = []
    for text in texts:
        blocks.append(len(data) // blockSize)
        memo = b"\xff\xff\x08\x00" + struct.pack("<I", len(text) + 8) + text
        data += memo + bytes(-len(memo) % blockSize)
    struct.pack_into("<I", data, 0, len(data) // blockSize)
    return bytes(data), blocks


def handTable(folder, name, version, fields, rows):
    """A table written here byte by byte: fields are (name, type, length), rows lists of field bytes."""
    recordLength = 1 + sum(length for _, _, length in fields)
    headerLength = 32 + 32 * len(fields) + 1
    header = struct.pack("<BBBBIHH", version, 126, 1, 1, len(rows), headerLength, recordLength) + bytes(17) \
        + bytes([0x26]) + bytes(2)
    descriptors = b"".join(fieldName.ljust(11, b"\0") + fieldType.encode() + bytes(4) + bytes([length]) + bytes(15)
                           for fieldName, fieldType, length in fields)
    records = b"".join(b" " + b"".join(row) for row in rows)
    path = os.path.join(folder, name + ".dbf")
    with open(path, "wb") as stream:
        stream.write(header + descriptors + b"\x0d" + records + b"\x1a")
    return path


def blockText(block):
    return str(block).rjust(10).encode()


DBASE4_TEXTS = ["Текст в 866".encode("cp866"), b"", b"with 0x1F \x1f and 0x1A \x1a inside",
                ("ё" * 700).encode("cp866")]


def dBase4Table(folder, name, blockSize, version=0x8B, memoName=None):
    """A dBASE IV table of DBASE4_TEXTS and a record without a memo, its .dbt (or `memoName`) beside it."""
    memo, blocks = dBase4Memo(blockSize, DBASE4_TEXTS)
    with open(os.path.join(folder, memoName or name + ".DBT"), "wb") as stream:
        stream.write(memo)
    rows = [[f"R{i}".encode().ljust(4), blockText(block)] for i, block in enumerate(blocks)] + [[b"none", b" " * 10]]
    path = handTable(folder, name, version, [(b"NAME", "C", 4), (b"NOTE", "M", 10)], rows)
    return path, [[text] for text in DBASE4_TEXTS] + [[None]]


def dBase4Sources(folder):
    # 0xCB, a dBASE IV SQL table with memo, keeps its memos as 0x8B does.
    return [dBase4Table(folder, "db4_64", 64), dBase4Table(folder, "db4_512", 512),
            dBase4Table(folder, "db4_sql", 512, version=0xCB)]


def brokenSources(folder):
    """Tables whose memos cannot all be read; the expected memos, and how many the console must count."""
    memo, blocks = dBase4Memo(64, [b"fine", b"cut short"])
    memo = bytearray(memo)
    struct.pack_into("<I", memo, blocks[1] * 64 + 4, 8 + 1000)  # the second memo's length runs past the end
    memo += b"\xff" * 64  # a block without the leading bytes
    with open(os.path.join(folder, "db4_broken.dbt"), "wb") as stream:
        stream.write(memo)
    rows = [[blockText(blocks[0])], [blockText(blocks[1])], [blockText(len(memo) // 64 - 1)], [blockText(9999)],
            [b"12abc     "], [blockText(0)]]
    db4 = handTable(folder, "db4_broken", 0x8B, [(b"NOTE", "M", 10)], rows)
    zero = dbfTable(folder, "fp_zero_block_size", "fp", "cp1251", "NOTE M", [("first",), ("second",)])
    with open(os.path.join(folder, "fp_zero_block_size.fpt"), "r+b") as stream:
        stream.seek(6)
        stream.write(b"\0\0")
    missing = dbfTable(folder, "db3_missing", "db3", "cp866", "NOTE M", [("gone",)])
    os.remove(os.path.join(folder, "db3_missing.dbt"))
    return [(db4, [[b"fine"], [None], [None], [None], [None], [None]], "4 memos cannot be read"),
            (zero, [[None], [None]], "2 memos cannot be read"),
            (missing, [[None]], "is not beside the table")]


def asciiSources(folder):
    """Under --charset ascii a memo with a byte above 0x7F cannot be text in ASCII: it is NULL, the others stay."""
    texts = ["plain ASCII text", "кириллица", "", "ASCII " * 6000, "x" * 40000 + "й"]
    path = dbfTable(folder, "fp_ascii", "fp", "cp1251", "NOTE M", [(text,) for text in texts])
    return [(path, [[b"plain ASCII text"], [None], [b""], [("ASCII " * 6000).encode()], [None]])]


def largeSources(folder):
    text = (" ".join(CYRILLIC) + "\r\n").encode("cp1251")
    long = (text * ((20 << 20) // len(text) + 1))[:20 << 20].decode("cp1251")
    picture = bytes(range(256)) * (3 << 12)
    return dbfTable(folder, "fp_large", "fp", "cp1251", "NAME C(10); NOTE M; PIC G",
                    [("long", long, picture), ("short", "одна строка", b"\x00\x1a"), ("empty", "", b"")])


def firebirdHash(data):
    """What Firebird 3's HASH gives for these bytes: a 64-bit PJW hash whose top nibble is folded back with an
    arithmetic shift, as the signed 64-bit value Firebird computes it in."""
    value = 0
    for byte in data:
        value = ((value << 4) + byte) & 0xFFFFFFFFFFFFFFFF
        top = value & 0xF000000000000000
        if top:
            value ^= (top >> 56) | (0xFFFFFFFFFFFFFF00 if top >> 63 else 0)
            value &= ~top & 0xFFFFFFFFFFFFFFFF
    return value - (1 << 64) if value >> 63 else value


def checkLarge(cli, firebird, folder):
    path = largeSources(folder)
    names = memoFieldsOf(path)
    hashes = [[None if value is None else (len(value), firebirdHash(value)) for value in row]
              for row in expectedByDbfread(path, "ansi-oem")]
    columns = ", ".join(f"octet_length({name}) AS L{i}, hash({name}) AS H{i}" for i, name in enumerate(names))
    problems = []
    for dialect, charset in LOADS:
        # Dialect 1 has no 64-bit integer: HASH gives a double there, which isql shows to 16 digits.
        shown = str if dialect == 3 else (lambda value: f"{float(value):.15e}")
        expected = [[None if value is None else (value[0], shown(value[1])) for value in row] for row in hashes]
        sql, typed, _ = convert(cli, path, "ansi-oem", dialect)
        name = f"large-{dialect}-{charset}"
        text = fb.TFirebird.creation(dialect, firebird.database(name), charset)
        text += f"INPUT {fb.sqlString(sql)};\nINPUT {fb.sqlString(typed)};\n"
        text += f"SET LIST ON;\nSELECT 'row' AS ROWSTART, {columns} FROM et_data;\n"
        got = []
        for key, value in fb.listPairs(firebird.isql(name, text.encode()).decode("ascii")):
            if key == "ROWSTART":
                got.append([])
            elif key.startswith("L"):
                got[-1].append(None if value == "<null>" else [int(value)])
            elif got[-1][-1] is not None:
                got[-1][-1] = (got[-1][-1][0], shown(value) if dialect == 1 else value)
        os.remove(firebird.database(name))
        problems += [f"dialect {dialect}, {charset}: lengths and hashes {got} where {expected} are expected"] \
            if got != expected else []
    print(f"{os.path.basename(path)}: {len(hashes)} rows of {len(names)} memo fields compared by length and hash in "
          f"{len(LOADS)} database kinds")
    return problems


def memoFilesSources(folder):
    """(path, expected, console text, options): memo files named with --memo, and two beside one table."""
    texts = ["первая", LONG_TEXT, "", "last"]
    vfp = dbfTable(folder, "vfp_named", "vfp", "cp1251", "NAME C(10); NOTE M", [("n", text) for text in texts])
    vfpExpected = expectedByDbfread(vfp, "none")
    os.rename(os.path.join(folder, "vfp_named.fpt"), os.path.join(folder, "notes.bin"))
    db4, db4Expected = dBase4Table(folder, "db4_named", 512, memoName="db4_memo.fpt")

    written = dbfTable(folder, "UPPER", "db3", "cp866", "NOTE M", [(text,) for text in texts])
    upperExpected = expectedByDbfread(written, "none")
    upper = os.path.join(folder, "UPPER.DBF")
    os.rename(written, upper)
    os.rename(written[:-4] + ".dbt", os.path.join(folder, "UPPER.DBT"))
    decoy = dbfTable(folder, "decoy", "db3", "cp866", "NOTE M", [("decoy " + str(i),) for i in range(len(texts))])
    os.rename(decoy[:-4] + ".dbt", os.path.join(folder, "upper.dbt"))
    return [(vfp, vfpExpected, "", ("--memo", os.path.join(folder, "notes.bin"))),
            (db4, db4Expected, "", ("--memo", os.path.join(folder, "db4_memo.fpt"))),
            (upper, upperExpected, "several files may be the memo file: " + os.path.join(folder, "UPPER.DBT")
             + " is read, not " + os.path.join(folder, "upper.dbt"), ())]


def foxProMemo(blockSize, memos):
    """A FoxPro .fpt file: the next free block and the block size, big-endian, in a 512-byte header; each memo in
    its own blocks after its big-endian type (1, text) and length. Returns the bytes and each memo's block."""
    data = bytearray(struct.pack(">I", 0) + bytes(2) + struct.pack(">H", blockSize)).ljust(512, b"\0")
    blocks = []
    for memo in memos:
        blocks.append(len(data) // blockSize)
        data += struct.pack(">II", 1, len(memo)) + memo
        data += bytes(-len(data) % blockSize)
    struct.pack_into(">I", data, 0, len(data) // blockSize)
    return bytes(data), blocks


def pointerSources(folder):
    memos = [b"forty-seven bytes behind a four-byte pointer...", b"digits point here", ("ж" * 600).encode("cp866")]
    memo, blocks = foxProMemo(64, memos)
    with open(os.path.join(folder, "fp2_pointers.fpt"), "wb") as stream:
        stream.write(memo)
    rows = [[b"R0  ", struct.pack("<I", blocks[0]), blockText(blocks[1])],
            [b"R1  ", struct.pack("<I", 0), b" " * 10],
            [b"R2  ", struct.pack("<I", blocks[2]), blockText(blocks[0])]]
    path = handTable(folder, "fp2_pointers", 0xF5, [(b"NAME", "C", 4), (b"SHORT", "M", 4), (b"WIDE", "M", 10)], rows)
    return path


def nullBitsSource(folder):
    """A Visual FoxPro table whose first record's null bits are set by hand while its memo still points at a block;
    the expected memos: dbfread's, NULL where the bit is set."""
    texts = ["masked by its null bit", "stays", "also stays"]
    path = dbfTable(folder, "vfp_null_bits", "vfp", "cp1251", "NAME C(10) null; NOTE M null",
                    [("n" + str(i), text) for i, text in enumerate(texts)])
    with open(path, "rb") as stream:
        data = bytearray(stream.read())
    headerLength, recordLength = struct.unpack_from("<HH", data, 8)
    offset, fields = 1, {}
    for at in range(32, headerLength, 32):
        if data[at] == 0x0D:
            break
        fields[data[at:at + 11].rstrip(b"\0").decode().upper()] = offset
        offset += data[at + 16]
    # NAME takes bit 0 and NOTE bit 1 of _NullFlags.
    data[headerLength + fields["_NULLFLAGS"]] |= 0x03
    with open(path, "wb") as stream:
        stream.write(data)
    expected = expectedByDbfread(path, "none")
    expected[0] = [None]
    return path, expected


def deletedSource(folder):
    """A dBASE III table with deleted records, one of which holds a broken memo; its memos in file order."""
    texts = ["kept", "deleted", LONG_TEXT, "deleted, long " + LONG_TEXT, "last"]
    # A field beside the memo: a typed table of memo columns alone would keep the deleted records.
    path = dbfTable(folder, "db3_deleted", "db3", "cp866", "NAME C(4); NOTE M",
                    [("r" + str(i), text) for i, text in enumerate(texts)], deleted=(1, 3))
    with open(path, "r+b") as stream:
        header = stream.read(12)
        headerLength, recordLength = struct.unpack_from("<HH", header, 8)
        stream.seek(headerLength + 3 * recordLength + 1 + 4)
        stream.write(blockText(99999))
    table = dbfread.DBF(path, encoding="latin1", load=True)
    kept = [[record["NOTE"].encode("latin1")] for record in table.records]
    gone = [[None if record["NOTE"] is None else record["NOTE"].encode("latin1")] for record in table.deleted]
    flags = []
    with open(path, "rb") as stream:
        data = stream.read()
    for i in range(len(texts)):
        flags.append(data[headerLength + i * recordLength:headerLength + i * recordLength + 1] == b"*")
    everything = [gone.pop(0) if deleted else kept.pop(0) for deleted in flags]
    everything[3] = [None]
    return path, everything


def omitSource(folder):
    texts = ["short", "long " * 7000, "x" * 33000, ""]
    path = dbfTable(folder, "fp_omit", "fp", "cp1251", "NOTE M", [(text,) for text in texts])
    return path, expectedByDbfread(path, "none")


def convert(cli, path, mode, dialect, options=()):
    result = subprocess.run([cli, "-q", "-m", mode, "--typed", "--dialect", str(dialect), *options, path],
                            capture_output=True, stdin=subprocess.DEVNULL, timeout=60)
    if result.returncode != 0:
        raise fb.TestFailure(f"{path}: dbf2ext-cli failed: {result.stderr.decode(errors='replace')}")
    stem = os.path.splitext(path)[0]
    return stem + ".sql", stem + ".typed.sql", result.stderr.decode("utf-8", errors="replace")


# Memos are read in pieces that a varchar holds.
PIECE = 16000
PIECES = 8


def typedMemos(firebird, name, dialect, charset, scripts, memoNames):
    """Loads the scripts into a fresh database and returns every memo of the typed table as bytes, row by row."""
    columns = ", ".join(f"cast(substring({column} from {1 + k * PIECE} for {PIECE}) as varchar({PIECE}) character set "
                        f"OCTETS) as M{i}_{k}" for i, column in enumerate(memoNames) for k in range(PIECES))
    text = fb.TFirebird.creation(dialect, firebird.database(name), charset)
    text += "".join(f"INPUT {fb.sqlString(script)};\n" for script in scripts)
    text += f"SET LIST ON;\nSELECT 'row' AS ROWSTART, {columns} FROM et_data;\n"
    return memoRows(firebird.isql(name, text.encode()))


def memoRows(output):
    """isql's list of rows whose memos come in pieces M<i>_<k> of octets: the memos of each row, as bytes."""
    rows = []
    for key, value in fb.listPairs(output.decode("ascii"), value=r".*"):
        if key == "ROWSTART":
            rows.append([])
        elif key.endswith("_0"):
            rows[-1].append(None if value.strip() == "<null>" else bytes.fromhex(value.strip()))
        elif rows[-1][-1] is not None:
            rows[-1][-1] += bytes.fromhex(value.strip())
    return rows


def compare(label, got, expected):
    if got == expected:
        return []
    for index, (gotRow, wantRow) in enumerate(zip(got, expected)):
        if gotRow != wantRow:
            return [f"{label}: row {index}: {[v if v is None else v[:40].hex() for v in gotRow]} where "
                    f"{[v if v is None else v[:40].hex() for v in wantRow]} is expected"]
    return [f"{label}: {len(got)} rows where {len(expected)} are expected"]


def checkWriters(cli, firebird, folder):
    problems = []
    for path, mode in writersSources(folder):
        names = memoFieldsOf(path)
        expected = expectedByDbfread(path, mode)
        for dialect, charset in LOADS:
            scripts = convert(cli, path, mode, dialect)[:2]
            label = f"{os.path.basename(path)}, mode {mode}, dialect {dialect}, {charset}"
            got = typedMemos(firebird, f"w{len(problems)}-{os.path.basename(path)}-{mode}-{dialect}-{charset}",
                             dialect, charset, scripts, names)
            problems += compare(label, got, expected)
        print(f"{os.path.basename(path)}, mode {mode}: {len(expected)} rows of {len(names)} memo fields compared in "
              f"{len(LOADS)} database kinds")
    return problems


def checkExpected(cli, firebird, sources, kind, options=(), loads=LOADS):
    problems = []
    for source in sources:
        path, expected = source[0], source[1]
        for dialect, charset in loads:
            sql, typed, messages = convert(cli, path, "none", dialect, options)
            if len(source) > 2 and source[2] not in messages:
                problems.append(f"{os.path.basename(path)}: the console does not say '{source[2]}': {messages!r}")
            got = typedMemos(firebird, f"{kind}-{os.path.basename(path)}-{dialect}-{charset}", dialect, charset,
                             [sql, typed], ["NOTE"])
            problems += compare(f"{os.path.basename(path)}, dialect {dialect}, {charset}", got, expected)
        print(f"{os.path.basename(path)}: {len(expected)} rows compared in {len(loads)} database kinds")
    return problems


def checkUtf8Connection(cli, firebird, folder):
    problems = []
    for codePage, charset in (("cp866", "DOS866"), ("cp1251", "WIN1251")):
        text = "Привет, мир! Ёлка и щука."
        path = dbfTable(folder, f"text_{codePage}", "db3" if codePage == "cp866" else "fp", codePage, "NOTE M",
                        [(text,)])
        sql, typed, _ = convert(cli, path, "none", 3)
        database = firebird.database(f"utf8-{codePage}")
        load = fb.TFirebird.creation(3, database, "UTF8") + f"INPUT {fb.sqlString(sql)};\nINPUT {fb.sqlString(typed)};\n"
        firebird.isql(f"load-{codePage}", load.encode())
        read = (f"SET NAMES UTF8;\nCONNECT {fb.sqlString(database)} USER 'SYSDBA';\nSET LIST ON;\n"
                f"SELECT cast(NOTE as varchar(100) character set UTF8) AS T FROM et_data;\n")
        got = firebird.isql(f"read-{codePage}", read.encode()).decode("utf-8").split(None, 1)[1].strip()
        if got != text:
            problems.append(f"{charset}: {got!r} read through UTF8 where {text!r} is expected")
        print(f"{charset}: a memo read as text through a UTF8 connection")
    return problems


def checkPointers(cli, firebird, folder):
    path = pointerSources(folder)
    expected = expectedByDbfread(path, "none")
    if expected[0][0] is None or len(expected[0][0]) != 47:
        raise fb.TestFailure(f"dbfread does not read the 4-byte pointer's 47 bytes: {expected[0]}")
    problems = []
    for dialect, charset in LOADS:
        scripts = convert(cli, path, "none", dialect)[:2]
        got = typedMemos(firebird, f"pointers-{dialect}-{charset}", dialect, charset, scripts, ["SHORT", "WIDE"])
        problems += compare(f"fp2_pointers, dialect {dialect}, {charset}", got, expected)
    print(f"fp2_pointers: {len(expected)} rows of 2 memo fields compared in {len(LOADS)} database kinds")
    return problems


def checkDeleted(cli, firebird, folder):
    path, everything = deletedSource(folder)
    kept = [row for row, deleted in zip(everything, (False, True, False, True, False)) if not deleted]
    problems = checkExpected(cli, firebird, [(path, everything, "1 memos cannot be read")], "deleted",
                             ("--keep-deleted",))
    for dialect, charset in LOADS[:1]:
        _, _, messages = convert(cli, path, "none", dialect)
        if "cannot be read" in messages:
            problems.append(f"a broken memo of a deleted record is counted though the typed table has none: "
                            f"{messages!r}")
    return problems + checkExpected(cli, firebird, [(path, kept)], "kept")


def checkCase(cli, firebird, folder, case):
    if dbfread is None:
        raise fb.TestFailure(f"the dbfread module is missing for {sys.executable}")
    if case == "writers":
        return checkWriters(cli, firebird, folder)
    if case == "dbase4":
        return checkExpected(cli, firebird, dBase4Sources(folder), case)
    if case == "broken":
        return checkExpected(cli, firebird, brokenSources(folder), case)
    if case == "ascii":
        return checkExpected(cli, firebird, asciiSources(folder), case, ("--charset", "ascii"))
    if case == "large":
        return checkLarge(cli, firebird, folder)
    if case == "memo_files":
        return sum((checkExpected(cli, firebird, [(path, expected, text)], case, options)
                    for path, expected, text, options in memoFilesSources(folder)), [])
    if case == "pointers":
        return checkPointers(cli, firebird, folder)
    if case == "null_bits":
        return checkExpected(cli, firebird, [nullBitsSource(folder)], case)
    if case == "deleted":
        return checkDeleted(cli, firebird, folder)
    if case == "omit_long":
        # Plain char(n) takes n characters of the default set: in a UTF8 database that is 4n bytes, and the
        # external table itself is misread whatever its memos.
        return checkExpected(cli, firebird, [omitSource(folder)], case, ("--charset", "omit"),
                             [load for load in LOADS if load[1] != "UTF8"])
    return checkUtf8Connection(cli, firebird, folder)


if __name__ == "__main__":
    sys.exit(fb.main(__doc__, ("writers", "dbase4", "broken", "ascii", "utf8_connection", "memo_files",
                               "pointers", "null_bits", "deleted", "omit_long", "large"), checkCase, tools=()))
