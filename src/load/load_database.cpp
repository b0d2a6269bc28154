#include "load_database.h"

#include <ibase.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "database_error.h"
#include "files/binary_file.h"

namespace dbf2ext {

namespace {

std::string markOf(long pid)
{
    return kForcedWritesOff + std::to_string(pid);
}

// The process a mark names; nullopt for a description that is no mark.
std::optional<long> processOfMark(const std::string& description)
{
    const std::string_view prefix(kForcedWritesOff);
    if (!description.starts_with(prefix)) return std::nullopt;
    long pid = 0;
    const char* digits = description.data() + prefix.size();
    const char* end = description.data() + description.size();
    const auto [stop, error] = std::from_chars(digits, end, pid);
    if (error != std::errc() || stop != end || pid <= 0) return std::nullopt;
    return pid;
}

bool processIsGone(long pid)
{
    // EPERM: the process is there, another user's.
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

std::string descriptionOf(TAttachment& database, TTransaction& transaction)
{
    const std::vector<std::string> texts = database.queryTexts(
        transaction, "select cast(substring(rdb$description from 1 for 200) as varchar(200)) from rdb$database");
    return texts.empty() ? std::string() : texts.front();
}

bool isConflict(const EDatabaseError& failure)
{
    return failure.errorCode() == isc_deadlock || failure.errorCode() == isc_update_conflict
        || failure.errorCode() == isc_lock_conflict;
}

// Removes the mark from the database's description, unless it says something else by now (another run removed
// it). Another program's table definitions update the same system row, so a conflict is tried again.
void removeMark(TAttachment& database, const std::string& mark)
{
    constexpr int kAttempts = 50;
    for (int attempt = 1;; ++attempt) {
        try {
            TTransaction removal(database);
            if (descriptionOf(database, removal) != mark) return;
            database.execute(removal, "comment on database is null");
            removal.commit();
            return;
        } catch (const EDatabaseError& failure) {
            if (!isConflict(failure) || attempt == kAttempts) throw;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// Waits until what the database's file holds is on the disk.
void flushFile(const std::string& path)
{
    try {
        TBinaryFile::openRead(path).sync();
    } catch (const EInOutError& failure) {
        throw EInOutError(failure.code(), failure.systemError(),
                          std::string("the database could not be flushed to disk: ") + failure.what());
    }
}

// Gives the database forced writes for good (in its header, which every later attachment reads), flushes what was
// written without them and then removes the mark, so that a run killed on the way leaves the mark for the next.
void restoreForcedWrites(const TDatabaseAddress& address, TAttachOptions options, const std::string& mark)
{
    const char* const failed = "forced writes could not be switched on again: ";
    options.forcedWrites = true;
    try {
        TAttachment restoring = TAttachment::open(address, options, false);
        if (!restoring.forcedWrites()) throw EDatabaseError(std::string(failed) + "Firebird kept them off", 0, 0);
        flushFile(address.text);
        removeMark(restoring, mark);
        restoring.detach();
    } catch (const EDatabaseError& failure) {
        if (std::string_view(failure.what()).starts_with(failed)) throw;
        throw EDatabaseError(failed + std::string(failure.what()), failure.sqlCode(), failure.errorCode());
    }
}

// Creates the database with forced writes on, marks it as this process's and attaches the load with forced writes
// off; nullopt when another program created the file first.
std::optional<TLoadDatabase> createMarked(const TDatabaseAddress& address, const TAttachOptions& options)
{
    TAttachOptions creating = options;
    creating.forcedWrites.reset();
    std::optional<TAttachment> made;
    try {
        made = TAttachment::open(address, creating, true);
    } catch (const EDatabaseError& failure) {
        if (failure.errorCode() == isc_io_error && std::filesystem::exists(address.text)) return std::nullopt;
        throw;
    }
    try {
        TTransaction marking(*made);
        made->execute(marking, "comment on database is '" + markOf(::getpid()) + "'");
        marking.commit();
        TAttachOptions loading = options;
        loading.forcedWrites = false;
        return TLoadDatabase{TAttachment::open(address, loading, false), address, loading, true, true};
    } catch (const EDatabaseError&) {
        // Nothing is in it yet.
        try {
            made->dropDatabase();
        } catch (const EDatabaseError&) {
        }
        throw;
    }
}

// Attaches to a database another program created a moment ago, which may not take attachments until its creation
// has ended.
TAttachment attachToCreated(const TDatabaseAddress& address, const TAttachOptions& options)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (true) {
        try {
            return TAttachment::open(address, options, false);
        } catch (const EDatabaseError&) {
            if (std::chrono::steady_clock::now() > giveUp) throw;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Drops the database unless another program's tables are in it by now, or its attachment holds it (and may be
// loading them); whether it is gone.
bool dropped(TAttachment& database)
{
    {
        TTransaction look(database);
        if (database.queryInteger(look, "select count(*) from rdb$relations where coalesce(rdb$system_flag, 0) = 0")
            != 0)
            return false;
    }
    try {
        database.dropDatabase();
        return true;
    } catch (const EDatabaseError& failure) {
        if (failure.errorCode() == isc_lock_timeout || failure.errorCode() == isc_obj_in_use) return false;
        throw;
    }
}

}  // namespace

TLoadDatabase openLoadDatabase(const TDatabaseAddress& address, const TAttachOptions& options, bool create)
{
    if (create)
        if (std::optional<TLoadDatabase> made = createMarked(address, options)) return std::move(*made);
    TLoadDatabase database{create ? attachToCreated(address, options) : TAttachment::open(address, options, false),
                           address, options};
    // Only the embedded engine's processes are sure to be this machine's.
    if (address.server) return database;
    std::string mark;
    {
        TTransaction look(database.attachment);
        mark = descriptionOf(database.attachment, look);
    }
    const std::optional<long> pid = processOfMark(mark);
    if (pid && processIsGone(*pid)) restoreForcedWrites(address, options, mark);
    // A database without the mark and with forced writes off has them off by its owner's choice.
    database.flushAtEnd = pid || database.attachment.forcedWrites();
    return database;
}

void closeLoadDatabase(TLoadDatabase& database, bool loadedAny)
{
    if (database.created && !loadedAny && dropped(database.attachment)) return;
    database.attachment.detach();
    if (database.created) restoreForcedWrites(database.address, database.options, markOf(::getpid()));
    if (database.flushAtEnd) flushFile(database.address.text);
}

}  // namespace dbf2ext
