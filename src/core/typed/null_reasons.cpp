/*
 * Maps each reason for a NULL to a short phrase; the views returned point at string literals and
 * so stay valid for the whole run.
 */
#include "typed/typed_value.h"

namespace dbf2ext {

std::string_view nullReasonText(TNullReason reason)
{
    switch (reason) {
    case TNullReason::blank: return "blank";
    case TNullReason::notANumber: return "not a number";
    case TNullReason::outOfRange: return "too large for the column";
    case TNullReason::notADate: return "not a date";
    case TNullReason::notALogical: return "not a logical";
    case TNullReason::notInCharacterSet: return "not text in the column's character set";
    case TNullReason::nullFlag: return "NULL in the table";
    case TNullReason::badLength: return "a length past the field";
    case TNullReason::notFinite: return "not a finite number";
    case TNullReason::notADateTime: return "not a date and time";
    }
    // Reached only when `reason` matches none of the cases above.
    return "unknown";
}

}  // namespace dbf2ext
