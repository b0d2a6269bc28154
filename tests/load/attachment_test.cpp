/*
 * Checks TAttachment and TTransaction against real Firebird databases, each made in a temporary
 * folder of its own. Statements run inside a transaction that has to be committed to last, and
 * failures arrive as EDatabaseError. Several tests close the first attachment and open the file
 * again, to tell what is stored in the database from what belongs to one attachment. The last test
 * cancels a running statement from a second thread.
 */
#include "attachment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "database_error.h"
#include "temp_dir.h"

namespace {

using dbf2ext::EDatabaseError;
using dbf2ext::TAttachment;
using dbf2ext::TAttachOptions;
using dbf2ext::TSqlDialect;
using dbf2ext::TTransaction;
using dbf2ext::test::TTempDir;

// The final true asks for a new database; the tests pass false to open one that is already there.
TAttachment createIn(const TTempDir& dir, TAttachOptions options = {})
{
    return TAttachment::open(dbf2ext::databaseAddressOf(dir.file("t.fdb")), options, true);
}

// Gives -1 when the query has no row or a NULL, which no count can be mistaken for. The
// transaction is left uncommitted, which is enough for reading.
std::int64_t integerOf(TAttachment& database, const std::string& sql)
{
    TTransaction transaction(database);
    return database.queryInteger(transaction, sql).value_or(-1);
}

// Commits, because a transaction destroyed without a commit is rolled back and the next one would
// not see the change.
void run(TAttachment& database, const std::string& sql)
{
    TTransaction transaction(database);
    database.execute(transaction, sql);
    transaction.commit();
}

class NewDatabase : public testing::TestWithParam<TSqlDialect> {};

TEST_P(NewDatabase, GetsTheDialectUtf8AndLargePagesAndKeepsThemWhenOpenedAgain)
{
    TTempDir dir;
    const int number = GetParam() == TSqlDialect::one ? 1 : 3;
    {
        // The inner block destroys the creating attachment before the file is opened again.
        TAttachOptions options;
        options.dialect = GetParam();
        TAttachment database = createIn(dir, options);
        EXPECT_TRUE(database.created());
        EXPECT_EQ(database.dialect(), GetParam());
    }
    // Opened with default options, so the dialect checked below for both parameters has to come
    // from the database and not from the caller.
    TAttachment database = TAttachment::open(dbf2ext::databaseAddressOf(dir.file("t.fdb")), {}, false);
    EXPECT_FALSE(database.created());
    EXPECT_EQ(database.dialect(), GetParam());
    EXPECT_EQ(integerOf(database, "select mon$sql_dialect from mon$database"), number);
    EXPECT_EQ(integerOf(database, "select mon$page_size from mon$database"), 16384);
    // RDB$DATABASE has a single row, so the count is 1 if the default character set is UTF8 and 0
    // if it is another.
    EXPECT_EQ(integerOf(database, "select count(*) from rdb$database where rdb$character_set_name = 'UTF8'"), 1);
}

INSTANTIATE_TEST_SUITE_P(Dialects, NewDatabase, testing::Values(TSqlDialect::three, TSqlDialect::one));

TEST(Attachment, TurnsAFailureIntoOneExceptionWithFirebirdsMessageAndSqlCode)
{
    TTempDir dir;
    TAttachment database = createIn(dir);
    try {
        integerOf(database, "select count(*) from NOSUCH");
        // FAIL records the failure and returns instead of throwing, so the catch below cannot
        // swallow it.
        FAIL() << "a query of a missing table ran";
    } catch (const EDatabaseError& failure) {
        EXPECT_EQ(failure.sqlCode(), -204);
        EXPECT_NE(std::string(failure.what()).find("Table unknown; NOSUCH"), std::string::npos) << failure.what();
        EXPECT_FALSE(failure.cancelled());
    }
    try {
        // With false as the last argument a missing file is an error and no database is made in
        // its place; the message has to name the path.
        TAttachment::open(dbf2ext::databaseAddressOf(dir.file("missing.fdb")), {}, false);
        FAIL() << "a missing database was opened";
    } catch (const EDatabaseError& failure) {
        EXPECT_NE(std::string(failure.what()).find(dir.file("missing.fdb")), std::string::npos) << failure.what();
    }
}

TEST(Attachment, RollsBackATransactionThatIsNotCommittedAndCountsTheRowsAStatementChanges)
{
    TTempDir dir;
    TAttachment database = createIn(dir);
    run(database, "create table t (x integer)");
    {
        // The three rows are counted as inserted, yet they vanish when this transaction goes out
        // of scope without a commit.
        TTransaction lost(database);
        EXPECT_EQ(database.execute(lost,
                                   "insert into t select 1 from rdb$database union all select 2 from "
                                   "rdb$database union all select 3 from rdb$database"),
                  3);
    }
    EXPECT_EQ(integerOf(database, "select count(*) from t"), 0);
    {
        TTransaction kept(database);
        EXPECT_EQ(database.execute(kept, "insert into t values (7)"), 1);
        kept.commit();
        EXPECT_FALSE(kept.active());
    }
    // Only the committed 7 is there; had the lost rows stayed, the sum would be 1 + 2 + 3 + 7 =
    // 13.
    EXPECT_EQ(integerOf(database, "select sum(x) from t"), 7);
    TTransaction names(database);
    EXPECT_EQ(database.queryTexts(names,
                                  "select trim(rdb$relation_name) from rdb$relations where rdb$relation_name "
                                  "in ('T', 'RDB$DATABASE') order by 1"),
              (std::vector<std::string>{"RDB$DATABASE", "T"}));
    // A NULL comes back as an empty string, so callers of queryTexts cannot tell the two apart.
    EXPECT_EQ(database.queryTexts(names, "select cast(null as varchar(4)) from rdb$database"),
              (std::vector<std::string>{""}));
    // Text comes in the attachment's character set, UTF8.
    EXPECT_EQ(database.queryTexts(names,
                                  "select cast(_win1251 x'C0E1' as varchar(2) character set win1251) from "
                                  "rdb$database"),
              (std::vector<std::string>{"\u0410\u0431"}));
    names.commit();
    TTransaction empty(database);
    // The first query returns no row at all, the second returns one row holding NULL, because an
    // aggregate over nothing still gives a row. Both come back as nullopt.
    EXPECT_EQ(database.queryInteger(empty, "select x from t where x = 8"), std::nullopt);
    EXPECT_EQ(database.queryInteger(empty, "select max(x) from t where x = 8"), std::nullopt);
}

// Forced writes live in the database's header: an attachment that sets them leaves them so for the attachments after
// it, and one that sets nothing keeps what it finds. MON$FORCED_WRITES is Firebird's own word for them.
TEST(Attachment, SetsForcedWritesForTheDatabaseAndLaterAttachmentsKeepThem)
{
    TTempDir dir;
    // The attachment is a temporary that ends with this statement; only the database file is
    // needed.
    createIn(dir);
    // The order matters, since each step finds what the one before it left: a new database has
    // forced writes on, the second step turns them off, the third sets nothing and still finds
    // them off, and so on.
    const struct {
        std::optional<bool> set;
        bool expected;
    } steps[] = {{std::nullopt, true}, {false, false}, {std::nullopt, false}, {true, true}, {std::nullopt, true}};
    for (const auto& step : steps) {
        TAttachOptions options;
        options.forcedWrites = step.set;
        TAttachment database = TAttachment::open(dbf2ext::databaseAddressOf(dir.file("t.fdb")), options, false);
        // The first test asks whether a value was given, the second what it is: an optional
        // holding false means "set off", not "left alone".
        const std::string label = step.set ? (*step.set ? "set on" : "set off") : "left alone";
        EXPECT_EQ(database.forcedWrites(), step.expected) << label;
        EXPECT_EQ(integerOf(database, "select mon$forced_writes from mon$database"), step.expected ? 1 : 0) << label;
    }
}

// Firebird reads an external file only where ExternalFileAccess allows; the attachment's configuration allows its
// one folder and nothing else, whatever firebird.conf says.
TEST(Attachment, ReadsExternalFilesOfItsOwnFolderOnly)
{
    TTempDir dir;
    const std::filesystem::path allowed = dir.path() / "allowed";
    std::filesystem::create_directory(allowed);
    for (const std::filesystem::path& file : {allowed / "in.dat", dir.path() / "out.dat"}) {
        // The temporary stream closes at the end of the statement, so the bytes are on file before
        // Firebird reads them. Binary mode keeps each line at 3 bytes, which the table declared
        // below reads as x char(2) and e char(1) for the line feed: 6 bytes make 2 rows.
        std::ofstream(file, std::ios::binary) << "ab\ncd\n";
    }
    const auto declare = [](TAttachment& database, const std::string& table, const std::filesystem::path& file) {
        run(database,
            "create table " + table + " external file '" + file.string()
                + "' (x char(2) character set none, e char(1) character set none)");
    };
    {
        TAttachOptions options;
        options.externalFolder = allowed.string();
        TAttachment database = createIn(dir, options);
        declare(database, "inside", allowed / "in.dat");
        // Declaring a table over a file outside the folder is expected to work; it is reading it
        // that throws.
        declare(database, "outside", dir.path() / "out.dat");
        EXPECT_EQ(integerOf(database, "select count(*) from inside"), 2);
        EXPECT_THROW(integerOf(database, "select count(*) from outside"), EDatabaseError);
    }
    // The table "inside" is still in the database, but the permission to read its file belonged to
    // the earlier attachment's options.
    TAttachment plain = TAttachment::open(dbf2ext::databaseAddressOf(dir.file("t.fdb")), {}, false);
    try {
        integerOf(plain, "select count(*) from inside");
        FAIL() << "an attachment without a folder of its own read an external file";
    } catch (const EDatabaseError& failure) {
        EXPECT_NE(std::string(failure.what()).find("not allowed"), std::string::npos) << failure.what();
    }
}

TEST(Attachment, CancelStopsTheRunningStatementAndTheAttachmentGoesOn)
{
    TTempDir dir;
    TAttachment database = createIn(dir);
    // The main thread is blocked inside the query, so the cancel has to come from another one; 300
    // ms gives the statement time to start.
    std::thread canceller([&database] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        database.cancel();
    });
    const auto start = std::chrono::steady_clock::now();
    try {
        // Some hundred million rows: far longer than the wait before the cancel.
        integerOf(database, "select count(*) from rdb$fields a, rdb$fields b, rdb$fields c, rdb$fields d");
        // Not FAIL, which would return from the test with the thread still joinable, and
        // destroying such a thread ends the process.
        ADD_FAILURE() << "the statement ran to its end";
    } catch (const EDatabaseError& failure) {
        EXPECT_TRUE(failure.cancelled()) << failure.what();
    }
    // Joined before the attachment is used again or destroyed, because the thread holds a
    // reference to it.
    canceller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    // The cancel applies to the one statement; the next one on the same attachment runs normally.
    EXPECT_EQ(integerOf(database, "select 1 from rdb$database"), 1);
}

}  // namespace
