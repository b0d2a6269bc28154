#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "temp_dir.h"

namespace dbf2ext::test {

struct TCliResult {
    int status;
    std::string out;
    std::string err;
};

inline std::string quoted(const std::string& text)
{
    std::string result = "'";
    for (char c : text) result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

// Runs a shell command in `folder` with stdin empty and stdout and stderr caught in files of `dir`;
// the status is the shell's, so 128 + N for a program ended by signal N.
inline TCliResult runShellIn(const TTempDir& dir, const std::string& folder, const std::string& command)
{
    const std::string out = dir.file("stdout.txt");
    const std::string err = dir.file("stderr.txt");
    const std::string line =
        "cd " + quoted(folder) + " && { " + command + " ; } </dev/null >" + quoted(out) + " 2>" + quoted(err);
    const int raw = std::system(line.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readFile(out), readFile(err)};
}

// Runs the console program in `dir` with the arguments (already shell-quoted where needed).
inline TCliResult runCli(const TTempDir& dir, const std::string& arguments)
{
    return runShellIn(dir, dir.path().string(), quoted(DBF2EXT_CLI_PATH) + " " + arguments);
}

}  // namespace dbf2ext::test
