/*
 * Checks how a source path is taken from the command line and from a drop. sourceArgument and
 * droppedSource both return an optional std::string, with std::nullopt for no usable source. Paths
 * are compared as raw bytes, so a name that is not valid UTF-8 must come through unchanged.
 */
#include "given_source.h"

#include <gtest/gtest.h>

#include <QMimeData>
#include <QUrl>
#include <filesystem>

#include "temp_dir.h"

namespace dbf2ext {
namespace {

TEST(GivenSource, CommandLineArgumentIsMadeAbsoluteWithItsOwnBytes)
{
    const std::string cwd = std::filesystem::current_path().string();
    struct TCase {
        std::vector<const char*> argv;
        std::optional<std::string> source;
    };
    // An empty argument counts as none, and of two paths the first wins. Relative names are joined
    // to the working directory read above, so the test can be started from anywhere.
    const TCase cases[] = {
        {{"dbf2ext"}, std::nullopt},
        {{"dbf2ext", ""}, std::nullopt},
        {{"dbf2ext", "table.dbf"}, cwd + "/table.dbf"},
        {{"dbf2ext", "/d/a b.dbf", "/d/second.dbf"}, "/d/a b.dbf"},
        {{"dbf2ext", "/d/\xD2\xE0\xE1\xEB.dbf"}, "/d/\xD2\xE0\xE1\xEB.dbf"},
        {{"dbf2ext", "sub/\x92\xA0\xA1.dbf"}, cwd + "/sub/\x92\xA0\xA1.dbf"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.argv.size() > 1 ? c.argv[1] : "(none)");
        EXPECT_EQ(sourceArgument(static_cast<int>(c.argv.size()), c.argv.data()), c.source);
    }
}

TEST(GivenSource, DropCarriesOneLocalFileWithTheExactBytesOfItsName)
{
    test::TTempDir dir;
    const std::string cp1251 = dir.file("\xD2\xE0\xE1\xEB\xE8\xF6\xE0.dbf");
    const std::string spaced = dir.file("Папка с пробелами");
    std::filesystem::create_directory(spaced);
    // Encodes the raw bytes, so 0xD2 becomes %D2 and a space %20, while "/" stays. The line end
    // closes each entry, which lets two results be concatenated into a list of two files.
    const auto uri = [](const std::string& path) {
        return "file://" + QByteArray::fromStdString(path).toPercentEncoding("/") + "\r\n";
    };
    struct TCase {
        const char* what;
        QByteArray uriList;
        std::optional<std::string> source;
    };
    // The folder really exists on disk and is refused, while "/d/a.dbf" is taken from its address
    // alone.
    const TCase cases[] = {
        {"a name in 1251", uri(cp1251), cp1251},
        {"a UTF-8 name", uri(spaced + "/Таблица 1.dbf"), spaced + "/Таблица 1.dbf"},
        {"on localhost", "file://localhost/d/a.dbf\r\n", "/d/a.dbf"},
        {"two files", uri("/d/a.dbf") + uri("/d/b.dbf"), std::nullopt},
        {"a folder", uri(spaced), std::nullopt},
        {"another host", "file://server/d/a.dbf\r\n", std::nullopt},
        {"a web address", "https://example.org/a.dbf\r\n", std::nullopt},
        {"no address", "", std::nullopt},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        QMimeData data;
        data.setData(QStringLiteral("text/uri-list"), c.uriList);
        EXPECT_EQ(droppedSource(data), c.source);
    }
    QMimeData text;
    text.setText(QStringLiteral("/d/a.dbf"));
    EXPECT_EQ(droppedSource(text), std::nullopt) << "plain text is no file";
}

}  // namespace
}  // namespace dbf2ext
