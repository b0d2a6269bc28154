#include "given_source.h"

#include <QMimeData>
#include <QUrl>
#include <filesystem>

namespace dbf2ext {

std::optional<std::string> sourceArgument(int argc, const char* const* argv)
{
    if (argc < 2 || argv[1] == nullptr || *argv[1] == '\0') return std::nullopt;
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(argv[1], error);
    return error ? std::string(argv[1]) : absolute.string();
}

std::optional<std::string> droppedSource(const QMimeData& data)
{
    const QList<QUrl> urls = data.urls();
    if (urls.size() != 1 || !urls.front().isLocalFile()) return std::nullopt;
    const QUrl& url = urls.front();
    if (!url.host().isEmpty() && url.host() != QLatin1String("localhost")) return std::nullopt;
    const std::string path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString();
    std::error_code error;
    if (path.empty() || std::filesystem::is_directory(path, error)) return std::nullopt;
    return path;
}

}  // namespace dbf2ext
