/*
 * Makes the typed file of a source and the SQL that loads it. The source is read just for its
 * layout, from which the column plan follows; a refusal at either step returns before the typed
 * file is created. The data file then streams through the writer in whole records. Counts and SQL
 * texts are taken from the writer and its layout after the last flush.
 */
#include "typed/typed_file.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "files/binary_file.h"
#include "source/source_layout.h"
#include "typed/typed_file_sql.h"
#include "typed/typed_file_writer.h"

namespace dbf2ext {

namespace {

// The data file is read in whole records of about 1 MiB at a time.
constexpr std::size_t kReadBytes = std::size_t{1} << 20U;

void decodeDataFile(TBinaryFile& data, std::size_t recordLength, TTypedFileWriter& writer)
{
    // A whole number of records, so that a full buffer leaves no remainder: 300-byte records give
    // 3495 * 300 = 1048500 bytes. The record length must not be zero, as it divides here.
    std::vector<std::byte> buffer(std::max<std::size_t>(1, kReadBytes / recordLength) * recordLength);
    std::size_t held = 0;
    for (;;) {
        const std::size_t got = data.read(std::span(buffer).subspan(held));
        held += got;
        // With 300-byte records and 1000 bytes held, 900 are decoded and 100 move to the front for
        // the next read to complete. Less than one record stays held, so that read has room and a
        // count of 0 means the end; a partial record left then is dropped.
        const std::size_t whole = held / recordLength * recordLength;
        writer.addRecords(std::span<const std::byte>(buffer).first(whole));
        std::memmove(buffer.data(), buffer.data() + whole, held - whole);
        held -= whole;
        if (got == 0) return;
    }
}

}  // namespace

TTypedFile writeTypedFile(const TTypedFileJob& job, const std::string& externalTable, const std::string& typedTable)
{
    TTypedFile result;
    TBinaryFile source = TBinaryFile::openRead(job.sourcePath);
    const TSourceLayout layout = readSourceLayout(source);
    source.close();
    if (layout.refusal) {
        result.refusal = layout.refusal;
        return result;
    }
    const TColumnPlan plan = planTableColumns(layout, job.mode, job.script);
    if (plan.refusal) {
        result.refusal = plan.refusal;
        return result;
    }
    // The typed file carries no memos: their BLOBs come from the memo data file, when there is one.
    const TTypedScript script = typedScriptOf(plan, job.typed, job.memoDataPath, job.memoRowBytes);

    // Opened first, so that a data file that cannot be opened throws before the typed file is
    // created.
    TBinaryFile data = TBinaryFile::openRead(job.dataPath);
    // Named, so that a full disk says which file it stopped.
    TBinaryFile typed = TBinaryFile::create(job.typedPath, job.typedPath);
    TTypedFileWriter writer(plan, script, layout.header.recordLength(), typed, job.order);
    if (layout.header.recordLength() > 0) decodeDataFile(data, layout.header.recordLength(), writer);
    writer.flush();
    typed.close();

    result.columns = script.columns;
    result.memoFields = script.memosLeftOut.size();
    result.memoColumns = script.memos.size();
    result.nullCounts = writer.decoder().nullCounts();
    result.rowsWritten = writer.rowsWritten();
    result.deletedLeftOut = writer.deletedLeftOut();
    result.firebirdRecordBytes = writer.layout().bufferLength();
    if (script.columns.empty() && script.memos.empty()) return result;
    result.externalTableText = typedExternalTableText(externalTable, job.typedPath, writer.layout());
    if (script.memos.empty()) {
        result.insertText = typedFileInsertText(typedTable, script.columns, externalTable, writer.layout());
        return result;
    }
    // Holds a value here, since the writer numbers its rows whenever the script has memos.
    const std::size_t recordNumber = *writer.recordNumberColumn();
    result.insertText = typedFileMemoInsertText(
        {externalTable, memoTableName(externalTable, typedTable), *job.memoDataPath, job.memoRowBytes,
         memoPartsTableName(externalTable, typedTable), typedTable, script.columns, script.memos, script.keepsDeleted},
        writer.layout(), writer.layout().columns()[recordNumber].name);
    return result;
}

}  // namespace dbf2ext
