#pragma once

#include <firebird/Interface.h>

#include <string>

namespace dbf2ext {

// Firebird's master interface, which every call of the client library starts from.
Firebird::IMaster* firebirdMaster();

// A status vector of the client library, disposed of when destroyed. Pass status() to a call, then check(): a
// failed call becomes EDatabaseError with `what` in front of Firebird's message, and the vector is ready again.
class TStatus {
public:
    TStatus();
    TStatus(const TStatus&) = delete;
    TStatus& operator=(const TStatus&) = delete;
    ~TStatus();

    Firebird::CheckStatusWrapper* status() { return &m_wrapper; }
    // Throws EDatabaseError when the last call failed; clears the vector either way.
    void check(const std::string& what = {});
    // Whether the last call failed; clears the vector.
    bool failed() noexcept;

private:
    Firebird::IStatus* m_status;
    Firebird::CheckStatusWrapper m_wrapper;
};

}  // namespace dbf2ext
