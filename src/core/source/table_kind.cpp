#include "source/table_kind.h"

#include <array>

namespace dbf2ext {

namespace {

struct TTableKind {
    std::uint8_t version;
    std::string_view name;
};

constexpr std::array<TTableKind, 12> kReadableKinds = {{
    {0x02, "FoxBASE"},
    {0x03, "dBASE III"},
    {0x30, "Visual FoxPro"},
    {0x31, "Visual FoxPro with autoincrement"},
    {0x32, "Visual FoxPro with varchar or varbinary"},
    {0x43, "dBASE IV SQL table"},
    {0x63, "dBASE IV SQL system table"},
    {0x83, "dBASE III with memo"},
    {0x8B, "dBASE IV with memo"},
    {0xCB, "dBASE IV SQL table with memo"},
    {0xF5, "FoxPro 2 with memo"},
    {0xFB, "FoxBASE with memo"},
}};

const TTableKind* kindOf(std::uint8_t version)
{
    for (const TTableKind& kind : kReadableKinds)
        if (kind.version == version) return &kind;
    return nullptr;
}

}  // namespace

bool isReadableVersion(std::uint8_t version)
{
    return kindOf(version) != nullptr;
}

bool isLevel7Version(std::uint8_t version)
{
    return version == 0x04 || version == 0x8C;
}

bool isVisualFoxProVersion(std::uint8_t version)
{
    return version >= 0x30 && version <= 0x32;
}

std::string_view tableKindName(std::uint8_t version)
{
    if (isLevel7Version(version)) return "dBASE level 7";
    const TTableKind* kind = kindOf(version);
    return kind ? kind->name : std::string_view{};
}

}  // namespace dbf2ext
