/*
 * Checks how databaseAddressOf tells a database file from a database on a server, looking only at
 * the text. A single parameterised test compares the server flag of the result with the one in
 * each row.
 */
#include <gtest/gtest.h>

#include <string>

#include "attachment.h"

namespace {

// The name becomes part of the test's name, so it has to be unique and made of letters, digits and
// underscores.
struct TAddressCase {
    const char* name;
    std::string text;
    bool server;
};

class DatabaseAddress : public testing::TestWithParam<TAddressCase> {};

TEST_P(DatabaseAddress, TellsAFileFromAServer)
{
    EXPECT_EQ(dbf2ext::databaseAddressOf(GetParam().text).server, GetParam().server) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Cases, DatabaseAddress,
                         testing::Values(TAddressCase{"absolute", "/var/db/shop.fdb", false},
                                         TAddressCase{"absolute_with_colon", "/var/db/a:b.fdb", false},
                                         TAddressCase{"relative", "shop.fdb", false},
                                         TAddressCase{"dot_relative_with_colon", "./a:b.fdb", false},
                                         TAddressCase{"drive", "C:\\db\\shop.fdb", false},
                                         TAddressCase{"host", "localhost:/var/db/shop.fdb", true},
                                         TAddressCase{"host_port", "127.0.0.1/3051:/var/db/shop.fdb", true},
                                         TAddressCase{"host_alias", "server:shop", true},
                                         TAddressCase{"inet", "inet://127.0.0.1:3051//var/db/shop.fdb", true},
                                         TAddressCase{"inet4", "inet4://localhost/shop", true}),
                         [](const testing::TestParamInfo<TAddressCase>& row) { return std::string(row.param.name); });

}  // namespace
