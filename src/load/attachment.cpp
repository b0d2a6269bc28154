#include "attachment.h"

#include <ibase.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "database_error.h"

namespace dbf2ext {

namespace {

unsigned dialectNumber(TSqlDialect dialect)
{
    return dialect == TSqlDialect::one ? 1U : 3U;
}

// Firebird looks for a "host:" prefix in the whole string; a path of its own names a local file.
bool startsAsPath(const std::string& text)
{
    return text.starts_with('/') || text.starts_with('.');
}

// The parameter block of an attachment: who attaches, how text travels, and what this attachment alone may read.
Firebird::IXpbBuilder* parameterBlock(TStatus& status, const TDatabaseAddress& address, const TAttachOptions& options)
{
    Firebird::IXpbBuilder* block =
        firebirdMaster()->getUtilInterface()->getXpbBuilder(status.status(), Firebird::IXpbBuilder::DPB, nullptr, 0);
    status.check("the attachment's parameters");
    block->insertString(status.status(), isc_dpb_user_name, options.user.c_str());
    if (!options.password.empty()) block->insertString(status.status(), isc_dpb_password, options.password.c_str());
    // The statements' text goes to the engine as it is: the scripts' literals hold single bytes of any set.
    block->insertString(status.status(), isc_dpb_lc_ctype, "NONE");
    if (!address.server && !options.externalFolder.empty()) {
        // The embedded engine takes these from the attachment's own configuration, for this attachment only.
        const std::string config = "ExternalFileAccess = Restrict " + options.externalFolder;
        block->insertString(status.status(), isc_dpb_config, config.c_str());
    }
    if (options.forcedWrites) block->insertInt(status.status(), isc_dpb_force_write, *options.forcedWrites ? 1 : 0);
    status.check("the attachment's parameters");
    return block;
}

// Whether any entry of the failed call's status vector is `code`.
bool holdsCode(Firebird::CheckStatusWrapper* status, ISC_STATUS code)
{
    const std::intptr_t* at = status->getErrors();
    while (at[0] != isc_arg_end) {
        if (at[0] == isc_arg_gds && at[1] == code) return true;
        // A counted string takes a length and a pointer; every other argument one value.
        at += at[0] == isc_arg_cstring ? 3 : 2;
    }
    return false;
}

// Firebird's number of the character set UTF8, the attachment's.
constexpr int kUtf8 = 4;
constexpr int kNoCharacterSet = -1;

// An open cursor over a query whose first column is asked for as `type` of `length` bytes (in the character set
// `charset` unless kNoCharacterSet), whatever Firebird described it as; closed when destroyed.
class TFirstColumnCursor {
public:
    TFirstColumnCursor(Firebird::IStatement* statement, TTransaction& transaction, unsigned type, unsigned length,
                       int charset)
    {
        TStatus status;
        Firebird::IMessageMetadata* described = statement->getOutputMetadata(status.status());
        status.check();
        Firebird::IMetadataBuilder* builder = described->getBuilder(status.status());
        described->release();
        status.check();
        builder->setType(status.status(), 0, type);
        builder->setScale(status.status(), 0, 0);
        if (charset != kNoCharacterSet) builder->setCharSet(status.status(), 0, static_cast<unsigned>(charset));
        builder->setLength(status.status(), 0, length);
        Firebird::IMessageMetadata* wanted = builder->getMetadata(status.status());
        builder->release();
        status.check();
        m_valueAt = wanted->getOffset(status.status(), 0);
        m_nullAt = wanted->getNullOffset(status.status(), 0);
        m_row.resize(wanted->getMessageLength(status.status()));
        m_rows = statement->openCursor(status.status(), transaction.handle(), nullptr, nullptr, wanted, 0);
        wanted->release();
        status.check();
    }
    TFirstColumnCursor(const TFirstColumnCursor&) = delete;
    TFirstColumnCursor& operator=(const TFirstColumnCursor&) = delete;
    ~TFirstColumnCursor()
    {
        TStatus status;
        m_rows->close(status.status());
        if (status.failed()) m_rows->release();
    }
    // Fetches the next row; false after the last. Throws EDatabaseError.
    bool next()
    {
        TStatus status;
        const int fetched = m_rows->fetchNext(status.status(), m_row.data());
        status.check();
        return fetched == Firebird::IStatus::RESULT_OK;
    }
    bool isNull() const
    {
        std::int16_t flag = 0;
        std::memcpy(&flag, m_row.data() + m_nullAt, sizeof flag);
        return flag != 0;
    }
    const unsigned char* value() const { return m_row.data() + m_valueAt; }

private:
    Firebird::IResultSet* m_rows = nullptr;
    std::vector<unsigned char> m_row;
    unsigned m_valueAt = 0;
    unsigned m_nullAt = 0;
};

}  // namespace

TDatabaseAddress databaseAddressOf(const std::string& text)
{
    for (const char* scheme : {"inet://", "inet4://", "inet6://", "xnet://", "wnet://"})
        if (text.starts_with(scheme)) return {text, true};
    if (startsAsPath(text)) return {text, false};
    // "host:path" and "host/port:path"; a colon after one letter is a drive ("C:"), as Firebird reads it too.
    const std::size_t colon = text.find(':');
    return {text, colon != std::string::npos && colon > 1};
}

TAttachment::TAttachment(Firebird::IAttachment* handle, bool created) : m_handle(handle), m_created(created) {}

TAttachment::TAttachment(TAttachment&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr)), m_address(std::move(other.m_address)),
      m_options(std::move(other.m_options)), m_created(other.m_created), m_dialect(other.m_dialect)
{
}

