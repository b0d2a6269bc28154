/*
 * Checks that TInsertWatch reports the growing row count of an insert while the insert is still
 * running. The watch lives in a block around the statement and calls back with counts, which the
 * test collects and examines after the watch is gone.
 */
#include "insert_watch.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "temp_dir.h"

namespace {

using dbf2ext::TAttachment;
using dbf2ext::TTransaction;

TEST(InsertWatch, ReportsTheRowsOfARunningInsertAsTheyGrow)
{
    dbf2ext::test::TTempDir dir;
    TAttachment database = TAttachment::open(dbf2ext::databaseAddressOf(dir.file("t.fdb")), {}, true);
    {
        TTransaction create(database);
        database.execute(create, "create table t (x integer)");
        create.commit();
    }
    constexpr std::int64_t kRows = 1000000;
    std::mutex mutex;
    std::vector<std::int64_t> reports;
    TTransaction insert(database);
    {
        const dbf2ext::TInsertWatch watch(
            database,
            [&](std::int64_t rows) {
                // The insert keeps the test's own thread busy, so reports that arrive meanwhile
                // come from another one; the mutex guards the vector.
                const std::lock_guard lock(mutex);
                reports.push_back(rows);
            },
            std::chrono::milliseconds(20));
        EXPECT_EQ(database.execute(insert,
                                   "insert into t select 1 from rdb$fields a, rdb$fields b, rdb$fields c rows "
                                       + std::to_string(kRows)),
                  kRows);
    }
    insert.commit();
    const std::lock_guard lock(mutex);
    std::size_t between = 0;
    for (std::size_t i = 0; i < reports.size(); ++i) {
        EXPECT_LE(reports[i], kRows);
        // Counts may repeat but never fall, and none may exceed the million rows inserted.
        if (i > 0) {
            EXPECT_GE(reports[i], reports[i - 1]);
        }
        if (reports[i] > 0 && reports[i] < kRows) ++between;
    }
    // Counts that neither are 0 nor the whole: the watch saw the insert under way.
    EXPECT_GE(between, 2U) << reports.size() << " reports";
}

}  // namespace
