#!/usr/bin/python3
"""Loads typed scripts written with --typed-charset into embedded Firebird 3 databases and checks what they hold.

utf8: tables of python3-dbf (with memos) and ogr2ogr in 866 and 1251, Russian, Ukrainian and Belarusian, with the
code page in the header and without it (guessed), loaded with --typed-charset UTF8 into UTF8 databases of dialects
3 and 1; every text value and memo, read as UTF-8, must be what dbfread decodes with the true code page, the
columns must be UTF8, and a character outside both code pages must go in and come back.
untransliterable: values that cannot become text of the typed table's set (bytes that are no UTF-8 under
--charset none, box drawing of 866 into WIN1251) are NULL and counted, and the insert goes on; every byte of 1251
goes into UTF8 without aborting.
limits: the typed row of UTF8 varchars is warned about exactly when Firebird refuses it.
load: --load with --typed-charset UTF8 gives the same UTF8 tables and values.
Exit status 77 means Firebird is not installed (ctest skips).
"""

import os
import re
import subprocess
import sys

import firebird_harness as fb

try:
    import dbfread
except ImportError:
    dbfread = None

OUTSIDE = "€ 中 ООО «Ромашка»"

ROWS = {
    "ru": [("ИВАНОВ И.И.", "Г. МОСКВА, УЛ. ЛЕНИНА, Д.5 КВ.12", "Договор поставки оплачен полностью."),
           ("Петров Пётр", "Санкт-Петербург, Невский пр., 12", "Ёлка и щука; съезд объявлен."),
           ("ООО Ромашка", "Тверь, ул. Жукова, 3", "")],
    "uk": [("Шевченко Тарас", "м. Київ, вул. Хрещатик, 1", "Договір поставки оплачено повністю."),
           ("ҐУДЗЬ Є.І.", "Івано-Франківськ, вул. Франка, 7", "Їжак і ґанок")],
    "be": [("Багдановіч Максім", "г. Мінск, вул. Незалежнасці, 12", "Дагавор пастаўкі аплачаны цалкам."),
           ("ЎЛАДЗІСЛАЎ", "Магілёў, вул. Ўсходняя, 5", "Прыняты камісіяй, заўваг няма.")],
}


def cp866Form(text):
    """866 has no І, і, Ґ and ґ: DOS users typed Latin I, i and Г, г."""
    return text.replace("І", "I").replace("і", "i").replace("Ґ", "Г").replace("ґ", "г")


def zeroLanguageDriver(path):
    with open(path, "r+b") as stream:
        stream.seek(29)
        stream.write(b"\0")


def dbfSource(folder, name, kind, codePage, rows, named):
    path = os.path.join(folder, name + ".dbf")
    table = fb.dbf.Table(path, "NAME C(40); ADDR C(60); NOTE M", dbf_type=kind, codepage=codePage)
    table.open(fb.dbf.READ_WRITE)
    for row in rows:
        table.append(row)
    table.close()
    if not named:
        zeroLanguageDriver(path)
    return path


def ogrSource(folder, name, encoding, rows):
    csv = os.path.join(folder, name + ".csv")
    with open(csv, "w", encoding="utf-8") as stream:
        stream.write("NAME,ADDR\n")
        for row in rows:
            stream.write(",".join('"' + v + '"' for v in row[:2]) + "\n")
    path = os.path.join(folder, name + ".dbf")
    fb.run(["ogr2ogr", "-f", "ESRI Shapefile", "-lco", f"ENCODING={encoding}", "-oo", "AUTODETECT_TYPE=NO", path,
            csv])
    zeroLanguageDriver(path)
    return path


