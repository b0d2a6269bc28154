#pragma once

#include <firebird/Interface.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "firebird_status.h"
#include "scripts/typed_columns.h"

namespace dbf2ext {

// How a database is reached: a file path opens it in the embedded engine; "host:path", "host/port:path" and
// "inet://..." through a server.
struct TDatabaseAddress {
    std::string text;
    bool server = false;
};

// Reads a DATABASE argument as Firebird spells it: "inet://", "xnet://" and "wnet://" addresses, "host:path" and
// "host/port:path" are a server's; a path that starts with "/" or ".", holds no ":" or a drive's ("C:") is a file.
TDatabaseAddress databaseAddressOf(const std::string& text);

// What an attachment says about itself and a new database gets.
struct TAttachOptions {
    // For a database the attachment creates.
    TSqlDialect dialect = TSqlDialect::three;
    std::string defaultCharacterSet = "UTF8";
    // Large pages keep the b-trees shallow and the writes few during bulk inserts.
    std::int32_t pageSize = 16384;
    // The one folder whose files external tables of this attachment may read; none when empty. Passed in the
    // attachment's own configuration: the engine's firebird.conf is left as it is.
    std::string externalFolder;
    std::string user = "SYSDBA";
    std::string password;
    // Sets whether the database writes its pages through to the disk (isc_dpb_force_write), for this and every
    // later attachment, as `gfix -write` does; unset keeps the database's own setting.
    std::optional<bool> forcedWrites;
};

class TTransaction;

// An attachment to one database, detached when destroyed. Move-only. Every failure throws EDatabaseError.
class TAttachment {
public:
    // Attaches to the database, creating it first when `create` and it does not exist.
    static TAttachment open(const TDatabaseAddress& address, const TAttachOptions& options, bool create);
    TAttachment(TAttachment&& other) noexcept;
    TAttachment& operator=(TAttachment&& other) noexcept;
    TAttachment(const TAttachment&) = delete;
    TAttachment& operator=(const TAttachment&) = delete;
    ~TAttachment();

    // Whether open created the database.
    bool created() const noexcept { return m_created; }
    // The database's SQL dialect, 1 or 3.
    TSqlDialect dialect() const noexcept { return m_dialect; }
    // Whether this attachment writes the database's pages through to the disk, as the database said when it
    // attached (or as its options set). Throws EDatabaseError.
    bool forcedWrites();
    // Runs one statement without results inside `transaction`; returns the rows it changed (0 for DDL).
    std::int64_t execute(TTransaction& transaction, std::string_view sql);
    // The first column of the first row of a query, as a 64-bit integer; nullopt for no row or NULL.
    std::optional<std::int64_t> queryInteger(TTransaction& transaction, std::string_view sql);
    // The first column of every row of a query, as UTF-8 text of at most 1024 characters (NULL as empty).
    std::vector<std::string> queryTexts(TTransaction& transaction, std::string_view sql);
    // Cancels the statement running on this attachment, from any thread; it fails with isc_cancelled. Does
    // nothing when none runs.
    void cancel() noexcept;
    // Detaches; the destructor does it too, silently.
    void detach();
    // Drops the database and detaches.
    void dropDatabase();
    // Another attachment to the same database, with the same options.
    TAttachment another() const;

    Firebird::IAttachment* handle() noexcept { return m_handle; }

private:
    TAttachment(Firebird::IAttachment* handle, bool created);
    // The integer the engine answers for a database information item; nullopt when it has none.
    std::optional<std::int64_t> information(unsigned char item);

    Firebird::IAttachment* m_handle = nullptr;
    TDatabaseAddress m_address;
    TAttachOptions m_options;
    bool m_created = false;
    TSqlDialect m_dialect = TSqlDialect::three;
};

// How a transaction meets a lock that another holds (a table in use, a row being changed): it waits until the lock is
// free, or fails at once.
enum class TLockWait { wait, noWait };

// A snapshot transaction of an attachment, rolled back when destroyed unless committed or rolled back before.
class TTransaction {
public:
    explicit TTransaction(TAttachment& attachment, TLockWait lockWait = TLockWait::wait);
    TTransaction(const TTransaction&) = delete;
    TTransaction& operator=(const TTransaction&) = delete;
    ~TTransaction();

    void commit();
    void rollback();
    bool active() const noexcept { return m_handle != nullptr; }
    Firebird::ITransaction* handle() noexcept { return m_handle; }

private:
    Firebird::ITransaction* m_handle = nullptr;
};

// A prepared statement, freed when destroyed.
class TStatement {
public:
    TStatement(TAttachment& attachment, TTransaction& transaction, std::string_view sql);
    TStatement(const TStatement&) = delete;
    TStatement& operator=(const TStatement&) = delete;
    ~TStatement();

    // Runs the statement without input or output values; returns the rows it changed.
    std::int64_t execute(TTransaction& transaction);
    // Runs a query and returns its first column of the first row as a 64-bit integer (nullopt for no row or NULL).
    std::optional<std::int64_t> firstInteger(TTransaction& transaction);
    // Runs a query and returns the first column of every row as UTF-8 text of at most 1024 characters (NULL as
    // empty).
    std::vector<std::string> firstTexts(TTransaction& transaction);

private:
    Firebird::IStatement* m_handle = nullptr;
    unsigned m_dialect;
};

}  // namespace dbf2ext
