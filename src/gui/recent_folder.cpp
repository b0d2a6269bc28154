/*
 * Keeps the last source folder and the window's choices in the user's settings. Each function
 * opens the same store anew through settings(), and the QSettings object writes its pending
 * changes when it is destroyed.
 */
#include "recent_folder.h"

#include <QByteArray>
#include <QSettings>
#include <filesystem>

namespace dbf2ext {

namespace {

const QString kKey = QStringLiteral("OpenDlg/folder");

QSettings settings()
{
    // QSettings cannot be copied; returning it as a temporary builds it directly in the caller.
    return QSettings(QStringLiteral("dbf2ext"), QStringLiteral("dbf2ext"));
}

}  // namespace

std::string lastSourceFolder()
{
    // A missing key gives an empty byte array and so an empty string.
    return settings().value(kKey).toByteArray().toStdString();
}

void rememberSourceFolder(const std::string& sourcePath)
{
    // "/d/a.dbf" gives "/d"; a bare "a.dbf" gives an empty folder, and the one kept before stays.
    const std::string folder = std::filesystem::path(sourcePath).parent_path().string();
    // Kept as bytes: a folder name need not be UTF-8.
    if (!folder.empty()) settings().setValue(kKey, QByteArray::fromStdString(folder));
}

TKeptChoices keptChoices()
{
    QSettings kept = settings();
    kept.beginGroup(QStringLiteral("more"));
    // The fallbacks equal the defaults of TKeptChoices. Keys and group must match those in
    // keepChoices, or a saved choice reads back as its default.
    return {.typed = kept.value(QStringLiteral("typed"), false).toBool(),
            .tableName = kept.value(QStringLiteral("tableName")).toString(),
            .codePage = kept.value(QStringLiteral("codePage"), 0).toInt(),
            .typedCharset = kept.value(QStringLiteral("typedCharset"), 0).toInt(),
            .load = kept.value(QStringLiteral("load"), false).toBool(),
            .database = kept.value(QStringLiteral("database")).toString(),
            .user = kept.value(QStringLiteral("user")).toString(),
            .externalFolder = kept.value(QStringLiteral("externalFolder")).toString()};
}

void keepChoices(const TKeptChoices& choices)
{
    QSettings kept = settings();
    // The group prefixes the keys, as in "more/typed", which keeps them apart from the folder's
    // key.
    kept.beginGroup(QStringLiteral("more"));
    kept.setValue(QStringLiteral("typed"), choices.typed);
    kept.setValue(QStringLiteral("tableName"), choices.tableName);
    kept.setValue(QStringLiteral("codePage"), choices.codePage);
    kept.setValue(QStringLiteral("typedCharset"), choices.typedCharset);
    kept.setValue(QStringLiteral("load"), choices.load);
    kept.setValue(QStringLiteral("database"), choices.database);
    kept.setValue(QStringLiteral("user"), choices.user);
    kept.setValue(QStringLiteral("externalFolder"), choices.externalFolder);
}

}  // namespace dbf2ext