TAttachment& TAttachment::operator=(TAttachment&& other) noexcept
{
    if (this != &other) {
        if (m_handle) {
            TStatus status;
            m_handle->detach(status.status());
            if (status.failed()) m_handle->release();
        }
        m_handle = std::exchange(other.m_handle, nullptr);
        m_address = std::move(other.m_address);
        m_options = std::move(other.m_options);
        m_created = other.m_created;
        m_dialect = other.m_dialect;
    }
    return *this;
}

TAttachment::~TAttachment()
{
    if (!m_handle) return;
    TStatus status;
    m_handle->detach(status.status());
    // A failed detach leaves the interface ours to release.
    if (status.failed()) m_handle->release();
}

void TAttachment::detach()
{
    if (!m_handle) return;
    TStatus status;
    m_handle->detach(status.status());
    Firebird::IAttachment* handle = std::exchange(m_handle, nullptr);
    if ((status.status()->getState() & Firebird::IStatus::STATE_ERRORS) != 0) {
        handle->release();
        status.check("detaching from the database");
    }
}

void TAttachment::dropDatabase()
{
    TStatus status;
    m_handle->dropDatabase(status.status());
    status.check("dropping the database");
    // A dropped database's attachment is gone with it.
    m_handle = nullptr;
}

TAttachment TAttachment::open(const TDatabaseAddress& address, const TAttachOptions& options, bool create)
{
    TStatus status;
    Firebird::IXpbBuilder* block = parameterBlock(status, address, options);
    Firebird::IProvider* provider = firebirdMaster()->getDispatcher();
    Firebird::IAttachment* handle = nullptr;
    bool created = false;
    if (create) {
        block->insertInt(status.status(), isc_dpb_sql_dialect, static_cast<int>(dialectNumber(options.dialect)));
        block->insertString(status.status(), isc_dpb_set_db_charset, options.defaultCharacterSet.c_str());
        block->insertInt(status.status(), isc_dpb_page_size, options.pageSize);
        handle = provider->createDatabase(status.status(), address.text.c_str(),
                                          block->getBufferLength(status.status()), block->getBuffer(status.status()));
        created = handle != nullptr;
        // An I/O failure after Firebird made the file (with O_EXCL, so this run's), a full disk say, leaves an
        // unfinished database that no later run could open; a failure to make the file leaves whatever is there.
        if (!created && !address.server && holdsCode(status.status(), isc_io_error)
            && !holdsCode(status.status(), isc_io_create_err)) {
            std::error_code ignored;
            std::filesystem::remove(address.text, ignored);
        }
    } else {
        handle = provider->attachDatabase(status.status(), address.text.c_str(),
                                          block->getBufferLength(status.status()), block->getBuffer(status.status()));
    }
    block->dispose();
    provider->release();
    // Firebird's message names the file; whoever shows it names the database.
    status.check();
    TAttachment attachment(handle, created);
    attachment.m_address = address;
    attachment.m_options = options;
    // Databases from before dialects answer nothing; they keep the default.
    if (attachment.information(isc_info_db_sql_dialect) == 1) attachment.m_dialect = TSqlDialect::one;
    return attachment;
}

TAttachment TAttachment::another() const
{
    return open(m_address, m_options, false);
}

