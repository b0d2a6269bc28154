/*
 * Checks how failed system calls become EInOutError values and how TBinaryFile opens, reads,
 * writes, seeks and changes hands. The first tests work on codes and messages alone: a table code
 * has a fixed text, and an errno is translated to such a code or keeps its own number. The later
 * ones provoke real failures in a temporary folder or on a device and compare what failureCode()
 * gets from the thrown error. The last two follow one open file through moves, by its content and
 * by the process's count of open descriptors.
 */
#include "files/binary_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>
#include <span>

#include "failure_code.h"
#include "temp_dir.h"

namespace dbf2ext {
namespace {

using test::failureCode;
using test::TTempDir;

TEST(IoErrorMessage, FixedTextsForTheTableCodesAndTheNumberForTheRest)
{
    // The last four codes have no text of their own, so the message falls back to the bare number;
    // 0 is treated like the others and does not mean success here.
    const std::pair<int, const char*> cases[] = {{2, "File not found"},
                                                 {3, "Invalid filename"},
                                                 {4, "Too many open files"},
                                                 {5, "File access denied"},
                                                 {100, "Read beyond end of file"},
                                                 {101, "Disk full"},
                                                 {106, "Invalid numeric input"},
                                                 {32, "I/O error 32"},
                                                 {112, "I/O error 112"},
                                                 {21, "I/O error 21"},
                                                 {0, "I/O error 0"}};
    for (const auto& [code, message] : cases) {
        EXPECT_EQ(ioErrorMessage(code), message) << code;
        EXPECT_EQ(EInOutError(code).code(), code);
        EXPECT_STREQ(EInOutError(code).what(), message);
    }
}

TEST(IoErrorMessage, ErrnoIsMappedToTheTableConditions)
{
    // Several errno values share one table code, so code() alone cannot tell ENOSPC from EDQUOT;
    // systemError() must still return the errno that came in.
    struct TCase {
        int errnoValue;
        int code;
        const char* message;
    };
    const TCase cases[] = {{ENOENT, 2, "File not found"},
                           {ENOTDIR, 3, "Invalid filename"},
                           {ENAMETOOLONG, 3, "Invalid filename"},
                           {ELOOP, 3, "Invalid filename"},
                           {EMFILE, 4, "Too many open files"},
                           {ENFILE, 4, "Too many open files"},
                           {EACCES, 5, "File access denied"},
                           {EPERM, 5, "File access denied"},
                           {EROFS, 5, "File access denied"},
                           {ENOSPC, 101, "Disk full"},
                           {EDQUOT, 101, "Disk full"},
                           {EFBIG, 101, "Disk full"},
                           // errno values the table has no text for, some equal to table codes
                           {EIO, kErrorOther, "I/O error 5"},
                           {EISDIR, kErrorOther, "I/O error 21"},
                           {ENETUNREACH, kErrorOther, "I/O error 101"},
                           {EBUSY, kErrorOther, "I/O error 16"}};
    // For kErrorOther the message shows the errno and not the code: EBUSY, 16 on Linux, reads "I/O
    // error 16".
    for (const auto& c : cases) {
        const EInOutError error = ioErrorFromErrno(c.errnoValue);
        EXPECT_EQ(error.code(), c.code) << c.errnoValue;
        EXPECT_EQ(error.systemError(), c.errnoValue);
        EXPECT_STREQ(error.what(), c.message) << c.errnoValue;
    }
}

TEST(IoErrorMessage, AnErrnoEqualToATableCodeIsNotThatCondition)
{
    // ENETUNREACH is 101, the table code of "Disk full"; EIO is 5, that of "File access denied".
    for (const int errnoValue : {ENETUNREACH, EIO}) {
        // namingFile() puts the path and a colon before the message; code and errno have to
        // survive that, or a caller comparing codes would misjudge the failure once a file is
        // named.
        const EInOutError error = namingFile(ioErrorFromErrno(errnoValue), "out.dat");
        EXPECT_NE(error.code(), kErrorDiskFull) << errnoValue;
        EXPECT_NE(error.code(), kErrorAccessDenied) << errnoValue;
        EXPECT_EQ(error.systemError(), errnoValue);
        EXPECT_EQ(std::string(error.what()), "out.dat: I/O error " + std::to_string(errnoValue));
    }
    EXPECT_EQ(EInOutError(kErrorDiskFull).systemError(), 0) << "no system call failed";
}

TEST(BinaryFile, OpeningFailuresCarryTheTableCodes)
{
    TTempDir dir;
    test::writeFile(dir.file("plain"), "x");
    // A missing file and a missing folder on the way to it both give ENOENT, hence 2 for each of
    // these three.
    EXPECT_EQ(failureCode([&] { TBinaryFile::openRead(dir.file("missing.dbf")); }), 2);
    EXPECT_EQ(failureCode([&] { TBinaryFile::openRead(dir.file("no/such/folder.dbf")); }), 2);
    EXPECT_EQ(failureCode([&] { TBinaryFile::create(dir.file("no-folder/out.dat")); }), 2);
    // Here a regular file stands where a folder is needed (ENOTDIR), and the next name, 300
    // characters, is beyond the 255 bytes usual for a file name on Linux (ENAMETOOLONG); both
    // become 3.
    EXPECT_EQ(failureCode([&] { TBinaryFile::create(dir.file("plain/out.dat")); }), 3);
    EXPECT_EQ(failureCode([&] { TBinaryFile::create(dir.file(std::string(300, 'n'))); }), 3);
    // A folder cannot be opened for writing. EISDIR has no table code, so the errno itself is
    // expected.
    EXPECT_EQ(failureCode([&] { TBinaryFile::create(dir.path().string()); }), EISDIR);
}

TEST(BinaryFile, ReadingADirectoryFails)
{
    TTempDir dir;
    // Linux lets a folder be opened read-only, so openRead() succeeds and the failure shows up at
    // the first read().
    TBinaryFile file = TBinaryFile::openRead(dir.path().string());
    std::byte buffer[8];
    EXPECT_EQ(failureCode([&] { file.read(buffer); }), EISDIR);
}

TEST(BinaryFile, WritingToAFullDeviceIsDiskFull)
{
    // On Linux /dev/full opens normally and answers each write with ENOSPC. The error must come
    // from write() itself, as nothing is closed inside the lambda.
    TBinaryFile file = TBinaryFile::create("/dev/full");
    const std::byte bytes[4]{};
    EXPECT_EQ(failureCode([&] { file.write(bytes); }), 101);
}

TEST(BinaryFile, ReadDeliversWhatIsThereAndSeekAndSizeWork)
{
    TTempDir dir;
    test::writeFile(dir.file("f"), "0123456789");
    TBinaryFile file = TBinaryFile::openRead(dir.file("f"));
    EXPECT_EQ(file.size(), 10);
    // From offset 7 of 10 bytes three remain, so the buffer of 8 is filled in part; the read after
    // that returns 0, which marks the end of the file.
    file.seek(7);
    std::array<std::byte, 8> buffer{};
    ASSERT_EQ(file.read(buffer), 3u) << "a short read at the end is no failure";
    EXPECT_EQ(static_cast<char>(buffer[0]), '7');
    EXPECT_EQ(file.read(buffer), 0u);
}

// The descriptors this process has open.
std::ptrdiff_t openDescriptors()
{
    // Listing the folder opens a descriptor too, and it is counted each time. The absolute number
    // is therefore one too high, and the tests compare differences between two counts.
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator());
}

void writeText(TBinaryFile& file, const std::string& text)
{
    file.write(std::as_bytes(std::span(text)));
}

TEST(BinaryFile, CreateReplacesAndMovedFromHandlesAreInert)
{
    TTempDir dir;
    // The old content is longer than the new, so a create() that did not truncate would leave its
    // tail behind "new".
    test::writeFile(dir.file("out"), "old content that is longer");
    {
        TBinaryFile file = TBinaryFile::create(dir.file("out"));
        TBinaryFile moved = std::move(file);
        writeText(moved, "new");
        moved.close();
        // A second close() must do nothing, and so must the destructors of both handles at the end
        // of the block.
        moved.close();
    }
    EXPECT_EQ(test::readFile(dir.file("out")), "new");
}

TEST(BinaryFile, MovingHandsTheFileOverAndClosesTheTargetsOwn)
{
    TTempDir dir;
    const std::ptrdiff_t before = openDescriptors();
    {
        // The optional lets the test destroy the moved-from handle while the new owner is still in
        // use, which a plain local variable would not allow.
        std::optional<TBinaryFile> original = TBinaryFile::create(dir.file("a"));
        TBinaryFile moved(std::move(*original));
        // A moved-from handle that still held the descriptor would close it under the new owner.
        original->close();
        original.reset();
        EXPECT_NO_THROW(writeText(moved, "a")) << "the move constructor left the file with the old handle";
        EXPECT_EQ(openDescriptors(), before + 1);

        std::optional<TBinaryFile> other = TBinaryFile::create(dir.file("b"));
        EXPECT_EQ(openDescriptors(), before + 2);
        // The target still holds "a" at this point. Assigning must close that descriptor and take
        // over the one of "b", so the count falls from two above the start to one.
        moved = std::move(*other);
        EXPECT_EQ(openDescriptors(), before + 1) << "the move assignment kept the target's own file open";
        other->close();
        other.reset();
        EXPECT_NO_THROW(writeText(moved, "b")) << "the move assignment left the file with the old handle";
        moved.close();
    }
    EXPECT_EQ(openDescriptors(), before);
    EXPECT_EQ(test::readFile(dir.file("a")), "a");
    EXPECT_EQ(test::readFile(dir.file("b")), "b");
}

}  // namespace
}  // namespace dbf2ext
