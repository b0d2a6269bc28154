#pragma once

#include <string>

#include "source_layout.h"

namespace dbf2ext {

// The table script: one CREATE TABLE statement declaring table et over the data file, a char(1)
// column isDelete and then one char column per field, with CR LF line ends.
std::string tableScriptText(const std::string& dataPath, const TDbfFieldList& fields);

// Creates (or replaces) `scriptPath` holding the table script. Throws EInOutError.
void writeTableScript(const std::string& scriptPath, const std::string& dataPath, const TDbfFieldList& fields);

}  // namespace dbf2ext
