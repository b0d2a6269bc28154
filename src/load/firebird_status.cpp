/*
 * Turns the outcome of Firebird client calls into C++ results and exceptions. A call writes into
 * the wrapper of a TStatus; check() or failed() then reads the error state and clears it for the
 * next call. The exception carries both the SQL code and Firebird's own code, and its predicates
 * sort failures by the latter.
 */
#include "firebird_status.h"

#include <ibase.h>

#include <array>

#include "database_error.h"

namespace dbf2ext {

EDatabaseError::EDatabaseError(const std::string& message, int sqlCode, std::intptr_t errorCode)
    : std::runtime_error(message), m_sqlCode(sqlCode), m_errorCode(errorCode)
{
}

bool EDatabaseError::cancelled() const noexcept
{
    return m_errorCode == isc_cancelled;
}

bool EDatabaseError::connectionLost() const noexcept
{
    switch (m_errorCode) {
    case isc_network_error:
    case isc_net_read_err:
    case isc_net_write_err:
    case isc_conn_lost:
    case isc_lost_db_connection:
    case isc_att_shutdown:
    case isc_shutdown: return true;
    default: return false;
    }
}

Firebird::IMaster* firebirdMaster()
{
    static Firebird::IMaster* const master = Firebird::fb_get_master_interface();
    return master;
}

// The wrapper is built on m_status, so m_status must stay declared before it.
TStatus::TStatus() : m_status(firebirdMaster()->getStatus()), m_wrapper(m_status) {}

TStatus::~TStatus()
{
    m_status->dispose();
}

bool TStatus::failed() noexcept
{
    const bool errors = (m_wrapper.getState() & Firebird::IStatus::STATE_ERRORS) != 0;
    m_wrapper.init();
    return errors;
}

void TStatus::check(const std::string& what)
{
    if ((m_wrapper.getState() & Firebird::IStatus::STATE_ERRORS) == 0) return;
    // Zero-filled and offered one byte short, so the text always ends in a null.
    std::array<char, 4096> text{};
    firebirdMaster()->getUtilInterface()->formatStatus(text.data(), text.size() - 1, &m_wrapper);
    const std::intptr_t* errors = m_wrapper.getErrors();
    // The vector reads {isc_arg_gds, code, ...}: the code in its second place names the failure.
    const std::intptr_t code = errors[0] == isc_arg_gds ? errors[1] : 0;
    const int sqlCode = static_cast<int>(isc_sqlcode(errors));
    // Firebird puts each entry of the vector on a line of its own ("-Table unknown"); one line reads better.
    std::string message;
    for (const char* at = text.data(); *at != '\0'; ++at) {
        if (*at != '\n') {
            message += *at;
        } else if (at[1] != '\0') {
            message += "; ";
            // The dash goes with its line break: "SQL error\n-Table unknown\n" becomes "SQL error;
            // Table unknown", the last break being dropped.
            if (at[1] == '-') ++at;
        }
    }
    // Cleared only after both codes are taken, since `errors` points into the vector.
    m_wrapper.init();
    throw EDatabaseError(what.empty() ? message : what + ": " + message, sqlCode, code);
}

}  // namespace dbf2ext
