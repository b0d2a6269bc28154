#pragma once

#include <string>

namespace dbf2ext {

// Makes `folder` the embedded engine's root for this process and points FIREBIRD at it; to be called before the
// first call into Firebird's client library. The root is the installed one (FIREBIRD when set, else the one this
// program was built against) seen through links, but for two parts of its own: its intl folder holds copies (the
// engine finds no character set but NONE through a linked one), and its firebird.conf says ServerMode =
// SuperClassic, so that two programs can open one database at once (the default mode opens it for one process
// only). Throws std::filesystem::filesystem_error or EInOutError.
void prepareEmbeddedEngine(const std::string& folder);

}  // namespace dbf2ext
