/*
 * Holds message texts as inline constants, so that many source files can include them and share
 * one definition of each. They are plain char pointers: the batch texts, which batchRefusals
 * completes with a path, need a std::string as the other operand of +.
 */
#pragma once

namespace dbf2ext::messages {

// The texts a run shows, in UTF-8.
inline constexpr const char* kNotDbf = "Это не dbf файл";
inline constexpr const char* kUnsupportedDbf = "Этот dbf формат не поддерживается";
inline constexpr const char* kBadFieldName = "Недопустимое имя поля в dbf файле";
inline constexpr const char* kRecordShorterThanFields =
    "Длина записи в заголовке dbf файла меньше суммы длин его полей";
// Concerns the run's own source; a clash with the source of another job in the batch has
// kOutputIsBatchSource.
inline constexpr const char* kOutputIsSource = "Выходной файл совпадает с исходным dbf файлом";
inline constexpr const char* kOutputIsMemoFile = "Выходной файл совпадает с мемо-файлом исходного dbf файла";
// This and the next five cover the six pairs that four outputs can form: data, script, typed
// script and memo data.
inline constexpr const char* kOutputsCoincide = "Файл данных и файл скрипта совпадают";
inline constexpr const char* kDataIsTypedScript = "Файл данных и файл типизированного скрипта совпадают";
inline constexpr const char* kScriptIsTypedScript = "Файл скрипта и файл типизированного скрипта совпадают";
inline constexpr const char* kDataIsMemoData = "Файл данных и файл мемо-данных совпадают";
inline constexpr const char* kScriptIsMemoData = "Файл скрипта и файл мемо-данных совпадают";
inline constexpr const char* kTypedScriptIsMemoData = "Файл типизированного скрипта и файл мемо-данных совпадают";
inline constexpr const char* kDone = "Прцесс завершен.";
inline constexpr const char* kDivisionByZero = "Floating point division by zero";
inline constexpr const char* kInvalidFloatingOperation = "Invalid floating point operation";
inline constexpr const char* kSourceNotRegular =
    "Исходный dbf файл не обычный файл: канал, устройство или каталог нельзя прочитать с нужного места";
inline constexpr const char* kOutOfMemory = "Out of memory";
// Followed by the other source's path.
inline constexpr const char* kOutputIsBatchSource = "Выходной файл совпадает с другим исходным dbf файлом: ";
// Ends in a colon and a space because batchRefusals appends the path of the source that owns the
// memo file.
inline constexpr const char* kOutputIsBatchMemoFile = "Выходной файл совпадает с мемо-файлом другого dbf файла: ";
inline constexpr const char* kOutputOfBatchSource = "Выходной файл совпадает с выходным файлом другого dbf файла: ";

}  // namespace dbf2ext::messages
