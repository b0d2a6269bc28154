#pragma once

// Stage 4, the scripts: the SQL that declares the external table over the data file, and the typed
// script that copies its rows into real types.

#include <string>

#include "plan/table_columns.h"

namespace dbf2ext {

// The table script: one CREATE TABLE statement declaring the planned table over the data file, a
// char(1) column isDelete and then one char column per planned column, each with its character set
// when the plan names one, with CR LF line ends.
std::string tableScriptText(const std::string& dataPath, const TColumnPlan& plan);

// Creates (or replaces) `scriptPath` holding the table script. Throws EInOutError.
void writeTableScript(const std::string& scriptPath, const std::string& dataPath, const TColumnPlan& plan);

}  // namespace dbf2ext
