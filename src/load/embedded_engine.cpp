/*
 * Builds in a given folder a Firebird root that links to the installed one, with intl copied and a
 * firebird.conf of its own, then points FIREBIRD at it for this process. Entries already there
 * under the same names make the linking or copying throw.
 */
#include "embedded_engine.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "files/binary_file.h"

namespace dbf2ext {

namespace {

std::filesystem::path installedRoot()
{
    const char* chosen = std::getenv("FIREBIRD");
    return chosen && *chosen ? std::filesystem::path(chosen) : std::filesystem::path(DBF2EXT_FIREBIRD_ROOT);
}

}  // namespace

void prepareEmbeddedEngine(const std::string& folder)
{
    namespace fs = std::filesystem;
    const fs::path installed = installedRoot();
    const fs::path root(folder);
    fs::create_directories(root);
    for (const fs::directory_entry& entry : fs::directory_iterator(installed)) {
        const fs::path name = entry.path().filename();
        // Were this linked like the rest, the write below would go through the link into the
        // installed file.
        if (name == "firebird.conf") continue;
        if (name == "intl") {
            fs::create_directory(root / name);
            for (const fs::directory_entry& part : fs::directory_iterator(entry.path()))
                fs::copy_file(part.path(), root / name / part.path().filename());
        } else {
            fs::create_symlink(entry.path(), root / name);
        }
    }
    std::ofstream conf(root / "firebird.conf");
    conf << "ServerMode = SuperClassic\n";
    // Closing flushes the buffer, so the check that follows also catches a write that fails late.
    conf.close();
    if (!conf) throw EInOutError(kErrorDiskFull, 0, (root / "firebird.conf").string() + ": cannot be written");
    ::setenv("FIREBIRD", root.c_str(), 1);
}

}  // namespace dbf2ext
