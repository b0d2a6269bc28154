/*
 * Runs outputs through their life in a scratch folder: built on a path, filled through write, then
 * handed to commitOutputs or dropped. The evidence is taken from the disk: file contents, the set
 * of names in the folder and permission bits. Until the commit, an ordinary path keeps its earlier
 * content while a temporary file stands in the same folder. Devices and pipes go another way and
 * get no temporary file to swap in.
 */
#include "files/output_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "files/temporary_files.h"
#include "temp_dir.h"

namespace dbf2ext {
namespace {

namespace fs = std::filesystem;

std::set<std::string> namesIn(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// The span covers the characters of text alone, without a terminating zero, so the contents read
// back compare equal to the same literal.
void write(TOutputFile& output, const std::string& text)
{
    output.file().write(std::as_bytes(std::span(text)));
}

unsigned permissionBits(const std::string& path)
{
    struct stat info {};
    // An ASSERT cannot stand in a function that returns a value. After a failed stat the zeroed
    // info yields 0, which matches none of the modes expected below.
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    // The mask drops the file type but keeps the setuid, setgid and sticky bits, so a stray one
    // would also break the comparison.
    return info.st_mode & 07777;
}

// Sets the process's file-creation mask while alive.
class TUmask {
public:
    // umask can only be read by setting it, so the same call installs the new mask and hands back
    // the one to restore.
    explicit TUmask(mode_t mask) : m_previous(::umask(mask)) {}
    // A copy would restore the mask a second time, possibly after someone else had set another.
    TUmask(const TUmask&) = delete;
    TUmask& operator=(const TUmask&) = delete;
    ~TUmask() { ::umask(m_previous); }

private:
    mode_t m_previous;
};

TEST(OutputFile, ReplacesTheFileOnlyWhenCommitted)
{
    test::TTempDir dir;
    const std::string path = dir.file("out.dat");
    test::writeFile(path, "earlier");
    {
        TOutputFile output(path);
        EXPECT_FALSE(output.writtenInPlace());
        write(output, "new content");
        // Closing is not committing: the new text is complete on disk here, yet the path must
        // still give the old one.
        output.close();
        EXPECT_EQ(test::readFile(path), "earlier") << "written, not committed";
        EXPECT_EQ(namesIn(dir.path()).size(), 2u) << "the temporary file stands beside the output";
    }
    EXPECT_EQ(test::readFile(path), "earlier") << "never committed";
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"out.dat"}) << "the temporary file is gone";

    TOutputFile output(path);
    write(output, "new content");
    // This output was not closed first, so the commit has to cope with a file that is still open.
    commitOutputs({&output});
    EXPECT_EQ(test::readFile(path), "new content");
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"out.dat"});
}

TEST(OutputFile, CommitReplacesEveryOutputTogether)
{
    test::TTempDir dir;
    test::writeFile(dir.file("a.dat"), "old a");
    TOutputFile data(dir.file("a.dat"));
    TOutputFile script(dir.file("a.sql"));
    write(data, "new a");
    write(script, "new script");
    commitOutputs({&data, &script});
    EXPECT_EQ(test::readFile(dir.file("a.dat")), "new a");
    EXPECT_EQ(test::readFile(dir.file("a.sql")), "new script");
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"a.dat", "a.sql"}));
}

TEST(OutputFile, NewFilesGetTheCreationMaskAndReplacedFilesKeepTheirBits)
{
    test::TTempDir dir;
    test::writeFile(dir.file("kept.dat"), "earlier");
    fs::permissions(dir.file("kept.dat"), fs::perms(0604));
    // The masks give new files 0644, 0640 and 0666. The kept file's 0604 equals none of these, so
    // applying the mask to it would show.
    for (const mode_t mask : {mode_t{022}, mode_t{027}, mode_t{0}}) {
        const TUmask umask(mask);
        // Without this, the second round would find new.dat from the first and treat it as a
        // replaced file, which keeps 0644.
        fs::remove(dir.file("new.dat"));
        TOutputFile created(dir.file("new.dat"));
        TOutputFile replaced(dir.file("kept.dat"));
        commitOutputs({&created, &replaced});
        EXPECT_EQ(permissionBits(dir.file("new.dat")), 0666u & ~mask) << "umask " << mask;
        EXPECT_EQ(permissionBits(dir.file("kept.dat")), 0604u) << "umask " << mask;
    }
}

