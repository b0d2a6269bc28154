/*
 * Checks how output names are derived from a source or script path, and where such derived files
 * may be placed. The two naming tests compare strings and need no files, which lets Windows and
 * POSIX spellings share a table. The placement test needs real pipes, links and system folders,
 * because the answer depends on what a path leads to.
 */
#include "plan/output_paths.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "temp_dir.h"

namespace dbf2ext {
namespace {

TEST(DeriveOutputPaths, FolderThenNameUpToTheFirstDotThenExtension)
{
    struct TCase {
        std::string source;
        std::string data;
        std::string script;
    };
    // The name is cut at its first dot, so my.data.dbf becomes my.dat, while dots in folders do
    // not count. A name without a dot is dropped whole, leaving the bare extension: noext becomes
    // dat.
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
    // Here only the last extension goes, in either letter case: a.b.sql keeps a.b. A name that is
    // nothing but .sql stays whole, and an empty path still gives .typed.sql.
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

TEST(MayDeriveBeside, OnlyRegularFilesOrNothingInOrdinaryFolders)
{
    test::TTempDir dir;
    test::writeFile(dir.file("s.sql"), "script");
    ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/null", dir.file("null-link"));
    struct TCase {
        std::string path;
        bool allowed;
    };
    // A missing file or folder does not forbid a path, but being under /dev, /proc or /sys does,
    // even for absent names. The link is judged by its target, /dev/null, not by the ordinary
    // folder it lies in.
    const TCase cases[] = {
        {dir.file("s.sql"), true},   {dir.file("absent.sql"), true}, {dir.file("no-folder/s.sql"), true},
        {dir.file("pipe"), false},   {dir.file("null-link"), false}, {"/dev/null", false},
        {"/dev/stdout", false},      {"/dev/absent.sql", false},     {"/proc/self/fd/1", false},
        {"/proc/absent.sql", false}, {"/sys/absent.sql", false}};
    for (const auto& c : cases) EXPECT_EQ(mayDeriveBeside(c.path), c.allowed) << c.path;
    // A tmpfs of its own under /dev, where tests and benchmarks keep their files.
    struct stat shm {};
    struct stat devices {};
    // Differing device numbers show that /dev/shm is a separate mount; where it is part of /dev
    // itself, the expectation would not apply.
    if (::stat("/dev/shm", &shm) == 0 && ::stat("/dev", &devices) == 0 && shm.st_dev != devices.st_dev) {
        EXPECT_TRUE(inOrdinaryFolder("/dev/shm/t.dbf"));
    }
}

}  // namespace
}  // namespace dbf2ext
