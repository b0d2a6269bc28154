#include "recent_folder.h"

#include <QByteArray>
#include <QSettings>
#include <filesystem>

namespace dbf2ext {

namespace {

const QString kKey = QStringLiteral("OpenDlg/folder");

QSettings settings()
{
    return QSettings(QStringLiteral("dbf2ext"), QStringLiteral("dbf2ext"));
}

}  // namespace

std::string lastSourceFolder()
{
    return settings().value(kKey).toByteArray().toStdString();
}

void rememberSourceFolder(const std::string& sourcePath)
{
    const std::string folder = std::filesystem::path(sourcePath).parent_path().string();
    // Kept as bytes: a folder name need not be UTF-8.
    if (!folder.empty()) settings().setValue(kKey, QByteArray::fromStdString(folder));
}

}  // namespace dbf2ext
