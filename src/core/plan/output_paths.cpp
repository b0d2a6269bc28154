#include "plan/output_paths.h"

namespace dbf2ext {

namespace {

std::size_t fileNameStart(const std::string& path)
{
    const std::size_t lastSeparator = path.find_last_of("\\:/");
    return lastSeparator == std::string::npos ? 0 : lastSeparator + 1;
}

}  // namespace

TOutputPaths deriveOutputPaths(const std::string& sourcePath)
{
    const std::size_t fileStart = fileNameStart(sourcePath);
    const std::size_t firstDot = sourcePath.find('.', fileStart);
    const std::string dir = sourcePath.substr(0, fileStart);
    const std::string stem =
        firstDot == std::string::npos ? "" : sourcePath.substr(fileStart, firstDot - fileStart + 1);
    return {dir + stem + "dat", dir + stem + "sql"};
}

std::string typedScriptPathBeside(const std::string& scriptPath)
{
    const std::size_t fileStart = fileNameStart(scriptPath);
    const std::size_t lastDot = scriptPath.rfind('.');
    const bool extension = lastDot != std::string::npos && lastDot > fileStart;
    // Like the data file and the script, the typed script shares the name up to its dot: my.typed.sql.
    return extension ? scriptPath.substr(0, lastDot + 1) + "typed.sql" : scriptPath + ".typed.sql";
}

}  // namespace dbf2ext