std::optional<std::int64_t> TAttachment::information(unsigned char item)
{
    TStatus status;
    const std::array<unsigned char, 1> items{item};
    std::array<unsigned char, 16> answer{};
    m_handle->getInfo(status.status(), items.size(), items.data(), answer.size(), answer.data());
    status.check("the database's information");
    // The answer: the item, a 2-byte little-endian length, the value, little-endian too.
    const auto length = static_cast<short>(isc_portable_integer(answer.data() + 1, 2));
    if (answer[0] != item || length < 1 || length > 8) return std::nullopt;
    return isc_portable_integer(answer.data() + 3, length);
}

bool TAttachment::forcedWrites()
{
    return information(isc_info_forced_writes).value_or(1) != 0;
}

std::int64_t TAttachment::execute(TTransaction& transaction, std::string_view sql)
{
    TStatement statement(*this, transaction, sql);
    return statement.execute(transaction);
}

std::optional<std::int64_t> TAttachment::queryInteger(TTransaction& transaction, std::string_view sql)
{
    TStatement statement(*this, transaction, sql);
    return statement.firstInteger(transaction);
}

std::vector<std::string> TAttachment::queryTexts(TTransaction& transaction, std::string_view sql)
{
    TStatement statement(*this, transaction, sql);
    return statement.firstTexts(transaction);
}

void TAttachment::cancel() noexcept
{
    if (!m_handle) return;
    TStatus status;
    m_handle->cancelOperation(status.status(), fb_cancel_raise);
    // Nothing running is no fault here.
    status.failed();
}

TTransaction::TTransaction(TAttachment& attachment, TLockWait lockWait)
{
    TStatus status;
    // Firebird's default, but for the lock wait.
    static constexpr std::array<unsigned char, 4> kNoWait{isc_tpb_version3, isc_tpb_write, isc_tpb_concurrency,
                                                          isc_tpb_nowait};
    if (lockWait == TLockWait::noWait)
        m_handle = attachment.handle()->startTransaction(status.status(), kNoWait.size(), kNoWait.data());
    else
        m_handle = attachment.handle()->startTransaction(status.status(), 0, nullptr);
    status.check("starting a transaction");
}

TTransaction::~TTransaction()
{
    if (!m_handle) return;
    TStatus status;
    m_handle->rollback(status.status());
    if (status.failed()) m_handle->release();
}

void TTransaction::commit()
{
    TStatus status;
    m_handle->commit(status.status());
    status.check("commit");
    m_handle = nullptr;
}

void TTransaction::rollback()
{
    if (!m_handle) return;
    TStatus status;
    m_handle->rollback(status.status());
    Firebird::ITransaction* handle = std::exchange(m_handle, nullptr);
    if ((status.status()->getState() & Firebird::IStatus::STATE_ERRORS) != 0) {
        handle->release();
        status.check("rollback");
    }
}

TStatement::TStatement(TAttachment& attachment, TTransaction& transaction, std::string_view sql)
    : m_dialect(dialectNumber(attachment.dialect()))
{
    TStatus status;
    m_handle = attachment.handle()->prepare(status.status(), transaction.handle(), static_cast<unsigned>(sql.size()),
                                            sql.data(), m_dialect, 0);
    status.check();
}

TStatement::~TStatement()
{
    if (!m_handle) return;
    TStatus status;
    m_handle->free(status.status());
    if (status.failed()) m_handle->release();
}

std::int64_t TStatement::execute(TTransaction& transaction)
{
    TStatus status;
    m_handle->execute(status.status(), transaction.handle(), nullptr, nullptr, nullptr, nullptr);
    status.check();
    const auto changed = m_handle->getAffectedRecords(status.status());
    status.check();
    return static_cast<std::int64_t>(changed);
}

std::optional<std::int64_t> TStatement::firstInteger(TTransaction& transaction)
{
    TFirstColumnCursor rows(m_handle, transaction, SQL_INT64 + 1, sizeof(std::int64_t), kNoCharacterSet);
    if (!rows.next() || rows.isNull()) return std::nullopt;
    std::int64_t value = 0;
    std::memcpy(&value, rows.value(), sizeof value);
    return value;
}

std::vector<std::string> TStatement::firstTexts(TTransaction& transaction)
{
    constexpr unsigned kLongest = 1024;
    TFirstColumnCursor rows(m_handle, transaction, SQL_VARYING + 1, kLongest * 4, kUtf8);
    std::vector<std::string> texts;
    while (rows.next()) {
        std::uint16_t length = 0;
        std::memcpy(&length, rows.value(), sizeof length);
        const auto* text = reinterpret_cast<const char*>(rows.value() + sizeof length);
        texts.emplace_back(rows.isNull() ? std::string() : std::string(text, length));
    }
    return texts;
}

}  // namespace dbf2ext
