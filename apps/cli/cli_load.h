#pragma once

#include "cli_options.h"

namespace dbf2ext {

// Loads every source the options name into the database of --load, one typed table each, and prints a line per
// table and a total. Returns the exit status: 0 when every table loaded, 1 when a source was refused or a table
// exists under --if-exists fail, 2 when a load failed or the database could not be opened, 128 + N after signal N
// (the table in progress rolled back and its staging removed).
int loadSources(const TOptions& options);

// What --info shows with --load: every source as --info describes it, then the typed table it would become (its
// name in the database and its columns, for a new database of --dialect, text in --typed-charset or UTF8). Opens
// no database. Returns the exit status of
// --info.
int describeLoad(const TOptions& options);

}  // namespace dbf2ext
