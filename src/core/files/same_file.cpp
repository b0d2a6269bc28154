#include "files/same_file.h"

#include <sys/stat.h>

#include <deque>
#include <system_error>

namespace dbf2ext {

namespace {

// As many links as the kernel follows in one path before it reports a loop.
constexpr int kMaxLinksFollowed = 40;

std::filesystem::path parentOf(const std::filesystem::path& path)
{
    return path == path.root_path() ? path : path.parent_path();
}

std::string inodeIdentity(const struct stat& info)
{
    return "inode " + std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

std::filesystem::file_type typeOf(mode_t mode)
{
    using std::filesystem::file_type;
    if (S_ISREG(mode)) return file_type::regular;
    if (S_ISDIR(mode)) return file_type::directory;
    if (S_ISCHR(mode)) return file_type::character;
    if (S_ISBLK(mode)) return file_type::block;
    if (S_ISFIFO(mode)) return file_type::fifo;
    if (S_ISSOCK(mode)) return file_type::socket;
    return file_type::unknown;
}

// An absent file is told by the folder it would be created in and its name. Statting the folder
// resolves the rest as the kernel would, in one call.
std::string absentIdentity(const std::filesystem::path& created, const std::string& path)
{
    struct stat info {};
    const std::filesystem::path name = created.filename();
    const std::filesystem::path folder = created.has_parent_path() ? created.parent_path() : ".";
    if (name != "." && name != ".." && !name.empty() && ::stat(folder.c_str(), &info) == 0)
        return inodeIdentity(info) + "/" + name.string();
    return "path " + resolvedPath(path).string();
}

}  // namespace

std::filesystem::path resolvedPath(const std::string& path)
{
    std::error_code error;
    std::filesystem::path start(path);
    if (start.is_relative()) {
        const std::filesystem::path current = std::filesystem::current_path(error);
        if (error) return start.lexically_normal();
        start = current / start;
    }
    const std::filesystem::path relative = start.relative_path();
    std::deque<std::filesystem::path> rest(relative.begin(), relative.end());
    std::filesystem::path reached = start.root_path();
    int linksFollowed = 0;
    bool following = true;
    while (!rest.empty()) {
        const std::filesystem::path part = rest.front();
        rest.pop_front();
        if (part.empty() || part == ".") continue;
        // What has been reached holds no links, so its parent is the parent the kernel sees.
        if (part == "..") {
            reached = parentOf(reached);
            continue;
        }
        const std::filesystem::path next = reached / part;
        if (following && std::filesystem::is_symlink(std::filesystem::symlink_status(next, error))) {
            const std::filesystem::path target = std::filesystem::read_symlink(next, error);
            if (!error && ++linksFollowed <= kMaxLinksFollowed) {
                const std::filesystem::path targetParts = target.relative_path();
                rest.insert(rest.begin(), targetParts.begin(), targetParts.end());
                if (target.is_absolute()) reached = target.root_path();
                continue;
            }
            following = false;
        }
        reached = next;
    }
    return reached;
}

TPathFacts lookAt(const std::string& path)
{
    TPathFacts facts;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        facts.identity = absentIdentity(path, path);
        return facts;
    }
    facts.isLink = S_ISLNK(info.st_mode);
    // A dangling link is told by the file it would create.
    if (facts.isLink && ::stat(path.c_str(), &info) != 0) {
        facts.linkError = errno;
        facts.identity = absentIdentity(resolvedPath(path), path);
        return facts;
    }
    facts.identity = inodeIdentity(info);
    facts.type = typeOf(info.st_mode);
    facts.owner = info.st_uid;
    facts.group = info.st_gid;
    facts.permissions = info.st_mode & 07777;
    return facts;
}

std::string fileIdentity(const std::string& path)
{
    return lookAt(path).identity;
}

}  // namespace dbf2ext
