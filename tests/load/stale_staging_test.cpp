#include "stale_staging.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "attachment.h"
#include "temp_dir.h"

namespace {

using dbf2ext::TAttachment;
using dbf2ext::TAttachOptions;
using dbf2ext::TTransaction;
using dbf2ext::test::TTempDir;
using dbf2ext::test::writeFile;

void run(TAttachment& database, const std::string& sql)
{
    TTransaction transaction(database);
    database.execute(transaction, sql);
    transaction.commit();
}

bool tableIsThere(TAttachment& database, const std::string& name)
{
    TTransaction look(database);
    return database.queryInteger(look, "select count(*) from rdb$relations where rdb$relation_name = '" + name + "'")
               .value_or(0)
        > 0;
}

// What a load of the attachment `loader` leaves while its first table loads: the staging table over a data file in
// the run's folder `folder`, the files beside it, and the typed table marked as being loaded.
std::string leaveStaging(TAttachment& loader, const std::filesystem::path& folder, const std::string& typedTable)
{
    const std::string staging = dbf2ext::stagingNameOf(dbf2ext::attachmentNumberOf(loader), 1);
    const std::string data = (folder / (staging + ".dat")).string();
    writeFile(data, "x");
    writeFile((folder / (staging + ".typed.dat")).string(), "x");
    run(loader, "create table \"" + staging + "\" external file '" + data + "' (c char(1))");
    run(loader, "create table " + typedTable + " (n integer)");
    run(loader, "comment on table " + typedTable + " is '" + dbf2ext::kBeingLoaded + staging + "'");
    return staging;
}

// A process number that is no process's: a child's, once it has ended and been reaped.
pid_t goneProcess()
{
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

TAttachOptions readingIn(const TTempDir& dir, const std::string& user = "SYSDBA")
{
    TAttachOptions options;
    options.externalFolder = dir.path().string();
    options.user = user;
    return options;
}

// A new database in a temporary folder, and a run's folder in it named for the process `pid`, which the database's
// attachments may read.
struct TStagingDatabase {
    explicit TStagingDatabase(pid_t pid = ::getpid())
        : folder(dir.path() / ("dbf2ext-load-" + std::to_string(pid) + "-AbC123")),
          database(TAttachment::open(dbf2ext::databaseAddressOf(dir.file("t.fdb")), readingIn(dir), /*create=*/true))
    {
        std::filesystem::create_directories(folder);
    }

    TTempDir dir;
    std::filesystem::path folder;
    TAttachment database;
};

TEST(StaleStaging, DropsWhatAGoneAttachmentLeftAndNothingOfOneThatIsThere)
{
    TStagingDatabase staged;
    const std::filesystem::path& folder = staged.folder;
    TAttachment& database = staged.database;
    TAttachment live = database.another();
    TAttachment ended = database.another();
    const std::string ofLive = leaveStaging(live, folder, "LIVE_TABLE");
    const std::string ofEnded = leaveStaging(ended, folder, "ENDED_TABLE");
    ended.detach();

    dbf2ext::removeStaleStaging(database, /*localRuns=*/true);
    EXPECT_FALSE(tableIsThere(database, ofEnded));
    EXPECT_FALSE(tableIsThere(database, "ENDED_TABLE"));
    EXPECT_FALSE(std::filesystem::exists(folder / (ofEnded + ".dat")));
    EXPECT_FALSE(std::filesystem::exists(folder / (ofEnded + ".typed.dat")));
    EXPECT_TRUE(tableIsThere(database, ofLive));
    EXPECT_TRUE(tableIsThere(database, "LIVE_TABLE"));
    EXPECT_TRUE(std::filesystem::exists(folder / (ofLive + ".dat")));
    EXPECT_TRUE(std::filesystem::exists(folder / (ofLive + ".typed.dat")));

    live.detach();
    dbf2ext::removeStaleStaging(database, /*localRuns=*/true);
    EXPECT_FALSE(tableIsThere(database, ofLive));
    EXPECT_FALSE(tableIsThere(database, "LIVE_TABLE"));
    // This process is alive: its folder goes only once nothing is left in it.
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST(StaleStaging, AStagingTableThatCannotBeDroppedStaysWithItsFiles)
{
    TStagingDatabase staged;
    const std::filesystem::path& folder = staged.folder;
    TAttachment& database = staged.database;
    std::string staging;
    {
        TAttachment killed = database.another();
        staging = leaveStaging(killed, folder, "KILLED_TABLE");
    }
    // Another attachment reads the table, which keeps it in use until its transaction ends.
    TAttachment reader = database.another();
    TTransaction reading(reader);
    ASSERT_TRUE(reader.queryInteger(reading, "select count(*) from \"" + staging + "\"").has_value());
    dbf2ext::removeStaleStaging(database, /*localRuns=*/true);
    EXPECT_TRUE(tableIsThere(database, staging));
    EXPECT_TRUE(std::filesystem::exists(folder / (staging + ".dat")));
    EXPECT_TRUE(std::filesystem::exists(folder / (staging + ".typed.dat")));
}

// Whether a folder whose process is gone goes whole with what else is in it (the engine's root of an embedded run),
// and whether it goes once emptied when its runs may be another machine's.
class StaleFolder : public testing::TestWithParam<bool> {};

TEST_P(StaleFolder, GoesWholeOnlyWhenItsProcessIsKnownGone)
{
    const bool localRuns = GetParam();
    TStagingDatabase staged(goneProcess());
    const std::filesystem::path& folder = staged.folder;
    TAttachment& database = staged.database;
    std::filesystem::create_directories(folder / "engine");
    writeFile((folder / "engine" / "firebird.conf").string(), "ServerMode = SuperClassic\n");
    {
        TAttachment killed = database.another();
        leaveStaging(killed, folder, "KILLED_TABLE");
    }
    dbf2ext::removeStaleStaging(database, localRuns);
    EXPECT_FALSE(tableIsThere(database, "KILLED_TABLE"));
    EXPECT_EQ(std::filesystem::exists(folder), !localRuns);
    if (!localRuns) {
        const std::vector<std::filesystem::path> left(std::filesystem::directory_iterator(folder), {});
        EXPECT_EQ(left, std::vector<std::filesystem::path>{folder / "engine"});
    }
}

INSTANTIATE_TEST_SUITE_P(Machines, StaleFolder, testing::Values(true, false));

TEST(StaleStaging, AUserWhoSeesOnlyItsOwnAttachmentsLeavesOtherUsersStagingAlone)
{
    TStagingDatabase staged;
    const std::filesystem::path& folder = staged.folder;
    const TTempDir& dir = staged.dir;
    TAttachment& database = staged.database;
    // It may drop any table: only what it cannot see keeps it from SYSDBA's.
    run(database, "grant create table to user LOADER");
    run(database, "grant drop any table to user LOADER");
    TAttachment loader =
        TAttachment::open(dbf2ext::databaseAddressOf(dir.file("t.fdb")), readingIn(dir, "LOADER"), false);
    const std::string ofSysdba = leaveStaging(database, folder, "SYSDBA_TABLE");
    std::string ofLoader;
    {
        TAttachment killed = loader.another();
        ofLoader = leaveStaging(killed, folder, "LOADER_TABLE");
    }
    dbf2ext::removeStaleStaging(loader, /*localRuns=*/true);
    EXPECT_FALSE(tableIsThere(database, ofLoader));
    EXPECT_FALSE(tableIsThere(database, "LOADER_TABLE"));
    EXPECT_TRUE(tableIsThere(database, ofSysdba));
    EXPECT_TRUE(tableIsThere(database, "SYSDBA_TABLE"));
    EXPECT_TRUE(std::filesystem::exists(folder / (ofSysdba + ".dat")));
}

}  // namespace
