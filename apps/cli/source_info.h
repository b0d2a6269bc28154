#pragma once

#include <ostream>
#include <string>

#include "plan/table_columns.h"
#include "source/recode_mode.h"
#include "source/source_layout.h"

namespace dbf2ext {

// Writes what `--info` shows of one readable source: its version, header length, record length
// against the fields' lengths, record counts in the header and in the data area, the language
// driver and its code page, every field with its type, length, offset and column, and for a source with
// memo fields the memo file beside it and how many memos its records find there. Returns false
// when the script options refuse a field name (the refusal is written too).
bool describeSource(std::ostream& out, const std::string& path, const TSourceLayout& layout, TRecodeMode mode,
                    const TScriptOptions& options);

}  // namespace dbf2ext