def utf8Sources(folder):
    """(path, python codec, text columns) of each source."""
    sources = [
        (dbfSource(folder, "ru866", "db3", "cp866", ROWS["ru"], True), "cp866"),
        (dbfSource(folder, "uk1251", "fp", "cp1251", ROWS["uk"], True), "cp1251"),
        (dbfSource(folder, "be866", "db3", "cp866", [tuple(map(cp866Form, r)) for r in ROWS["be"]], False), "cp866"),
        (dbfSource(folder, "ru1251", "fp", "cp1251", ROWS["ru"] * 3, False), "cp1251"),
        (ogrSource(folder, "ogr_ru1251", "CP1251", ROWS["ru"] * 2), "cp1251"),
        (ogrSource(folder, "ogr_uk866", "CP866", [tuple(map(cp866Form, r)) for r in ROWS["uk"] * 2]), "cp866"),
    ]
    return sources


def convert(cli, path, dialect, options):
    result = subprocess.run([cli, "-q", "--typed", "--dialect", str(dialect), *options, path], capture_output=True,
                            stdin=subprocess.DEVNULL, timeout=60)
    if result.returncode != 0:
        raise fb.TestFailure(f"{path}: dbf2ext-cli failed: {result.stderr.decode(errors='replace')}")
    stem = os.path.splitext(path)[0]
    return stem + ".sql", stem + ".typed.sql", result.stderr.decode("utf-8", errors="replace")


def load(firebird, name, dialect, scripts):
    database = firebird.database(name)
    text = fb.TFirebird.creation(dialect, database, "UTF8")
    text += "".join(f"INPUT {fb.sqlString(script)};\n" for script in scripts)
    return database, firebird.isql(name, text.encode()).decode("utf-8", errors="replace")


def readRows(firebird, name, dialect, database, columns, order="1", table="et_data"):
    """Every row of the typed table, each column's value as UTF-8 text (None for NULL), in the order asked."""
    selected = ", ".join(fb.octets(f"cast({c} as varchar(400) character set UTF8)", 1600, f"C{i}")
                         for i, c in enumerate(columns))
    text = (f"SET SQL DIALECT {dialect};\nSET NAMES UTF8;\nCONNECT {fb.sqlString(database)} USER 'SYSDBA';\n"
            f"SET LIST ON;\nSELECT 'row' AS ROWSTART, {selected} FROM {table} ORDER BY {order};\n")
    rows = []
    for key, value in fb.listPairs(firebird.isql(name + "-read", text.encode()).decode("ascii"), value=r".*"):
        if key == "ROWSTART":
            rows.append([])
        else:
            value = value.strip()
            rows[-1].append(None if value == "<null>" else bytes.fromhex(value).rstrip(b"\0").decode("utf-8"))
    return rows


def columnCharacterSets(firebird, name, dialect, database, table="ET_DATA"):
    text = (f"SET SQL DIALECT {dialect};\nCONNECT {fb.sqlString(database)} USER 'SYSDBA';\nSET LIST ON;\n"
            "SELECT trim(rf.rdb$field_name) AS F, trim(cs.rdb$character_set_name) AS S FROM rdb$relation_fields rf "
            "JOIN rdb$fields f ON f.rdb$field_name = rf.rdb$field_source JOIN rdb$character_sets cs ON "
            f"cs.rdb$character_set_id = f.rdb$character_set_id WHERE rf.rdb$relation_name = '{table}' "
            "ORDER BY rf.rdb$field_position;\n")
    pairs = fb.listPairs(firebird.isql(name + "-sets", text.encode()).decode("ascii"))
    return {pairs[i][1]: pairs[i + 1][1] for i in range(0, len(pairs), 2)}


