#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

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

// Starts the console program in `folder` with stdout and stderr sent to the given descriptors (or
// /dev/null where -1).
inline pid_t startCli(const std::string& folder, const std::vector<std::string>& arguments, int out = -1, int err = -1)
{
    std::vector<std::string> argv = {DBF2EXT_CLI_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(out >= 0 ? out : null, STDOUT_FILENO);
        ::dup2(err >= 0 ? err : null, STDERR_FILENO);
        if (::chdir(folder.c_str()) != 0) std::_Exit(126);
        std::vector<char*> pointers;
        for (std::string& argument : argv) pointers.push_back(argument.data());
        pointers.push_back(nullptr);
        ::execv(pointers[0], pointers.data());
        std::_Exit(127);
    }
    return child;
}

// Asks `reached` every half millisecond until it holds or `limit` has passed (a program under test gets there
// long before); returns whether it held.
inline bool waitUntil(const std::function<bool()>& reached, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (reached()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
}

// The status the shell would report: the exit status, or 128 + the signal that ended the process.
inline int waitFor(pid_t child, rusage* usage = nullptr)
{
    int status = 0;
    rusage ignored{};
    ::wait4(child, &status, 0, usage ? usage : &ignored);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace dbf2ext::test
