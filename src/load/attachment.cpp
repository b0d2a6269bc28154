#include "attachment.h"

#include <ibase.h>

#include <array>
#include <cstring>
#include <utility>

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
    block->insertString(status.status(), isc_dpb_lc_ctype, "UTF8");
    if (!address.server && !options.externalFolder.empty()) {
        // The embedded engine takes these from the attachment's own configuration, for this attachment only.
        const std::string config = "ExternalFileAccess = Restrict " + options.externalFolder;
        block->insertString(status.status(), isc_dpb_config, config.c_str());
    }
    status.check("the attachment's parameters");
    return block;
}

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
    : m_handle(std::exchange(other.m_handle, nullptr)), m_created(other.m_created), m_dialect(other.m_dialect)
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
    } else {
        handle = provider->attachDatabase(status.status(), address.text.c_str(),
                                          block->getBufferLength(status.status()), block->getBuffer(status.status()));
    }
    block->dispose();
    provider->release();
    status.check(address.text);
    TAttachment attachment(handle, created);
    attachment.readDialect();
    return attachment;
}

void TAttachment::readDialect()
{
    TStatus status;
    const std::array<unsigned char, 1> items{isc_info_db_sql_dialect};
    std::array<unsigned char, 16> answer{};
    m_handle->getInfo(status.status(), items.size(), items.data(), answer.size(), answer.data());
    status.check("the database's dialect");
    // The answer: the item, a 2-byte little-endian length, the value; databases before dialects answer nothing.
    if (answer[0] == isc_info_db_sql_dialect && answer[1] >= 1)
        m_dialect = answer[3] == 1 ? TSqlDialect::one : TSqlDialect::three;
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

void TAttachment::cancel() noexcept
{
    if (!m_handle) return;
    TStatus status;
    m_handle->cancelOperation(status.status(), fb_cancel_raise);
    // Nothing running is no fault here.
    status.failed();
}

TTransaction::TTransaction(TAttachment& attachment)
{
    TStatus status;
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
    TStatus status;
    Firebird::IMessageMetadata* described = m_handle->getOutputMetadata(status.status());
    status.check();
    // The first column is asked for as a 64-bit integer, whatever Firebird described it as.
    Firebird::IMetadataBuilder* builder = described->getBuilder(status.status());
    described->release();
    status.check();
    builder->setType(status.status(), 0, SQL_INT64 + 1);
    builder->setScale(status.status(), 0, 0);
    builder->setLength(status.status(), 0, sizeof(std::int64_t));
    Firebird::IMessageMetadata* wanted = builder->getMetadata(status.status());
    builder->release();
    status.check();
    std::array<unsigned char, 256> row{};
    const unsigned valueAt = wanted->getOffset(status.status(), 0);
    const unsigned nullAt = wanted->getNullOffset(status.status(), 0);
    const unsigned length = wanted->getMessageLength(status.status());
    if (length > row.size()) {
        wanted->release();
        throw EDatabaseError("a query of more columns than one integer's", 0, 0);
    }
    Firebird::IResultSet* rows =
        m_handle->openCursor(status.status(), transaction.handle(), nullptr, nullptr, wanted, 0);
    wanted->release();
    status.check();
    const int fetched = rows->fetchNext(status.status(), row.data());
    const bool failed = (status.status()->getState() & Firebird::IStatus::STATE_ERRORS) != 0;
    TStatus closing;
    rows->close(closing.status());
    if (closing.failed()) rows->release();
    status.check();
    if (failed || fetched != Firebird::IStatus::RESULT_OK) return std::nullopt;
    std::int16_t isNull = 0;
    std::int64_t value = 0;
    std::memcpy(&isNull, row.data() + nullAt, sizeof isNull);
    std::memcpy(&value, row.data() + valueAt, sizeof value);
    if (isNull != 0) return std::nullopt;
    return value;
}

}  // namespace dbf2ext
