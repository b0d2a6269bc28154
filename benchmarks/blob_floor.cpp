// What Firebird's BLOB writes cost on their own: reads memos from a file (each a 4-byte little-endian length and
// its bytes), and writes each into a BLOB through the client library, in segments of at most 32,000 bytes,
// inserting one row per BLOB into a table of the database, in one transaction. Prints the seconds from the first
// BLOB to the commit.
//
//     blob_floor DATABASE TABLE MEMOS
//
// TABLE must exist with one BLOB column; the database is attached as SYSDBA (embedded when FIREBIRD names a root).

#include <ibase.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kSegmentBytes = 32000;

bool failed(const ISC_STATUS* status, const char* what)
{
    if (status[0] != 1 || status[1] == 0) return false;
    std::fprintf(stderr, "%s failed:\n", what);
    const ISC_STATUS* vector = status;
    char message[512];
    while (fb_interpret(message, sizeof message, &vector) != 0) std::fprintf(stderr, "  %s\n", message);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: blob_floor DATABASE TABLE MEMOS\n");
        return 64;
    }
    std::ifstream memos(argv[3], std::ios::binary);
    if (!memos) {
        std::fprintf(stderr, "cannot read %s\n", argv[3]);
        return 66;
    }
    ISC_STATUS_ARRAY status;
    isc_db_handle database = 0;
    const char parameters[] = {isc_dpb_version1, isc_dpb_user_name, 6, 'S', 'Y', 'S', 'D', 'B', 'A'};
    if (isc_attach_database(status, 0, argv[1], &database, sizeof parameters, parameters), failed(status, "attach"))
        return 1;
    isc_tr_handle transaction = 0;
    if (isc_start_transaction(status, &transaction, 1, &database, 0, nullptr), failed(status, "start")) return 1;
    isc_stmt_handle statement = 0;
    const std::string insert = std::string("insert into ") + argv[2] + " values (?)";
    if (isc_dsql_allocate_statement(status, &database, &statement), failed(status, "allocate")) return 1;
    if (isc_dsql_prepare(status, &transaction, &statement, 0, insert.c_str(), 3, nullptr), failed(status, "prepare"))
        return 1;

    ISC_QUAD id{};
    XSQLDA* input = static_cast<XSQLDA*>(std::calloc(1, XSQLDA_LENGTH(1)));
    input->version = SQLDA_VERSION1;
    input->sqln = 1;
    input->sqld = 1;
    input->sqlvar[0].sqltype = SQL_BLOB;
    input->sqlvar[0].sqllen = sizeof id;
    input->sqlvar[0].sqldata = reinterpret_cast<ISC_SCHAR*>(&id);

    std::vector<char> bytes;
    std::int64_t count = 0;
    std::int64_t total = 0;
    const auto start = std::chrono::steady_clock::now();
    for (unsigned char prefix[4]; memos.read(reinterpret_cast<char*>(prefix), 4);) {
        const std::uint32_t length = prefix[0] | prefix[1] << 8 | prefix[2] << 16 | std::uint32_t{prefix[3]} << 24;
        bytes.resize(length);
        memos.read(bytes.data(), length);
        isc_blob_handle blob = 0;
        if (isc_create_blob2(status, &database, &transaction, &blob, &id, 0, nullptr), failed(status, "create blob"))
            return 1;
        for (std::size_t at = 0; at < length; at += kSegmentBytes) {
            const auto segment = static_cast<unsigned short>(std::min<std::size_t>(kSegmentBytes, length - at));
            if (isc_put_segment(status, &blob, segment, bytes.data() + at), failed(status, "put segment")) return 1;
        }
        if (isc_close_blob(status, &blob), failed(status, "close blob")) return 1;
        if (isc_dsql_execute(status, &transaction, &statement, 3, input), failed(status, "insert")) return 1;
        ++count;
        total += length;
    }
    if (isc_commit_transaction(status, &transaction), failed(status, "commit")) return 1;
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    std::printf("%.3f s for %lld BLOBs of %lld bytes\n", elapsed.count(), static_cast<long long>(count),
                static_cast<long long>(total));
    isc_dsql_free_statement(status, &statement, DSQL_drop);
    isc_detach_database(status, &database);
    std::free(input);
    return 0;
}
