#!/usr/bin/python3
"""Measures the code-page guess on generated tables whose header names no code page (byte 29 = 0).

Tables are written by python3-dbf and by GDAL's ogr2ogr, in 866 and 1251 (Russian, Ukrainian, Belarusian), in
KOI8-R and Western code pages (1252, 850) and in ASCII, with register-like content (short upper-case values,
digits) and with ordinary mixed-case text, some with dBASE III memos. For each, `dbf2ext-cli --info` says what
it guessed; a table is right when the guess is its code page (or, for a third code page or ASCII, when nothing
is guessed), wrong when another code page is guessed, and unsure otherwise. Fails when a table with at least 200
Cyrillic letters is not guessed right, or when any table is guessed wrong. Prints the figures.
"""

import argparse
import collections
import os
import random
import re
import subprocess
import sys
import tempfile

import dbf
import dbfread

SURNAMES = {
    "ru": ["Иванов", "Петров", "Сидоров", "Кузнецов", "Смирнов", "Попов", "Васильев", "Соколов", "Михайлов",
           "Новиков", "Фёдоров", "Морозов", "Волков", "Алексеев", "Лебедев", "Семёнов", "Егоров", "Павлов",
           "Козлов", "Степанов", "Николаев", "Орлов", "Андреев", "Макаров", "Никитин", "Захаров", "Щукин",
           "Жуков", "Юдин", "Яковлев", "Чернов", "Шестаков"],
    "uk": ["Шевченко", "Коваленко", "Бондаренко", "Ткаченко", "Кравченко", "Олійник", "Шевчук", "Поліщук",
           "Лисенко", "Мельник", "Бойко", "Ковальчук", "Савченко", "Гнатюк", "Їжакевич", "Євтушенко",
           "Гончаренко", "Марченко", "Руденко", "Ґудзь", "Петрів", "Дячук"],
    "be": ["Багдановіч", "Каліноўскі", "Шамякін", "Быкаў", "Караткевіч", "Макаёнак", "Броўка", "Танк",
           "Шушкевіч", "Лукашэвіч", "Васілевіч", "Дубоўка", "Гарэцкі", "Чорны", "Крапіва", "Лынькоў"],
}
GIVEN = {
    "ru": ["Иван", "Пётр", "Сергей", "Анна", "Мария", "Ольга", "Дмитрий", "Алексей", "Елена", "Татьяна",
           "Николай", "Юрий", "Наталья", "Светлана", "Владимир", "Андрей", "Екатерина", "Михаил"],
    "uk": ["Тарас", "Олександр", "Оксана", "Ірина", "Юлія", "Богдан", "Віталій", "Наталія", "Андрій",
           "Євген", "Галина", "Ігор", "Олена", "Святослав", "Ганна"],
    "be": ["Максім", "Янка", "Уладзімір", "Алесь", "Васіль", "Ганна", "Алена", "Міхась", "Сяргей",
           "Кастусь", "Вольга", "Уладзіслаў", "Францішак"],
}
CITIES = {
    "ru": ["Москва", "Санкт-Петербург", "Новосибирск", "Екатеринбург", "Казань", "Нижний Новгород", "Самара",
           "Омск", "Ростов-на-Дону", "Уфа", "Красноярск", "Пермь", "Воронеж", "Волгоград", "Тверь"],
    "uk": ["Київ", "Харків", "Одеса", "Дніпро", "Львів", "Запоріжжя", "Вінниця", "Полтава", "Чернігів",
           "Житомир", "Івано-Франківськ", "Тернопіль", "Ужгород"],
    "be": ["Мінск", "Гомель", "Магілёў", "Віцебск", "Гродна", "Брэст", "Бабруйск", "Баранавічы", "Пінск",
           "Орша", "Мазыр", "Салігорск"],
}
STREETS = {
    "ru": ["ул. Ленина", "пр. Мира", "ул. Советская", "ул. Садовая", "ул. Гагарина", "пер. Школьный",
           "ул. Пушкина", "наб. Невская", "ш. Энтузиастов", "ул. Жукова", "б-р Победы"],
    "uk": ["вул. Хрещатик", "вул. Шевченка", "просп. Перемоги", "вул. Лесі Українки", "вул. Франка",
           "пров. Тихий", "вул. Соборна", "вул. Їжакевича", "бульв. Дружби"],
    "be": ["вул. Незалежнасці", "вул. Леніна", "вул. Савецкая", "праспект Пераможцаў", "вул. Янкі Купалы",
           "завулак Цiхi", "вул. Ўсходняя", "плошча Перамогі"],
}
WORDS = {
    "ru": "договор поставки оплачен полностью счёт выставлен товар отгружен со склада клиент просит "
          "перезвонить после обеда документы переданы в бухгалтерию срок исполнения продлён до конца месяца "
          "объект принят комиссией замечаний нет".split(),
    "uk": "договір поставки оплачено повністю рахунок виставлено товар відвантажено зі складу клієнт просить "
          "зателефонувати після обіду документи передано до бухгалтерії термін виконання подовжено до кінця "
          "місяця об'єкт прийнято комісією зауважень немає".split(),
    "be": "дагавор пастаўкі аплачаны цалкам рахунак выстаўлены тавар адгружаны са склада кліент просіць "
          "патэлефанаваць пасля абеду дакументы перададзены ў бухгалтэрыю тэрмін выканання падоўжаны да "
          "канца месяца аб'ект прыняты камісіяй заўваг няма".split(),
}
WESTERN = {
    "surnames": ["Müller", "Schäfer", "Köhler", "Groß", "Lefèvre", "Garçon", "Núñez", "Peña", "Åberg",
                 "Østergård", "Dubois", "Schmidt", "Weiß", "Bäcker", "Jørgensen", "Ibáñez", "Gómez", "Muñoz"],
    "given": ["Jürgen", "François", "José", "Zoë", "Hélène", "Sören", "André", "Ólafur", "Inés", "Björn",
              "Renée", "Günter", "Anaïs", "Jérôme"],
    "cities": ["München", "Köln", "Zürich", "Genève", "Besançon", "Málaga", "Córdoba", "Göteborg", "Århus",
               "Düsseldorf", "Nürnberg", "Orléans"],
    "streets": ["Königstraße", "Hauptstraße", "Rue de la Paix", "Calle Mayor", "Bahnhofstraße", "Place Vendôme",
                "Avenida de España", "Schloßallee"],
    "words": "Lieferung bestätigt Rechnung überwiesen Kunde möchte zurückrufen Café geöffnet Crème brûlée "
             "réservé à l'équipe Größe prüfen Straße gesperrt año próximo señal".split(),
}

