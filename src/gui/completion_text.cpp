/*
 * Words a run's notes in Russian and joins them to the run's own text for the completion box.
 * completionText() walks the notes in their order and takes each line from russianNote(), which
 * builds the recurring parts with fieldText() and bytesText(). Nothing is kept between calls.
 */
#include "completion_text.h"

#include <cstddef>

#include "plan/table_columns.h"
#include "scripts/script_writer.h"

namespace dbf2ext {

namespace {

constexpr std::size_t kMaxRenamesShown = 20;

// "байт" after 1, 21, 5 and 11; "байта" after 2, 3, 4, 22 but not 12 to 14.
std::string bytesText(std::int64_t bytes)
{
    // For 112 the last digit 2 asks for "байта", but the last two digits, 12, lie in 12 to 14, so
    // it is "байт"; 1004 has 4 for both remainders, so it is "байта".
    const std::int64_t last = bytes % 10;
    const std::int64_t lastTwo = bytes % 100;
    const bool few = last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14);
    return std::to_string(bytes) + (few ? " байта" : " байт");
}

std::string fieldText(const TRunNote& note)
{
    return "поле " + std::to_string(note.fieldNumber) + " «" + note.fieldName + "»";
}

}  // namespace

std::string russianNote(const TRunNote& note)
{
    // There is no default: a kind without a case of its own leaves the switch and is shown as
    // note.text stands. Each case relies on the fields it reads being filled for its kind, and
    // note.bytes does not always count bytes: it also carries digits, a record length or a number
    // of letters.
    switch (note.kind) {
    case TRunNote::TKind::renamed: return fieldText(note) + " стало столбцом " + note.name;
    case TRunNote::TKind::leftOut: return fieldText(note) + " длины 0 не вошло в скрипт";
    case TRunNote::TKind::filler:
        return "после полей в каждой записи ещё " + bytesText(note.bytes) + ": их объявляет столбец " + note.name;
    case TRunNote::TKind::rowTooLarge:
        return "строка таблицы занимает в Firebird " + bytesText(note.bytes) + ", больше "
            + std::to_string(kMaxFirebirdRecordSize) + " допустимых: скрипт не загрузится";
    case TRunNote::TKind::columnTooLong:
        return fieldText(note) + " занимает " + bytesText(note.bytes) + ", больше "
            + std::to_string(kMaxFirebirdCharLength)
            + ", которые вмещает столбец char в Firebird: скрипт не загрузится";
    case TRunNote::TKind::memoLeftOut:
        return fieldText(note) + " хранит номер блока мемо-файла и не вошло в типизированную таблицу";
    case TRunNote::TKind::memoFileMissing:
        return "мемо-файла " + note.path + " нет: мемо-поля типизированной таблицы будут NULL";
    case TRunNote::TKind::memoFileNotRegular:
        return "мемо-файл " + note.path + " не обычный файл: мемо-поля типизированной таблицы будут NULL";
    case TRunNote::TKind::memoFileChosen: return "мемо-файлом могут быть несколько файлов: прочитан " + note.path;
    case TRunNote::TKind::memosBroken:
        return "мемо, которые не прочесть из " + note.path + " (" + std::to_string(note.memos)
            + "), будут в типизированной таблице NULL";
    case TRunNote::TKind::typedRowTooLarge:
        return "строка таблицы " + note.name + " занимает в Firebird " + bytesText(note.bytes) + ", больше "
            + std::to_string(kMaxFirebirdRecordSize) + " допустимых: скрипт типизированной таблицы не загрузится";
    case TRunNote::TKind::pathTooLong:
        return "путь к файлу данных занимает " + bytesText(note.bytes) + ", больше "
            + std::to_string(kMaxExternalFileName) + ", которые Firebird принимает: скрипт не загрузится";
    // Here note.bytes is the number of digits the column holds before the point, so it is written
    // as a plain number and not through bytesText().
    case TRunNote::TKind::numberCapped:
        return fieldText(note) + " получает столбец, вмещающий " + std::to_string(note.bytes)
            + " цифр целой части из допустимых шириной поля: большее значение будет в типизированной таблице NULL";
    case TRunNote::TKind::recordLengthFromFields:
        return "длина записи в заголовке (" + std::to_string(note.bytes)
            + ") меньше суммы длин полей, но данные состоят из целых записей по полям: записи прочитаны по полям";
    case TRunNote::TKind::pathRelative:
        return "путь к файлу данных " + note.path
            + " относительный: сервер Firebird отсчитает его от своего каталога, а не от каталога скрипта";
    case TRunNote::TKind::memoDataPathTooLong:
        return "путь к файлу мемо-данных занимает " + bytesText(note.bytes)
            + ", больше 255, которые Firebird принимает: скрипт типизированной таблицы не загрузится";
    case TRunNote::TKind::pathNotAscii:
        return "в пути к файлу данных есть символы вне ASCII: Firebird откроет файл только через соединение в "
               "кодировке имени (UTF8 для имени в UTF-8), через другое прочтёт другой файл, а имя в кодировке "
               "1251 или 866 не откроет вовсе";
    case TRunNote::TKind::typedColumnTooLong:
        return fieldText(note) + " в типизированной таблице займёт до " + bytesText(note.bytes)
            + ", больше 32765, которые вмещает varchar в Firebird: скрипт типизированной таблицы не загрузится";
    // note.bytes is a count of letters here, and an empty characterSet is worded as columns
    // declared without a set.
    case TRunNote::TKind::codePageGuessed:
        return "в заголовке нет кодовой страницы, по тексту это " + note.codePage
            + " (букв: " + std::to_string(note.bytes) + "): текстовые столбцы объявлены "
            + (note.characterSet.empty() ? "без набора" : note.characterSet);
    }
    return note.text;
}

std::string completionText(const std::string& done, const TRunNotes& notes)
{
    if (notes.empty()) return done;
    // This line end and the one put before each note make the empty line between the run's text
    // and the first note.
    std::string text = done + "\n";
    std::size_t renames = 0;
    for (const TRunNote& note : notes) {
        // The counter grows only for renamed fields, as && stops at any other kind, and it goes on
        // past the limit: with 25 renames the first 20 are shown, renames ends at 25 and the
        // closing line tells of 5 more. Notes of other kinds are not cut.
        if (note.kind == TRunNote::TKind::renamed && ++renames > kMaxRenamesShown) continue;
        // Appended apart: g++ 12 warns falsely (-Wrestrict) about "\n" + a string.
        text += '\n';
        text += russianNote(note);
    }
    if (renames > kMaxRenamesShown)
        text += "\nи ещё переименованных полей: " + std::to_string(renames - kMaxRenamesShown);
    return text;
}

}  // namespace dbf2ext
