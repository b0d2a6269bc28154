// Loaded into the console program with LD_PRELOAD, makes its renames and links fail or be interrupted on
// demand, as the environment says:
//   DBF2EXT_FAIL_RENAMES=2,3       the 2nd and 3rd renames fail with EIO (renames counted from 1, in every
//                                  form: rename, renameat, renameat2)
//   DBF2EXT_SIGNAL_AT_RENAME=2:15  signal 15 is raised just before the 2nd rename
//   DBF2EXT_SIGNAL_AFTER_RENAME=2:15  signal 15 is raised just after the 2nd rename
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

// Raises the signal that `variable` asks for at rename `number`, if any.
void raiseIfAsked(const char* variable, int number)
{
    const char* request = std::getenv(variable);
    const char* colon = request ? std::strchr(request, ':') : nullptr;
    if (!colon || std::atoi(request) != number) return;
    const int savedErrno = errno;
    ::raise(std::atoi(colon + 1));
    errno = savedErrno;
}

// Counts one rename and makes it, or fails it, with the signals asked for around it.
template <typename TRename>
int counted(TRename rename)
{
    const int number = ++renamesSeen;
    raiseIfAsked("DBF2EXT_SIGNAL_AT_RENAME", number);
    if (listed("DBF2EXT_FAIL_RENAMES", number)) {
        errno = EIO;
        return -1;
    }
    const int result = rename();
    raiseIfAsked("DBF2EXT_SIGNAL_AFTER_RENAME", number);
    return result;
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
    using TRenameat2 = int (*)(int, const char*, int, const char*, unsigned int);
    return counted([&] { return next<TRenameat2>("renameat2")(oldFolder, oldPath, newFolder, newPath, flags); });
}

int renameat(int oldFolder, const char* oldPath, int newFolder, const char* newPath)
{
    using TRenameat = int (*)(int, const char*, int, const char*);
    return counted([&] { return next<TRenameat>("renameat")(oldFolder, oldPath, newFolder, newPath); });
}

int rename(const char* oldPath, const char* newPath)
{
    using TRename = int (*)(const char*, const char*);
    return counted([&] { return next<TRename>("rename")(oldPath, newPath); });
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
