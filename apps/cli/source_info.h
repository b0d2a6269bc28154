#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "cli_options.h"
#include "plan/table_columns.h"
#include "source/code_page_guess.h"
#include "source/source_layout.h"

namespace dbf2ext {

// Writes what `--info` shows of one readable source: its version, header length, record length
// against the fields' lengths, record counts in the header and in the data area, the language
// driver, the code page of its text (`codePage`) and where it comes from, and every field with its type,
// length, offset and column. Returns false when the script options refuse a field name (the refusal is
// written too).
bool describeSource(std::ostream& out, const std::string& path, const TSourceLayout& layout,
                    const TSourceCodePage& codePage, const TOptions& options);

// Writes, for a source with memo fields, its memo file (`memoPath`, else the one beside it): whether it is there,
// its kind and block size, and how many memos its records find there. Throws EInOutError when a read fails.
void describeMemoFile(std::ostream& out, const std::string& path, const TSourceLayout& layout,
                      const std::optional<std::string>& memoPath);

}  // namespace dbf2ext