TEST(OutputFile, ASymbolicLinkStaysAndTheFileItNamesIsReplaced)
{
    test::TTempDir dir;
    fs::create_directory(dir.file("elsewhere"));
    test::writeFile(dir.file("elsewhere/real.dat"), "earlier");
    fs::create_symlink("elsewhere/real.dat", dir.file("link.dat"));
    fs::create_symlink("elsewhere/absent.sql", dir.file("dangling.sql"));
    TOutputFile data(dir.file("link.dat"));
    TOutputFile script(dir.file("dangling.sql"));
    // The three names are real.dat and two temporaries; absent.sql does not exist before the
    // commit.
    EXPECT_EQ(namesIn(dir.file("elsewhere")).size(), 3u) << "temporary files stand beside the files they replace";
    write(data, "new data");
    write(script, "new script");
    commitOutputs({&data, &script});
    EXPECT_TRUE(fs::is_symlink(dir.file("link.dat")));
    EXPECT_TRUE(fs::is_symlink(dir.file("dangling.sql")));
    EXPECT_EQ(test::readFile(dir.file("elsewhere/real.dat")), "new data");
    EXPECT_EQ(test::readFile(dir.file("elsewhere/absent.sql")), "new script");
    EXPECT_EQ(namesIn(dir.file("elsewhere")), (std::set<std::string>{"absent.sql", "real.dat"}));
}

TEST(OutputFile, DevicesAndPipesAreWrittenInPlace)
{
    test::TTempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
    for (const std::string path : {"/dev/null", "/dev/full", "/dev/stdout"}) {
        if (path == "/dev/stdout" && !fs::exists(path)) continue;
        // Standard output may be redirected to a regular file, and then the ordinary replacement
        // is expected instead of writing in place.
        const bool regular = fs::is_regular_file(path);
        EXPECT_EQ(TOutputFile(path).writtenInPlace(), !regular) << path;
    }
    // Opening a pipe for writing waits for a reader, and there is none here, so an early open
    // would hang the test.
    EXPECT_TRUE(TOutputFile(dir.file("pipe")).writtenInPlace()) << "preparing a pipe does not open it";
    TOutputFile null("/dev/null");
    write(null, "gone");
    commitOutputs({&null});
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST(OutputFile, FailuresNameTheOutput)
{
    test::TTempDir dir;
    const auto failureText = [](const std::function<void()>& action) -> std::string {
        try {
            action();
        } catch (const EInOutError& error) {
            return error.what();
        }
        return "no failure";
    };
    const std::string missing = dir.file("no-folder/out.dat");
    EXPECT_EQ(failureText([&] { TOutputFile output(missing); }), missing + ": File not found");
    EXPECT_EQ(failureText([&] {
                  TOutputFile output("/dev/full");
                  write(output, "x");
              }),
              "/dev/full: Disk full");
    // With an empty path there is no name to put before the message, so the text has no prefix and
    // colon.
    EXPECT_EQ(failureText([&] { TOutputFile output(""); }), "File not found") << "before anything is written";
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{});
}

TEST(OutputFile, RegisteredTemporariesCanBeRemovedAtAnyMoment)
{
    test::TTempDir dir;
    test::writeFile(dir.file("out.dat"), "earlier");
    TOutputFile output(dir.file("out.dat"));
    write(output, "half");
    EXPECT_EQ(namesIn(dir.path()).size(), 2u);
    // The output is still alive here, so its destructor later runs with its temporary file already
    // gone.
    removeRegisteredTemporaries();
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"out.dat"});
    EXPECT_EQ(test::readFile(dir.file("out.dat")), "earlier");
}

// --load converts up to 64 sources at once in one process, each with its four outputs (data, script, typed script,
// memo data) under temporary names.
TEST(OutputFile, AsManyOutputsAreRegisteredAtOnceAsSixtyFourConversionsHold)
{
    test::TTempDir dir;
    std::vector<std::unique_ptr<TTemporaryFile>> held;
    // Keeping each object in held makes all 256 registrations overlap; temporaries destroyed
    // inside the loop would free their places and prove nothing.
    for (int i = 0; i < 64 * 4; ++i)
        ASSERT_NO_THROW(held.push_back(std::make_unique<TTemporaryFile>(dir.file("out" + std::to_string(i)))))
            << "output " << i + 1;
}

}  // namespace
}  // namespace dbf2ext
