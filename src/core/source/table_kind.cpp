/*
 * Answers questions about a table's version byte from one constant table of known versions. Each
 * query finds the byte's row through tableVersion and reads one column of it, so the answers agree
 * with one another. A byte without a row gives false, an empty name or no memo format.
 */
#include "source/table_kind.h"

#include <array>

namespace dbf2ext {

namespace {

using enum TTableFamily;

// Keep the size equal to the number of rows: a spare element would have version 0 and readable
// true, so byte 0x00 would pass as a readable table.
constexpr std::array<TTableVersion, 14> kVersions = {{
    {0x02, "FoxBASE", foxBase, std::nullopt},
    {0x03, "dBASE III", dBase3, std::nullopt},
    {0x04, "dBASE level 7", dBaseLevel7, std::nullopt, false},
    {0x30, "Visual FoxPro", visualFoxPro, TMemoFormat::foxPro},
    {0x31, "Visual FoxPro with autoincrement", visualFoxPro, TMemoFormat::foxPro},
    {0x32, "Visual FoxPro with varchar or varbinary", visualFoxPro, TMemoFormat::foxPro},
    {0x43, "dBASE IV SQL table", dBase4, std::nullopt},
    {0x63, "dBASE IV SQL system table", dBase4, std::nullopt},
    {0x83, "dBASE III with memo", dBase3, TMemoFormat::dBase3},
    {0x8B, "dBASE IV with memo", dBase4, TMemoFormat::dBase4},
    {0x8C, "dBASE level 7", dBaseLevel7, std::nullopt, false},
    {0xCB, "dBASE IV SQL table with memo", dBase4, TMemoFormat::dBase4},
    {0xF5, "FoxPro 2 with memo", foxPro, TMemoFormat::foxPro},
    {0xFB, "FoxBASE with memo", foxBase, TMemoFormat::dBase3},
}};

}  // namespace

const TTableVersion* tableVersion(std::uint8_t version)
{
    for (const TTableVersion& row : kVersions)
        if (row.version == version) return &row;
    // Callers must test for null before using the row.
    return nullptr;
}

bool isReadableVersion(std::uint8_t version)
{
    const TTableVersion* row = tableVersion(version);
    // 0x04 has a row but is marked unreadable, so finding the row is not enough.
    return row != nullptr && row->readable;
}

bool isLevel7Version(std::uint8_t version)
{
    const TTableVersion* row = tableVersion(version);
    return row != nullptr && row->family == dBaseLevel7;
}

bool isVisualFoxProVersion(std::uint8_t version)
{
    const TTableVersion* row = tableVersion(version);
    return row != nullptr && row->family == visualFoxPro;
}

std::string_view tableKindName(std::uint8_t version)
{
    const TTableVersion* row = tableVersion(version);
    return row ? row->name : std::string_view{};
}

std::optional<TMemoFormat> memoFormatOfVersion(std::uint8_t version)
{
    const TTableVersion* row = tableVersion(version);
    // Nothing can mean an unknown byte or a known version without a format, such as 0x03.
    return row ? row->memoFormat : std::nullopt;
}

}  // namespace dbf2ext
