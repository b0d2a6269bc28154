#pragma once

#include <functional>

#include "files/binary_file.h"

namespace dbf2ext::test {

// The number the message of the EInOutError that `action` throws stands for: its table code, or the
// system's error number when the table has no text for it; 0 when nothing is thrown.
inline int failureCode(const std::function<void()>& action)
{
    try {
        action();
    } catch (const EInOutError& error) {
        return error.code() != kErrorOther ? error.code() : error.systemError();
    }
    return 0;
}

}  // namespace dbf2ext::test
