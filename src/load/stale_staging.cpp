#include "stale_staging.h"

#include <signal.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace dbf2ext {

namespace {

// The process of a staging table's name or of a being-loaded mark ("...DBF2EXT$1234_2").
std::optional<long> processOf(std::string_view text)
{
    const std::size_t at = text.find(kStagingPrefix);
    if (at == std::string_view::npos) return std::nullopt;
    const std::string_view digits = text.substr(at + std::string_view(kStagingPrefix).size());
    long pid = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    if (error != std::errc() || end == digits.data() || *end != '_' || pid <= 0) return std::nullopt;
    return pid;
}

bool isGone(long pid)
{
    // EPERM: the process is there, another user's.
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// The run's folder of a data file, when it is one ("/tmp/dbf2ext-load-XXXXXX/DBF2EXT$1_1.dat").
void removeRunFolder(const std::string& dataFile)
{
    const std::filesystem::path folder = std::filesystem::path(dataFile).parent_path();
    if (!folder.filename().string().starts_with("dbf2ext-load-")) return;
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

std::string trimmedRight(std::string text)
{
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

}  // namespace

std::string stagingNameOf(long pid, std::size_t index)
{
    return kStagingPrefix + std::to_string(pid) + "_" + std::to_string(index);
}

void removeStaleStaging(TAttachment& database)
{
    std::vector<std::string> staging;
    std::vector<std::string> typed;
    {
        TTransaction look(database);
        const std::vector<std::string> names = database.queryTexts(
            look,
            "select trim(rdb$relation_name) from rdb$relations where rdb$relation_name starting with '"
                + std::string(kStagingPrefix) + "'");
        for (const std::string& name : names)
            if (const auto pid = processOf(name); pid && isGone(*pid)) staging.push_back(name);
        const std::vector<std::string> marked = database.queryTexts(
            look,
            "select trim(rdb$relation_name) || ' ' || cast(substring(rdb$description from 1 for 200) as "
            "varchar(200)) from rdb$relations where rdb$description starting with '"
                + std::string(kBeingLoaded) + "'");
        for (const std::string& entry : marked) {
            const std::size_t space = entry.find(' ');
            if (const auto pid = processOf(entry); pid && isGone(*pid)) typed.push_back(entry.substr(0, space));
        }
    }
    if (staging.empty() && typed.empty()) return;
    TTransaction cleanup(database);
    for (const std::string& name : staging) {
        const std::vector<std::string> files = database.queryTexts(
            cleanup, "select rdb$external_file from rdb$relations where rdb$relation_name = '" + name + "'");
        database.execute(cleanup, "drop table \"" + name + "\"");
        if (!files.empty()) removeRunFolder(trimmedRight(files.front()));
    }
    for (const std::string& name : typed) database.execute(cleanup, "drop table \"" + name + "\"");
    cleanup.commit();
}

}  // namespace dbf2ext
