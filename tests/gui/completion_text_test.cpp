/*
 * Checks the Russian text shown when a run ends. russianNote turns one TRunNote into a sentence,
 * and completionText puts such sentences below the run's own text. The tests build notes by hand
 * and compare whole strings, so a changed word, space or line break fails. The tables pair a note
 * with its sentence, and the last test checks how a long list of notes is shortened.
 */
#include "completion_text.h"

#include <gtest/gtest.h>

namespace dbf2ext {
namespace {

// Starts from runNote and then overwrites four fields; fields not named here keep what runNote
// gave them. The text "english" occurs in no expected string, so a note that showed it instead of
// its Russian sentence would fail.
TRunNote noteOf(TRunNote::TKind kind, std::size_t fieldNumber, std::string fieldName, std::string name,
                std::int64_t bytes)
{
    TRunNote note = runNote(kind, "english");
    note.fieldNumber = fieldNumber;
    note.fieldName = std::move(fieldName);
    note.name = std::move(name);
    note.bytes = bytes;
    return note;
}

// The 34 goes into bytes, yet the expected sentences print it as a count of letters: for this kind
// the field is no size.
TRunNote guessed(std::string codePage, std::string characterSet)
{
    TRunNote note = noteOf(TRunNote::TKind::codePageGuessed, 0, "", "", 34);
    note.codePage = std::move(codePage);
    note.characterSet = std::move(characterSet);
    return note;
}

// An empty list adds nothing, not even the blank line that otherwise parts the run's text from the
// notes.
TEST(CompletionText, WithoutNotesTheRunsTextStaysAsItIs)
{
    EXPECT_EQ(completionText("Прцесс завершен.", {}), "Прцесс завершен.");
}

TEST(CompletionText, EveryNoteInRussian)
{
    using TKind = TRunNote::TKind;
    // The filler sizes pick the Russian plural: 2 and 23 take "байта", 1 takes "байт", and 12
    // takes "байт" although it ends in 2. The two guessed notes cover a known character set and an
    // empty one, which reads "без набора".
    const std::pair<TRunNote, std::string> cases[] = {
        {noteOf(TKind::renamed, 2, "Цена", "Tsena", 0), "поле 2 «Цена» стало столбцом Tsena"},
        {noteOf(TKind::leftOut, 3, "GAP", "", 0), "поле 3 «GAP» длины 0 не вошло в скрипт"},
        {noteOf(TKind::filler, 0, "", "filler", 2),
         "после полей в каждой записи ещё 2 байта: их объявляет столбец filler"},
        {noteOf(TKind::filler, 0, "", "filler_2", 1),
         "после полей в каждой записи ещё 1 байт: их объявляет столбец filler_2"},
        {noteOf(TKind::filler, 0, "", "filler", 12),
         "после полей в каждой записи ещё 12 байт: их объявляет столбец filler"},
        {noteOf(TKind::filler, 0, "", "filler", 23),
         "после полей в каждой записи ещё 23 байта: их объявляет столбец filler"},
        {noteOf(TKind::rowTooLarge, 0, "", "", 65536),
         "строка таблицы занимает в Firebird 65536 байт, больше 65535 допустимых: скрипт не загрузится"},
        {noteOf(TKind::columnTooLong, 4, "NOTE", "", 40000),
         "поле 4 «NOTE» занимает 40000 байт, больше 32767, которые вмещает столбец char в Firebird: скрипт не "
         "загрузится"},
        {noteOf(TKind::memoLeftOut, 5, "Описание", "", 0),
         "поле 5 «Описание» хранит номер блока мемо-файла и не вошло в типизированную таблицу"},
        {noteOf(TKind::typedRowTooLarge, 0, "", "et_data", 65563),
         "строка таблицы et_data занимает в Firebird 65563 байта, больше 65535 допустимых: скрипт типизированной "
         "таблицы не загрузится"},
        {noteOf(TKind::pathTooLong, 0, "", "", 300),
         "путь к файлу данных занимает 300 байт, больше 255, которые Firebird принимает: скрипт не загрузится"},
        {noteOf(TKind::pathNotAscii, 0, "", "", 0),
         "в пути к файлу данных есть символы вне ASCII: Firebird откроет файл только через соединение в кодировке "
         "имени (UTF8 для имени в UTF-8), через другое прочтёт другой файл, а имя в кодировке 1251 или 866 не "
         "откроет вовсе"},
        {noteOf(TKind::typedColumnTooLong, 2, "NOTE", "", 32768),
         "поле 2 «NOTE» в типизированной таблице займёт до 32768 байт, больше 32765, которые вмещает varchar в "
         "Firebird: скрипт типизированной таблицы не загрузится"},
        {guessed("866", "DOS866"),
         "в заголовке нет кодовой страницы, по тексту это 866 (букв: 34): текстовые столбцы объявлены DOS866"},
        {guessed("1251", ""),
         "в заголовке нет кодовой страницы, по тексту это 1251 (букв: 34): текстовые столбцы объявлены без набора"},
    };
    for (const auto& [note, text] : cases) {
        EXPECT_EQ(russianNote(note), text);
        // The same sentence must come out unchanged behind the run's text and one blank line.
        EXPECT_EQ(completionText("Прцесс завершен.", {note}), "Прцесс завершен.\n\n" + text);
    }
}

TEST(CompletionText, EveryMemoNoteInRussian)
{
    using TKind = TRunNote::TKind;
    // Fills the path and the two counts, which the memo notes use in place of a field's number and
    // name.
    const auto memoNote = [](TKind kind, std::string path, std::int64_t memos, std::int64_t bytes) {
        TRunNote note = runNote(kind, "english");
        note.path = std::move(path);
        note.memos = memos;
        note.bytes = bytes;
        return note;
    };
    const std::pair<TRunNote, std::string> cases[] = {
        {memoNote(TKind::memoFileMissing, "t.dbt / .fpt", 0, 0),
         "мемо-файла t.dbt / .fpt нет: мемо-поля типизированной таблицы будут NULL"},
        {memoNote(TKind::memoFileNotRegular, "t.dbt", 0, 0),
         "мемо-файл t.dbt не обычный файл: мемо-поля типизированной таблицы будут NULL"},
        {memoNote(TKind::memoFileChosen, "T.DBT", 0, 0), "мемо-файлом могут быть несколько файлов: прочитан T.DBT"},
        // The count of memos is no count of bytes.
        {memoNote(TKind::memosBroken, "t.fpt", 3, 999),
         "мемо, которые не прочесть из t.fpt (3), будут в "
         "типизированной таблице NULL"},
        {memoNote(TKind::memoDataPathTooLong, "", 0, 256),
         "путь к файлу мемо-данных занимает 256 байт, больше 255, которые Firebird принимает: скрипт "
         "типизированной таблицы не загрузится"},
    };
    for (const auto& [note, text] : cases) EXPECT_EQ(russianNote(note), text);
}

// Of 25 renamed fields the first 20 are written out and the other 25 - 20 = 5 become a count. The
// limit touches renamed fields only: the left-out field 26 still gets its sentence, and the count
// comes after it as the last line.
TEST(CompletionText, ManyRenamedFieldsAreCountedPastTwenty)
{
    TRunNotes notes;
    for (std::size_t i = 1; i <= 25; ++i)
        notes.push_back(noteOf(TRunNote::TKind::renamed, i, "f" + std::to_string(i), "F" + std::to_string(i), 0));
    notes.push_back(noteOf(TRunNote::TKind::leftOut, 26, "GAP", "", 0));
    // This line break and the one that opens each note's line together make the blank line before
    // the first note.
    std::string expected = "Прцесс завершен.\n";
    for (std::size_t i = 1; i <= 20; ++i)
        expected +=
            "\nполе " + std::to_string(i) + " «f" + std::to_string(i) + "» стало столбцом F" + std::to_string(i);
    expected += "\nполе 26 «GAP» длины 0 не вошло в скрипт\nи ещё переименованных полей: 5";
    EXPECT_EQ(completionText("Прцесс завершен.", notes), expected);
}

}  // namespace
}  // namespace dbf2ext
