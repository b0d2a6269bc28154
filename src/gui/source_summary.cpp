#include "source_summary.h"

#include <QStringList>
#include <exception>
#include <filesystem>

#include "source/code_page.h"
#include "source/source_layout.h"

namespace dbf2ext {

namespace {

QString codePageLine(std::uint8_t languageDriver)
{
    if (const std::optional<TCodePage> codePage = codePageOfLanguageDriver(languageDriver)) {
        const std::string_view number = codePageNumber(*codePage);
        return QStringLiteral("Кодовая страница: %1").arg(QString::fromLatin1(number.data(), qsizetype(number.size())));
    }
    const QString byte = QString::number(languageDriver, 16).rightJustified(2, QLatin1Char('0')).toUpper();
    return QStringLiteral("Кодовая страница: неизвестна (байт 29 = 0x%1)").arg(byte);
}

QString describeLayout(const TSourceLayout& layout)
{
    if (layout.refusal != nullptr) return QString::fromUtf8(layout.refusal);
    // The data file gets the records the data area holds, so that count comes first; a header that
    // declares another number is worth seeing too.
    const std::int64_t held = layout.recordsHeld();
    QString records = QStringLiteral("Записей: %1").arg(held);
    if (std::int64_t{layout.header.recordCount()} != held)
        records += QStringLiteral(" (в заголовке: %1)").arg(layout.header.recordCount());
    return QStringList{records, QStringLiteral("Полей: %1").arg(layout.fields.size()),
                       codePageLine(layout.header.languageDriver())}
        .join(QLatin1Char('\n'));
}

}  // namespace

QString sourceSummary(const std::string& path)
{
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
        return QStringLiteral("Это не файл");
    try {
        return describeLayout(readSourceLayout(path));
    } catch (const std::exception& failure) {
        return QString::fromUtf8(failure.what());
    }
}

}  // namespace dbf2ext