def checkUtf8(cli, firebird, folder):
    problems = []
    for path, codec in utf8Sources(folder):
        table = dbfread.DBF(path, encoding=codec, char_decode_errors="strict")
        columns = [f.name for f in table.fields if f.type in "CM"]
        expected = sorted(([record[c] or "" for c in columns] for record in table), key=lambda r: r[0])
        for dialect in (3, 1):
            label = f"{os.path.basename(path)}, dialect {dialect}"
            scripts = convert(cli, path, dialect, ("--typed-charset", "UTF8"))[:2]
            name = f"u-{os.path.basename(path)}-{dialect}"
            database, _ = load(firebird, name, dialect, scripts)
            sets = columnCharacterSets(firebird, name, dialect, database)
            if any(sets[c] != "UTF8" for c in columns):
                problems.append(f"{label}: the typed columns are {sets}, not UTF8")
            got = sorted(([v or "" for v in row] for row in readRows(firebird, name, dialect, database, columns)),
                         key=lambda r: r[0])
            if got != expected:
                problems.append(f"{label}: {got} where dbfread reads {expected}")
            # A character neither 866 nor 1251 has goes into the UTF8 columns and comes back.
            insert = (f"SET SQL DIALECT {dialect};\nSET NAMES UTF8;\nCONNECT {fb.sqlString(database)} USER 'SYSDBA';\n"
                      f"INSERT INTO et_data ({', '.join(columns)}) VALUES ("
                      + ", ".join(fb.sqlString(OUTSIDE) for _ in columns) + ");\nCOMMIT;\n")
            firebird.isql(name + "-insert", insert.encode())
            back = readRows(firebird, name, dialect, database, columns)
            if [OUTSIDE] * len(columns) not in back:
                problems.append(f"{label}: {OUTSIDE!r} did not come back from every UTF8 column: {back}")
            os.remove(database)
        print(f"{os.path.basename(path)}: {len(expected)} rows of {len(columns)} text columns compared in dialects 3 "
              f"and 1, and {OUTSIDE!r} inserted")
    return problems


def checkLoad(cli, firebird, folder):
    """--load with --typed-charset UTF8 makes the typed tables UTF8 too, the guessed code pages included."""
    problems = []
    environment = {key: value for key, value in os.environ.items() if not key.startswith("FIREBIRD")}
    for path, codec in utf8Sources(folder):
        table = dbfread.DBF(path, encoding=codec, char_decode_errors="strict")
        columns = [f.name for f in table.fields if f.type in "CM"]
        expected = sorted(([record[c] or "" for c in columns] for record in table), key=lambda r: r[0])
        stem = os.path.splitext(os.path.basename(path))[0]
        for dialect in (3, 1):
            label = f"--load {stem}, dialect {dialect}"
            database = os.path.join(folder, f"load-{stem}-{dialect}.fdb")
            result = subprocess.run([cli, "-q", "--load", database, "--dialect", str(dialect), "--typed-charset",
                                     "UTF8", path], capture_output=True, stdin=subprocess.DEVNULL, timeout=100,
                                    env=environment)
            if result.returncode != 0:
                problems.append(f"{label}: status {result.returncode}: {result.stderr.decode(errors='replace')}")
                continue
            name = f"l-{stem}-{dialect}"
            sets = columnCharacterSets(firebird, name, dialect, database, stem.upper())
            if any(sets[c] != "UTF8" for c in columns):
                problems.append(f"{label}: the typed columns are {sets}, not UTF8")
            got = sorted(([v or "" for v in row] for row in readRows(firebird, name, dialect, database, columns,
                                                                      table=stem)), key=lambda r: r[0])
            if got != expected:
                problems.append(f"{label}: {got} where dbfread reads {expected}")
            os.remove(database)
        print(f"--load {stem}: {len(expected)} rows and the columns' character set compared in dialects 3 and 1")
    return problems


def rawTable(folder, name, codePage, values):
    """A table of one text field whose values are the bytes given, written through python3-dbf."""
    path = os.path.join(folder, name + ".dbf")
    table = fb.dbf.Table(path, "ID N(3,0); NAME C(40)", dbf_type="db3", codepage="cp437")
    table.open(fb.dbf.READ_WRITE)
    for i, value in enumerate(values):
        table.append((i, value.decode("cp437")))
    table.close()
    with open(path, "r+b") as stream:
        stream.seek(29)
        stream.write(bytes([codePage]))
    return path