CYRILLIC = re.compile("[\u0400-\u04FF]")


def cp866_form(text):
    """Ukrainian and Belarusian in 866, which lacks І, і, Ґ and ґ: DOS users typed Latin I, i and Г, г."""
    return text.replace("І", "I").replace("і", "i").replace("Ґ", "Г").replace("ґ", "г")


def register_row(rng, lang):
    """Short upper-case values with digits and initials, as registers hold them."""
    surname = rng.choice(SURNAMES[lang]).upper()
    initials = rng.choice(GIVEN[lang])[0] + "." + rng.choice(GIVEN[lang])[0] + "."
    name = f"{surname} {initials}".upper()
    address = (f"{rng.choice(CITIES[lang])}, {rng.choice(STREETS[lang])}, Д.{rng.randint(1, 150)} "
               f"КВ.{rng.randint(1, 300)}").upper()
    code = f"{rng.randint(1000000000, 9999999999)}"
    return name, address, code


def prose_row(rng, lang):
    name = f"{rng.choice(SURNAMES[lang])} {rng.choice(GIVEN[lang])}"
    address = f"г. {rng.choice(CITIES[lang])}, {rng.choice(STREETS[lang])}, {rng.randint(1, 150)}"
    note = " ".join(rng.choice(WORDS[lang]) for _ in range(rng.randint(2, 5))).capitalize()
    return name, address, note


def western_row(rng, upper):
    name = f"{rng.choice(WESTERN['surnames'])} {rng.choice(WESTERN['given'])}"
    address = f"{rng.choice(WESTERN['streets'])} {rng.randint(1, 150)}, {rng.choice(WESTERN['cities'])}"
    note = " ".join(rng.choice(WESTERN["words"]) for _ in range(rng.randint(2, 5)))
    return (name.upper(), address.upper(), note.upper()) if upper else (name, address, note)


def ascii_row(rng):
    return (f"IVANOV {rng.choice('ABCDEFGH')}.{rng.choice('ABCDEFGH')}.",
            f"MOSCOW, LENINA {rng.randint(1, 99)}", f"{rng.randint(10 ** 9, 10 ** 10 - 1)}")


def rows_for(kind, rng, count):
    lang, codec, style = kind
    rows = []
    for _ in range(count):
        if lang == "ascii":
            row = ascii_row(rng)
        elif lang == "western":
            row = western_row(rng, style == "register")
        elif style == "register":
            row = register_row(rng, lang)
        else:
            row = prose_row(rng, lang)
        if codec == "cp866":
            row = tuple(cp866_form(v) for v in row)
        rows.append(row)
    return rows


def zero_language_driver(path):
    with open(path, "r+b") as f:
        f.seek(29)
        f.write(b"\0")


def write_with_dbf(path, rows, codec, memo):
    """python3-dbf knows 866, 1251, 1252 and 850 by name; other text is written as bytes it passes on."""
    known = {"cp866": "cp866", "cp1251": "cp1251", "cp1252": "cp1252", "cp850": "cp850"}
    spec = "NAME C(40); ADDR C(80); NOTE M" if memo else "NAME C(40); ADDR C(80); NOTE C(100)"
    table = dbf.Table(path, spec, codepage=known.get(codec, "cp437"), dbf_type="db3")
    table.open(dbf.READ_WRITE)
    for row in rows:
        if codec in known:
            table.append(row)
        else:
            # KOI8-R: the text's bytes, each taken as the code page 437 character the table stores as that byte.
            table.append(tuple(v.encode(codec).decode("cp437") for v in row))
    table.close()
    zero_language_driver(path)


