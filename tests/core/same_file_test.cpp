#include "files/same_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "current_folder.h"
#include "temp_dir.h"

namespace dbf2ext {
namespace {

namespace fs = std::filesystem;

// A folder D inside a fresh folder, made the current folder, with:
//   s.dbf, h.dat (a hard link to s.dbf), l.dat -> t.sql (dangling), chain -> l.dat, sub -> . ,
//   a/b/ (a folder), deep -> a/b, up -> ../D/t.sql, abs -> <absolute D>/t.sql, loop1 <-> loop2.
class SameFile : public ::testing::Test {
protected:
    SameFile()
    {
        test::writeFile((d / "s.dbf").string(), "source");
        fs::create_hard_link(d / "s.dbf", d / "h.dat");
        fs::create_symlink("t.sql", d / "l.dat");
        fs::create_symlink("l.dat", d / "chain");
        fs::create_directory_symlink(".", d / "sub");
        fs::create_directories(d / "a" / "b");
        fs::create_directory_symlink("a/b", d / "deep");
        fs::create_symlink("../D/t.sql", d / "up");
        fs::create_symlink(d / "t.sql", d / "abs");
        fs::create_symlink("loop2", d / "loop1");
        fs::create_symlink("loop1", d / "loop2");
    }

    static fs::path created(const fs::path& folder)
    {
        fs::create_directory(folder);
        return folder;
    }

    test::TTempDir dir;
    fs::path d = created(dir.path() / "D");
    test::TCurrentFolder here{d};
};

TEST_F(SameFile, EverySpellingOfOnePlaceIsTheSameFile)
{
    const std::string pwd = d.string();
    struct TCase {
        std::string first;
        std::string second;
        bool same;
    };
    const TCase cases[] = {// An absent file spelled several ways.
                           {"x.dat", "./x.dat", true},
                           {"x.dat", pwd + "/x.dat", true},
                           {"x.dat", "../D/x.dat", true},
                           {"x.dat", ".//x.dat", true},
                           {"x.dat", "sub/x.dat", true},
                           {"x.dat", "sub/sub/./x.dat", true},
                           {pwd + "/../D/./x.dat", "x.dat", true},
                           // An existing file spelled several ways, and its hard link.
                           {"s.dbf", "./s.dbf", true},
                           {"s.dbf", pwd + "/s.dbf", true},
                           {"s.dbf", "../D/s.dbf", true},
                           {"s.dbf", ".//s.dbf", true},
                           {"s.dbf", "h.dat", true},
                           // Dangling links lead to the file they would create.
                           {"l.dat", "t.sql", true},
                           {"chain", "t.sql", true},
                           {"up", "t.sql", true},
                           {"abs", "./t.sql", true},
                           {"sub/l.dat", pwd + "/t.sql", true},
                           // ".." after a link to a folder leaves the folder the link leads to, as the kernel does.
                           {"deep/../x.dat", "a/x.dat", true},
                           {"deep/../x.dat", "x.dat", false},
                           // Different files.
                           {"x.dat", "y.dat", false},
                           {"s.dbf", "t.sql", false},
                           {"l.dat", "x.dat", false},
                           {"x.dat", "X.DAT", false},
                           // A loop cannot be followed to its end, but each name still names itself.
                           {"loop1", "loop1", true},
                           {"loop1", "x.dat", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(fileIdentity(c.first) == fileIdentity(c.second), c.same) << c.first << " and " << c.second;
    }
}

TEST_F(SameFile, ResolvedPathsAreAbsoluteWithoutDotsOrLinks)
{
    const std::pair<std::string, fs::path> cases[] = {{"x.dat", d / "x.dat"},
                                                      {"./a/../x.dat", d / "x.dat"},
                                                      {"l.dat", d / "t.sql"},
                                                      {"chain", d / "t.sql"},
                                                      {"deep/../x.dat", d / "a" / "x.dat"},
                                                      {"sub/deep/y", d / "a" / "b" / "y"},
                                                      {"/", "/"},
                                                      {"/..", "/"}};
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(resolvedPath(path), fs::weakly_canonical(expected.parent_path()) / expected.filename()) << path;
}

}  // namespace
}  // namespace dbf2ext
