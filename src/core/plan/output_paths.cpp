#include "plan/output_paths.h"

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <cerrno>
#include <filesystem>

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

std::string sourceStem(const std::string& sourcePath)
{
    const std::size_t fileStart = fileNameStart(sourcePath);
    const std::size_t firstDot = sourcePath.find('.', fileStart);
    return sourcePath.substr(fileStart, firstDot == std::string::npos ? std::string::npos : firstDot - fileStart);
}

namespace {

// Like the data file and the script, a file beside another shares its name up to the last dot: my.typed.sql.
std::string pathBeside(const std::string& path, const std::string& ending)
{
    const std::size_t fileStart = fileNameStart(path);
    const std::size_t lastDot = path.rfind('.');
    const bool extension = lastDot != std::string::npos && lastDot > fileStart;
    return extension ? path.substr(0, lastDot + 1) + ending : path + "." + ending;
}

}  // namespace

std::string typedScriptPathBeside(const std::string& scriptPath)
{
    return pathBeside(scriptPath, "typed.sql");
}

std::string memoDataPathBeside(const std::string& dataPath)
{
    return pathBeside(dataPath, "memo.dat");
}

bool mayDeriveBeside(const std::string& path)
{
    struct stat info {};
    const bool regularOrAbsent = ::stat(path.c_str(), &info) == 0 ? S_ISREG(info.st_mode) : errno == ENOENT;
    return regularOrAbsent && inOrdinaryFolder(path);
}

bool inOrdinaryFolder(const std::string& path)
{
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    const std::string folder = parent.empty() ? "." : parent.string();
    struct stat info {};
    // A folder that cannot be reached fails the run that writes there, with the system's own reason.
    if (::stat(folder.c_str(), &info) != 0) return true;
    struct statfs fileSystem {};
    if (::statfs(folder.c_str(), &fileSystem) == 0) {
        const auto type = static_cast<unsigned long>(fileSystem.f_type);
        if (type == PROC_SUPER_MAGIC || type == SYSFS_MAGIC || type == DEVPTS_SUPER_MAGIC) return false;
    }
    // /dev's file system is a tmpfs like /dev/shm, which is a folder like any other: only its device tells.
    struct stat devices {};
    struct stat root {};
    if (::stat("/dev", &devices) != 0) return true;
    if (info.st_dev == devices.st_dev && info.st_ino == devices.st_ino) return false;
    return ::stat("/", &root) != 0 || devices.st_dev == root.st_dev || info.st_dev != devices.st_dev;
}

}  // namespace dbf2ext