def write_with_ogr(path, rows, codec, folder):
    """ogr2ogr writes the shapefile's table from a CSV in UTF-8, recoded to the code page asked for."""
    csv = os.path.join(folder, "src.csv")
    with open(csv, "w", encoding="utf-8") as f:
        f.write("NAME,ADDR,NOTE\n")
        for row in rows:
            f.write(",".join('"' + v.replace('"', '""') + '"' for v in row) + "\n")
    encoding = {"cp866": "CP866", "cp1251": "CP1251", "koi8_r": "KOI8-R", "cp1252": "CP1252", "cp850": "CP850",
                "ascii": "ASCII"}[codec]
    subprocess.run(["ogr2ogr", "-f", "ESRI Shapefile", "-lco", f"ENCODING={encoding}", "-oo", "AUTODETECT_TYPE=NO",
                    path, csv], check=True, capture_output=True)
    zero_language_driver(path)


def guess_of(cli, path):
    out = subprocess.run([cli, "--info", path], check=True, capture_output=True, text=True).stdout
    line = next(l for l in out.splitlines() if l.startswith("  code page "))
    found = re.search(r"guessed (866|1251) from (\d+) letters", line)
    return ("cp" + found.group(1)) if found else None, line.split("code page", 1)[1].strip()


def kinds():
    cyrillic = [(lang, codec, style) for lang in ("ru", "uk", "be") for codec in ("cp866", "cp1251")
                for style in ("register", "prose")]
    third = [("ru", "koi8_r", style) for style in ("register", "prose")]
    third += [("western", codec, style) for codec in ("cp1252", "cp850") for style in ("register", "prose")]
    return cyrillic + third + [("ascii", "ascii", "register")]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--tables", type=int, default=400)
    parser.add_argument("--seed", type=int, default=27)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    tally = collections.Counter()
    by_kind = collections.defaultdict(collections.Counter)
    failures = []
    all_kinds = kinds()
    with tempfile.TemporaryDirectory() as folder:
        for n in range(args.tables):
            kind = all_kinds[n % len(all_kinds)]
            lang, codec, style = kind
            # Few rows make the thin tables, where being unsure is right.
            count = rng.choice([1, 1, 2, 3, 5, 8, 15, 30, 60, 150])
            rows = rows_for(kind, rng, count)
            path = os.path.join(folder, f"t{n}.dbf")
            writer = "ogr2ogr" if n % 3 == 0 else "dbf"
            memo = writer == "dbf" and n % 5 == 1
            if writer == "ogr2ogr":
                write_with_ogr(path, rows, codec, folder)
            else:
                write_with_dbf(path, rows, codec, memo)
            # The table must hold the text in the code page meant, as dbfread decodes it.
            first = next(iter(dbfread.DBF(path, encoding=codec, char_decode_errors="strict")))
            if first["NAME"].strip() != rows[0][0].strip():
                failures.append(f"{path}: {writer} wrote {first['NAME']!r} for {rows[0][0]!r}")
            letters = sum(len(CYRILLIC.findall(v)) for row in rows for v in row)
            truth = codec if codec in ("cp866", "cp1251") else None
            guessed, line = guess_of(args.cli, path)
            if guessed == truth:
                outcome = "right"
            elif guessed is None:
                outcome = "unsure"
            else:
                outcome = "wrong"
            cyrillic_table = truth is not None
            band = ("cyrillic, >= 200 letters" if letters >= 200 else "cyrillic, < 200 letters") \
                if cyrillic_table else "third code page or ASCII"
            tally[(band, outcome)] += 1
            by_kind[f"{lang} {codec} {style}"][outcome] += 1
            if outcome == "wrong" or (cyrillic_table and letters >= 200 and outcome != "right"):
                failures.append(f"{path} ({lang} {codec} {style}, {writer}, {letters} letters): {line}")
            for suffix in (".dbf", ".dbt", ".shp", ".shx", ".cpg", ".prj"):
                base = os.path.join(folder, f"t{n}")
                if os.path.exists(base + suffix):
                    os.remove(base + suffix)

    print(f"{args.tables} tables, seed {args.seed}")
    for band in ("cyrillic, >= 200 letters", "cyrillic, < 200 letters", "third code page or ASCII"):
        counts = {o: tally[(band, o)] for o in ("right", "wrong", "unsure")}
        print(f"  {band:28} right {counts['right']:4}  wrong {counts['wrong']:4}  unsure {counts['unsure']:4}")
    for name in sorted(by_kind):
        c = by_kind[name]
        print(f"    {name:28} right {c['right']:4}  wrong {c['wrong']:4}  unsure {c['unsure']:4}")
    for failure in failures:
        print("FAILED: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
