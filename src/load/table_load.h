#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "attachment.h"
#include "conversion.h"
#include "typed/typed_value.h"

namespace dbf2ext {

// What a load does with a typed table that is already in the database.
enum class TIfExists { fail, replace, append };

// A termination signal arrived: the load stops, rolling back the table in progress.
class EInterrupted : public std::runtime_error {
public:
    EInterrupted() : std::runtime_error("interrupted") {}
};

// How every source of a batch is converted and typed.
struct TConversionSettings {
    TRecodeMode mode = TRecodeMode::none;
    std::int32_t recordsPerBlock = kDefaultRecordsPerBlock;
    TScriptOptions script;
    bool keepDeleted = false;
    std::optional<std::string> memoPath;
    // The typed tables' text character set (see TTypedScriptOptions::textCharacterSet); empty keeps the sources'.
    std::string textCharacterSet;
};

// One source to load and how.
struct TTableLoadJob {
    std::string sourcePath;
    // The typed table's name, a legal identifier.
    std::string tableName;
    // The staging external table's name (the memo data file's table follows it); unique to the run.
    std::string stagingName;
    // The run's private folder, which the outputs of the conversion go to.
    std::string folder;
    TConversionSettings conversion;
    TIfExists ifExists = TIfExists::fail;
};

// The values of one column that a load made NULL for one reason.
struct TColumnNulls {
    std::string column;
    TNullReason reason = TNullReason::blank;
    std::int64_t count = 0;
};

// What the load of one table came to.
struct TTableLoad {
    enum class TOutcome { loaded, refused, exists, failed, interrupted };
    TOutcome outcome = TOutcome::failed;
    std::string tableName;
    // What the staging table read from the data file, what went into the typed table, and the difference: the
    // records marked deleted that were left out.
    std::int64_t rowsRead = 0;
    std::int64_t rowsLoaded = 0;
    std::int64_t deletedLeftOut = 0;
    double seconds = 0;
    // The values made NULL, per column of the typed table and reason, in the columns' order; memo columns are not
    // counted.
    std::vector<TColumnNulls> nulls;
    // The memos the typed table's memo columns got, read whole from the memo file (empty ones included), and their
    // bytes as the memo file holds them; records left out as deleted and memo fields NULL in the table not counted.
    std::int64_t memos = 0;
    std::int64_t memoBytes = 0;
    // Whether the rows came through the typed file (decoded by the program, inserted as Firebird reads them, memos
    // assembled from the memo data file beside them) rather than through the typed script's SQL, which a table
    // takes whose decoded record Firebird would not hold.
    bool typedFile = false;
    // Why a table did not load: a refusal, Firebird's message, the existing table.
    std::string message;
};

// What a table's load tells and asks while it runs.
class TLoadEvents {
public:
    virtual ~TLoadEvents() = default;
    // The messages of the source's conversion; `error` is its refusal.
    virtual TMessageSink& messages() = 0;
    virtual TProgressSink& progress() = 0;
    // Whether the load is to stop (a termination signal arrived); asked between steps and during the copy.
    virtual bool stopRequested() = 0;
    // The insert has put `rows` of the `of` rows the staging table holds into the typed table; told from another
    // thread, a few times a second while the insert runs. Ignored by default.
    virtual void inserted(std::int64_t /*rows*/, std::int64_t /*of*/) {}
};

// Loads one source into its typed table: converts it into the job's folder (data file, memo data file and both
// scripts) and decodes the data file into the typed file, then runs the statements through `database`: the typed
// file's external table and insert (with the memo data file's tables and block when the table has memos) where
// the typed file carries the table (a record Firebird takes), else the scripts' own; the staging tables and the typed
// table in one transaction, the copy and the drop of the staging tables in a second, so that the typed table holds all
// of the source's rows or, after a failure or an interruption, none (a failed or interrupted first load drops the typed
// table it created; an append adds nothing). The outputs are removed from the folder on every way out. Under
// TIfExists::fail an existing table is left alone (TOutcome::exists). Throws std::bad_alloc only; every other failure
// is the outcome's.
TTableLoad loadTable(TAttachment& database, const TTableLoadJob& job, TLoadEvents& events);

}  // namespace dbf2ext
