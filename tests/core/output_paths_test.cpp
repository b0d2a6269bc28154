#include "plan/output_paths.h"

#include <gtest/gtest.h>

namespace dbf2ext {
namespace {

TEST(DeriveOutputPaths, FolderThenNameUpToTheFirstDotThenExtension)
{
    struct TCase {
        std::string source;
        std::string data;
        std::string script;
    };
    const TCase cases[] = {{R"(C:\d\a.dbf)", R"(C:\d\a.dat)", R"(C:\d\a.sql)"},
                           {R"(C:\d\my.data.dbf)", R"(C:\d\my.dat)", R"(C:\d\my.sql)"},
                           {R"(C:\d\noext)", R"(C:\d\dat)", R"(C:\d\sql)"},
                           {R"(C:\d.x\file.DBF)", R"(C:\d.x\file.dat)", R"(C:\d.x\file.sql)"},
                           {"/d/my.dir/a.dbf", "/d/my.dir/a.dat", "/d/my.dir/a.sql"},
                           {"/home/u/my.data.dbf", "/home/u/my.dat", "/home/u/my.sql"},
                           {"/d/my.dir/noext", "/d/my.dir/dat", "/d/my.dir/sql"},
                           {"C:a.dbf", "C:a.dat", "C:a.sql"},
                           {"plain.dbf", "plain.dat", "plain.sql"},
                           {"", "dat", "sql"}};
    for (const auto& c : cases) {
        const TOutputPaths paths = deriveOutputPaths(c.source);
        EXPECT_EQ(paths.dataPath, c.data) << c.source;
        EXPECT_EQ(paths.scriptPath, c.script) << c.source;
    }
}

TEST(TypedScriptPathBeside, ScriptPathWithoutItsExtensionThenTyped)
{
    struct TCase {
        std::string script;
        std::string typed;
    };
    const TCase cases[] = {{"/d/my.sql", "/d/my.typed.sql"},
                           {"/d/a.b.sql", "/d/a.b.typed.sql"},
                           {"/d.x/script", "/d.x/script.typed.sql"},
                           {"/d/sql", "/d/sql.typed.sql"},
                           {"/d/.sql", "/d/.sql.typed.sql"},
                           {R"(C:\d\my.SQL)", R"(C:\d\my.typed.sql)"},
                           {"my.sql", "my.typed.sql"},
                           {"", ".typed.sql"}};
    for (const auto& c : cases) EXPECT_EQ(typedScriptPathBeside(c.script), c.typed) << c.script;
}

}  // namespace
}  // namespace dbf2ext