def checkUntransliterable(cli, firebird, folder):
    problems = []
    valid = "Привет, мир".encode("utf-8")
    cases = [
        # No code page known: bytes that are UTF-8 stay, the others are NULL.
        ("none_utf8", 0x00, [valid, "Петров".encode("cp1251"), b"ASCII only", b"\xc3\x28", b"\xed\xa0\x80"],
         ("--charset", "none", "--typed-charset", "UTF8"),
         ["Привет, мир", None, "ASCII only", None, None], 3),
        # Box drawing of 866 has no place in 1251.
        ("box866", 0x26, ["Привет".encode("cp866"), "╔══╗ Итог".encode("cp866"), "№ 5".encode("cp866")],
         ("--typed-charset", "WIN1251"), ["Привет", None, "№ 5"], 1),
        # Every byte of 1251 goes into UTF8; the insert never aborts. (A last byte 0xFF would be taken by
        # python3-dbf for a no-break space of 437 and dropped as trailing blank.)
        ("every1251", 0xC9, [bytes(range(0x80 + 32 * k, 0xA0 + 32 * k)) + b"|" for k in range(4)],
         ("--typed-charset", "UTF8"), None, 0),
    ]
    for name, codePage, values, options, expected, nulls in cases:
        path = rawTable(folder, name, codePage, values)
        for dialect in (3, 1):
            label = f"{name}, dialect {dialect}"
            scripts = convert(cli, path, dialect, options)[:2]
            database, output = load(firebird, f"t-{name}-{dialect}", dialect, scripts)
            counts = [int(n) for n in re.findall(r"NAME\s+(\d+)", output)]
            if sum(counts) != nulls:
                problems.append(f"{label}: the typed script counts {counts} values not transliterated where {nulls} "
                                f"are: {output!r}")
            got = [row[0] for row in readRows(firebird, f"t-{name}-{dialect}", dialect, database, ["NAME"], "ID")]
            # 0x98, which 1251 leaves undefined, is U+0000 to Firebird.
            want = expected if expected is not None else [
                v.decode("cp1251", errors="replace").replace("\ufffd", "\0") for v in values]
            if got != want:
                problems.append(f"{label}: {got} where {want} is expected")
            os.remove(database)
        print(f"{name}: {len(values)} values, {nulls} of them NULL and counted, in dialects 3 and 1")
    return problems


def checkLimits(cli, firebird, folder):
    """64 fields of C(254) and one of C(92) make a typed row of 65,534 bytes in UTF8; C(93) one of 65,538."""
    problems = []
    for last, fits in ((92, True), (93, False)):
        path = os.path.join(folder, f"wide{last}.dbf")
        spec = "; ".join(f"F{i} C(254)" for i in range(64)) + f"; L C({last})"
        table = fb.dbf.Table(path, spec, dbf_type="db3", codepage="cp1251")
        table.open(fb.dbf.READ_WRITE)
        table.append(tuple(["Ж"] * 65))
        table.close()
        sql, typed, messages = convert(cli, path, 3, ("--typed-charset", "UTF8"))
        warned = "the typed script will not load" in messages
        try:
            load(firebird, f"wide{last}", 3, [sql, typed])
            loaded = True
        except fb.TestFailure:
            loaded = False
        if warned == loaded or loaded != fits:
            problems.append(f"C({last}): warned {warned}, loaded {loaded}, expected to fit {fits}: {messages!r}")
        if not fits and "65538 bytes" not in messages:
            problems.append(f"C({last}): the warning does not give the row's 65538 bytes: {messages!r}")
        print(f"C({last}): {'loads' if loaded else 'refused by Firebird'}, {'warned' if warned else 'no warning'}")
    return problems


def checkCase(cli, firebird, folder, case):
    if dbfread is None:
        raise fb.TestFailure(f"the dbfread module is missing for {sys.executable}")
    if case == "utf8":
        return checkUtf8(cli, firebird, folder)
    if case == "untransliterable":
        return checkUntransliterable(cli, firebird, folder)
    if case == "load":
        return checkLoad(cli, firebird, folder)
    return checkLimits(cli, firebird, folder)


if __name__ == "__main__":
    sys.exit(fb.main(__doc__, ("utf8", "untransliterable", "limits", "load"), checkCase))
