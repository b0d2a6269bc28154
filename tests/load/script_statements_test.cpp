/*
 * Checks how scriptStatements cuts an SQL script into the statements to run. Each row pairs a
 * script with the expected list, in which terminators and the white space around statements are
 * gone.
 */
#include "script_statements.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct TSplitCase {
    const char* name;
    std::string script;
    std::vector<std::string> statements;
};

class ScriptStatements : public testing::TestWithParam<TSplitCase> {};

TEST_P(ScriptStatements, SplitsAsIsqlRunsThem)
{
    EXPECT_EQ(dbf2ext::scriptStatements(GetParam().script), GetParam().statements);
}

// A terminator inside quotes or comments does not split, and doubled quotes stay as written. SET
// TERM changes the terminator and is not returned as a statement itself: in "SET  TERM !!
// ;a;b!!set term ;!!c;" the terminator becomes "!!", so "a;b" stays whole, and after the switch
// back "c" ends at the semicolon. Stretches with nothing between terminators give no statement.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptStatements,
    testing::Values(
        TSplitCase{"two", "Create table a (x int);\r\nCommit;\r\n", {"Create table a (x int)", "Commit"}},
        TSplitCase{"blank_tail", "select 1 from rdb$database;\r\n\r\n  ", {"select 1 from rdb$database"}},
        TSplitCase{"no_terminator_at_end", "commit", {"commit"}},
        TSplitCase{"terminator_in_string",
                   "insert into t values ('a;b', 'it''s;');x;",
                   {"insert into t values ('a;b', 'it''s;')", "x"}},
        TSplitCase{"terminator_in_identifier", "select \"a;\"\"b\" from t;", {"select \"a;\"\"b\" from t"}},
        TSplitCase{"terminator_in_comments",
                   "select 1 -- not; here\nfrom t /* nor; here */;",
                   {"select 1 -- not; here\nfrom t /* nor; here */"}},
        TSplitCase{"set_term",
                   "Create table m (x int);\r\nSet term ^;\r\nExecute block as begin x = 1; end^\r\nSet term ;^\r\n"
                   "Commit;\r\n",
                   {"Create table m (x int)", "Execute block as begin x = 1; end", "Commit"}},
        TSplitCase{"set_term_any_case", "SET  TERM !! ;a;b!!set term ;!!c;", {"a;b", "c"}},
        TSplitCase{"empty_statements", ";;  ;\n", {}}),
    [](const testing::TestParamInfo<TSplitCase>& row) { return std::string(row.param.name); });

}  // namespace
