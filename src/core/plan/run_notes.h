#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace dbf2ext {

// Something a run tells its user beside the outputs: how a field's column is named, what the script
// leaves out or adds, and why a script will not load.
struct TRunNote {
    enum class TKind {
        // A field's column has another name than the field.
        renamed,
        // A field of length 0 is left out of the script.
        leftOut,
        // Bytes after the fields are declared by filler columns.
        filler,
        // A row of the external table is larger than Firebird holds.
        rowTooLarge,
        // A field is longer than Firebird's longest char column.
        columnTooLong,
        // A field holds a memo's block number, and the typed table leaves its column out.
        memoLeftOut,
        // The memo file is not there: the typed table's memo columns are NULL.
        memoFileMissing,
        // The memo file is a directory, a FIFO or a device: the typed table's memo columns are NULL.
        memoFileNotRegular,
        // Several files beside the table may be its memo file; the note names the one read.
        memoFileChosen,
        // Memos that cannot be read are NULL in the typed table.
        memosBroken,
        // A row of the typed table is larger than Firebird holds.
        typedRowTooLarge,
        // The data file's path is longer than Firebird takes.
        pathTooLong,
        // The data file's path is relative, which a server resolves against its own folder.
        pathRelative,
        // The memo data file's path is longer than Firebird takes.
        memoDataPathTooLong,
        // The data file's path holds bytes outside ASCII.
        pathNotAscii,
        // A numeric field's typed column holds fewer integer digits than the field's width.
        numberCapped,
        // The header's record length is too small for the fields, and the records are taken as the fields say.
        recordLengthFromFields,
        // The header names no code page, and one was guessed from the text.
        codePageGuessed,
        // A typed text column's varchar takes more bytes in the typed table's character set than Firebird holds.
        typedColumnTooLong
    };

    TKind kind = TKind::renamed;
    // The note in English, as the console program prints it.
    std::string text;
    // The field's position among the descriptors (from 1) and its name in UTF-8: renamed, leftOut,
    // columnTooLong, memoLeftOut, numberCapped, typedColumnTooLong.
    std::size_t fieldNumber = 0;
    std::string fieldName;
    // The column (the first filler) as the script writes it: renamed, filler, numberCapped; the typed table:
    // typedRowTooLarge.
    std::string name;
    // The memo file looked for: memoFileMissing; the one read: memoFileNotRegular, memoFileChosen, memosBroken;
    // the data file's path: pathRelative.
    std::string path;
    // The bytes the note counts: the filler's, the row's, the field's or the path's; the integer digits the typed
    // column holds: numberCapped; the header's record length: recordLengthFromFields; the letters the guess read:
    // codePageGuessed; the varchar's: typedColumnTooLong.
    std::int64_t bytes = 0;
    // The memos the note counts: memosBroken.
    std::int64_t memos = 0;
    // The code page guessed ("866", "1251") and the character set the text columns declare: codePageGuessed.
    std::string codePage;
    std::string characterSet;
};

using TRunNotes = std::vector<TRunNote>;

// A note of the kind with its English text; the other members are left empty.
inline TRunNote runNote(TRunNote::TKind kind, std::string text)
{
    TRunNote note;
    note.kind = kind;
    note.text = std::move(text);
    return note;
}

}  // namespace dbf2ext
