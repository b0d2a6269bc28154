/*
 * Checks a numeric option's text and rewrites it in place before the option converts it.
 */
#include "decimal_number.h"

#include <algorithm>

namespace dbf2ext {

CLI::Validator decimalNumber()
{
    return CLI::Validator(
        [](std::string& text) -> std::string {
            const bool digitsOnly =
                !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
            if (!digitsOnly) return "'" + text + "' is not a whole number in decimal digits (such as 1000)";
            // "007" becomes "7"; for "000" the search finds nothing, and size - 1 keeps one zero.
            text.erase(0, std::min(text.find_first_not_of('0'), text.size() - 1));
            return {};
        },
        "", "DECIMAL");
}

}  // namespace dbf2ext
