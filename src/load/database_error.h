#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace dbf2ext {

// A call into Firebird's client library that failed: Firebird's own message (every line of its status vector),
// its SQL code and the first error code of the vector (isc_cancelled for a cancelled statement, ...).
class EDatabaseError : public std::runtime_error {
public:
    EDatabaseError(const std::string& message, int sqlCode, std::intptr_t errorCode);
    int sqlCode() const noexcept { return m_sqlCode; }
    std::intptr_t errorCode() const noexcept { return m_errorCode; }
    // Whether the statement was cancelled (see TAttachment::cancel).
    bool cancelled() const noexcept;
    // Whether the attachment's connection is gone: the server stopped or the network failed.
    bool connectionLost() const noexcept;

private:
    int m_sqlCode;
    std::intptr_t m_errorCode;
};

}  // namespace dbf2ext
