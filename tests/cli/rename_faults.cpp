// Loaded into the console program with LD_PRELOAD, makes its renames and links fail or be interrupted on
// demand, as the environment says:
//   DBF2EXT_FAIL_RENAMES=2,3       the 2nd and 3rd renames fail with EIO (renames counted from 1, in every
//                                  form: rename, renameat, renameat2)
//   DBF2EXT_SIGNAL_AT_RENAME=2:15  signal 15 is raised just before the 2nd rename
//   DBF2EXT_NO_RENAME_FLAGS=1      renameat2 with flags fails with EINVAL, as on a file system that knows
//                                  none, without being counted
//   DBF2EXT_FAIL_LINKS=1           every link fails with EPERM, as on a file system without hard links
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int renamesSeen = 0;

bool listed(const char* variable, int number)
{
    const char* list = std::getenv(variable);
    if (!list) return false;
    const std::string text = "," + std::string(list) + ",";
    return text.find("," + std::to_string(number) + ",") != std::string::npos;
}

// Counts one rename; returns whether it is to fail, after raising a signal asked for at it.
bool nextRenameFails()
{
    const int number = ++renamesSeen;
    if (const char* signalAt = std::getenv("DBF2EXT_SIGNAL_AT_RENAME")) {
        const char* colon = std::strchr(signalAt, ':');
        if (colon && std::atoi(signalAt) == number) ::raise(std::atoi(colon + 1));
    }
    return listed("DBF2EXT_FAIL_RENAMES", number);
}

template <typename TFunction>
TFunction next(const char* name)
{
    return reinterpret_cast<TFunction>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int renameat2(int oldFolder, const char* oldPath, int newFolder, const char* newPath, unsigned int flags)
{
    if (flags != 0 && std::getenv("DBF2EXT_NO_RENAME_FLAGS")) {
        errno = EINVAL;
        return -1;
    }
    if (nextRenameFails()) {
        errno = EIO;
        return -1;
    }
    using TRenameat2 = int (*)(int, const char*, int, const char*, unsigned int);
    return next<TRenameat2>("renameat2")(oldFolder, oldPath, newFolder, newPath, flags);
}

int renameat(int oldFolder, const char* oldPath, int newFolder, const char* newPath)
{
    if (nextRenameFails()) {
        errno = EIO;
        return -1;
    }
    using TRenameat = int (*)(int, const char*, int, const char*);
    return next<TRenameat>("renameat")(oldFolder, oldPath, newFolder, newPath);
}

int rename(const char* oldPath, const char* newPath)
{
    if (nextRenameFails()) {
        errno = EIO;
        return -1;
    }
    using TRename = int (*)(const char*, const char*);
    return next<TRename>("rename")(oldPath, newPath);
}

int link(const char* oldPath, const char* newPath)
{
    if (std::getenv("DBF2EXT_FAIL_LINKS")) {
        errno = EPERM;
        return -1;
    }
    using TLink = int (*)(const char*, const char*);
    return next<TLink>("link")(oldPath, newPath);
}

}  // extern "C"
