/*
 * Turns a command-line argument or a drag's URLs into byte paths, without reading the files they
 * name. Both drop functions take their paths from localPathOf, so they agree on which URLs count
 * as local. droppedSource then insists on one URL that is not a folder, while droppedSources skips
 * unusable URLs and expands folders one level deep.
 */
#include "given_source.h"

#include <QMimeData>
#include <QUrl>
#include <algorithm>
#include <cctype>
#include <filesystem>

namespace dbf2ext {

std::optional<std::string> sourceArgument(int argc, const char* const* argv)
{
    if (argc < 2 || argv[1] == nullptr || *argv[1] == '\0') return std::nullopt;
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(argv[1], error);
    // If the absolute path cannot be formed, the argument goes on as it was typed.
    return error ? std::string(argv[1]) : absolute.string();
}

namespace {

std::optional<std::string> localPathOf(const QUrl& url)
{
    if (!url.isLocalFile()) return std::nullopt;
    // A file URL may name a host: an empty one or "localhost" means this machine, any other is
    // refused.
    if (!url.host().isEmpty() && url.host() != QLatin1String("localhost")) return std::nullopt;
    // The fully encoded path is pure ASCII, so toLatin1 loses nothing, and decoding restores the
    // raw bytes: "%E4.dbf" becomes byte E4 followed by ".dbf".
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString();
}

bool namesATable(const std::filesystem::path& path)
{
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".dbf";
}

}  // namespace

std::optional<std::string> droppedSource(const QMimeData& data)
{
    const QList<QUrl> urls = data.urls();
    if (urls.size() != 1) return std::nullopt;
    const std::optional<std::string> local = localPathOf(urls.front());
    if (!local) return std::nullopt;
    const std::string& path = *local;
    std::error_code error;
    // A path that cannot be examined counts as no folder and is still returned.
    if (path.empty() || std::filesystem::is_directory(path, error)) return std::nullopt;
    return path;
}

std::vector<std::string> droppedSources(const QMimeData& data)
{
    std::vector<std::string> sources;
    for (const QUrl& url : data.urls()) {
        const std::optional<std::string> path = localPathOf(url);
        if (!path || path->empty()) continue;
        std::error_code error;
        if (!std::filesystem::is_directory(*path, error)) {
            sources.push_back(*path);
            continue;
        }
        std::vector<std::string> tables;
        for (const auto& entry : std::filesystem::directory_iterator(*path, error))
            if (namesATable(entry.path()) && !entry.is_directory(error)) tables.push_back(entry.path().string());
        // Directory iteration has no defined order, so each folder's tables are sorted; the drag's
        // own order is kept between URLs.
        std::sort(tables.begin(), tables.end());
        sources.insert(sources.end(), tables.begin(), tables.end());
    }
    return sources;
}

}  // namespace dbf2ext
