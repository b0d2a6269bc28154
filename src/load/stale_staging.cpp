#include "stale_staging.h"

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <limits>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "database_error.h"

namespace dbf2ext {

namespace {

// Between the fields of one row of the queries below (ascii_char(1) in their SQL): no name or path of ours holds it.
constexpr char kSeparator = '\x01';

// The number that follows `prefix` up to `end` in `text` ("DBF2EXT$12_2" gives 12 for "DBF2EXT$" and '_').
std::optional<std::int64_t> numberAfter(std::string_view text, std::string_view prefix, char end)
{
    const std::size_t at = text.find(prefix);
    if (at == std::string_view::npos) return std::nullopt;
    const std::string_view digits = text.substr(at + prefix.size());
    std::int64_t number = 0;
    const auto [stop, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (error != std::errc() || stop == digits.data() || stop == digits.data() + digits.size() || *stop != end
        || number <= 0)
        return std::nullopt;
    return number;
}

// The attachment of a staging table's name or of a being-loaded mark ("...DBF2EXT$12_2").
std::optional<std::int64_t> attachmentOf(std::string_view text)
{
    return numberAfter(text, kStagingPrefix, '_');
}

std::vector<std::string> fieldsOf(const std::string& row)
{
    std::vector<std::string> fields;
    std::size_t from = 0;
    for (std::size_t at = row.find(kSeparator); at != std::string::npos; at = row.find(kSeparator, from)) {
        fields.push_back(row.substr(from, at - from));
        from = at + 1;
    }
    fields.push_back(row.substr(from));
    return fields;
}

bool processIsGone(std::int64_t pid)
{
    // A number no process can have is no process's; EPERM: the process is there, another user's.
    return pid <= std::numeric_limits<pid_t>::max() && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// A table a load left, with what judges it.
struct TLeftTable {
    std::string name;
    std::int64_t attachment = 0;
    std::string owner;
    // A staging table's data file; empty for a typed table.
    std::string dataFile;
};

// Who looks and which attachments are alive, as this attachment sees them.
struct TLiveness {
    std::string user;
    // Whether MON$ATTACHMENTS shows this attachment every user's attachments, not only its own user's.
    bool seesEveryone = false;
    std::set<std::int64_t> attachments;

    bool isGone(const TLeftTable& table) const
    {
        return (seesEveryone || table.owner == user) && !attachments.contains(table.attachment);
    }
};

// The staging tables and the typed tables being loaded, read before the attachments alive: an attachment that
// made one of them has committed it by then, so that it is among those alive unless it has ended.
std::vector<TLeftTable> leftTables(TAttachment& database, TTransaction& look)
{
    std::vector<TLeftTable> tables;
    const std::string prefix = kStagingPrefix;
    const std::string fields = "trim(rdb$relation_name) || ascii_char(1) || trim(rdb$owner_name) || ascii_char(1) || ";
    const std::vector<std::string> staging =
        database.queryTexts(look,
                            "select " + fields
                                + "coalesce(trim(rdb$external_file), '') from rdb$relations where "
                                  "rdb$relation_name starting with '"
                                + prefix + "'");
    const std::vector<std::string> marked =
        database.queryTexts(look,
                            "select " + fields
                                + "cast(substring(rdb$description from 1 for 200) as varchar(200)) from "
                                  "rdb$relations where rdb$description starting with '"
                                + std::string(kBeingLoaded) + "'");
    for (const std::vector<std::string>* rows : {&staging, &marked}) {
        for (const std::string& row : *rows) {
            std::vector<std::string> field = fieldsOf(row);
            if (field.size() != 3) continue;
            const auto attachment = attachmentOf(rows == &staging ? field[0] : field[2]);
            if (!attachment) continue;
            tables.push_back({std::move(field[0]), *attachment, std::move(field[1]),
                              rows == &staging ? std::move(field[2]) : std::string()});
        }
    }
    return tables;
}

TLiveness livenessOf(TAttachment& database, TTransaction& look)
{
    TLiveness liveness;
    const std::vector<std::string> who =
        database.queryTexts(look, "select trim(current_user) || ascii_char(1) || trim(current_role) from rdb$database");
    if (!who.empty()) {
        const std::vector<std::string> field = fieldsOf(who.front());
        liveness.user = field[0];
        // Firebird shows the rest of the attachments only to these; the database's owner is not counted, to be
        // sure.
        liveness.seesEveryone = field[0] == "SYSDBA" || (field.size() > 1 && field[1] == "RDB$ADMIN");
    }
    for (const std::string& number :
         database.queryTexts(look, "select cast(mon$attachment_id as varchar(20)) from mon$attachments")) {
        std::int64_t value = 0;
        if (std::from_chars(number.data(), number.data() + number.size(), value).ec == std::errc())
            liveness.attachments.insert(value);
    }
    return liveness;
}

// Removes the files of the gone attachments from a run's folder (their names start with the staging names), then
// the folder itself: whole when it is this machine's and its process is gone, else only when nothing is left.
void removeFilesOf(const std::string& folder, const std::set<std::int64_t>& gone, bool localRuns)
{
    const std::filesystem::path path(folder);
    const std::string name = path.filename().string();
    if (!name.starts_with(kRunFolderPrefix)) return;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(path, ignored)) {
        const auto attachment = attachmentOf(entry.path().filename().string());
        if (attachment && gone.contains(*attachment) && entry.is_regular_file(ignored))
            std::filesystem::remove(entry.path(), ignored);
    }
    const auto pid = numberAfter(name, kRunFolderPrefix, '-');
    if (localRuns && pid && processIsGone(*pid))
        std::filesystem::remove_all(path, ignored);
    else
        std::filesystem::remove(path, ignored);
}

// Whether the table could be dropped; one in use or not ours to drop is left for a later run. A table in use (a
// reader's open transaction) would hold a waiting drop, and the load with it, until that transaction ends.
bool dropTable(TAttachment& database, const std::string& name)
{
    try {
        TTransaction drop(database, TLockWait::noWait);
        database.execute(drop, "drop table \"" + name + "\"");
        drop.commit();
        return true;
    } catch (const EDatabaseError&) {
        return false;
    }
}

}  // namespace

std::string stagingNameOf(std::int64_t attachment, std::size_t index)
{
    return kStagingPrefix + std::to_string(attachment) + "_" + std::to_string(index);
}

std::int64_t attachmentNumberOf(TAttachment& database)
{
    TTransaction look(database);
    return database.queryInteger(look, "select current_connection from rdb$database").value_or(0);
}

void removeStaleStaging(TAttachment& database, bool localRuns)
{
    std::vector<TLeftTable> gone;
    {
        TTransaction look(database);
        std::vector<TLeftTable> tables = leftTables(database, look);
        if (tables.empty()) return;
        const TLiveness liveness = livenessOf(database, look);
        std::copy_if(tables.begin(), tables.end(), std::back_inserter(gone),
                     [&liveness](const TLeftTable& table) { return liveness.isGone(table); });
    }
    std::set<std::int64_t> attachments;
    std::set<std::string> folders;
    for (const TLeftTable& table : gone) {
        // The files of a staging table that stays may still be read.
        if (!dropTable(database, table.name) || table.dataFile.empty()) continue;
        attachments.insert(table.attachment);
        folders.insert(std::filesystem::path(table.dataFile).parent_path().string());
    }
    for (const std::string& folder : folders) removeFilesOf(folder, attachments, localRuns);
}

}  // namespace dbf2ext
