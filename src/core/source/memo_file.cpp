/*
 * Finds the memo file that belongs to a table, settles its format and reads single memos from it
 * by block number. chooseMemoFile takes the first of an ordered list of candidates. The format
 * fixes where the constructor gets the block size and how read() finds a memo's end: by a marker
 * byte in dBASE III, by a length in the 8 bytes before the text in the other two. memoBlockNumber
 * turns a record's field into the block that read() takes. Each read seeks for itself, so memos
 * can be read in any order.
 */
#include "source/memo_file.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>
#include <vector>

#include "text/ascii.h"

namespace dbf2ext {

namespace {

constexpr std::uint32_t kDBase3BlockSize = 512;
constexpr std::size_t kMemoHeaderSize = 8;
constexpr std::byte kMemoEndMarker{0x1A};
constexpr std::array<std::byte, 4> kDBase4MemoStart = {std::byte{0xFF}, std::byte{0xFF}, std::byte{0x08},
                                                       std::byte{0x00}};

// The first byte ends up highest: 00 00 01 02 gives 258.
std::uint32_t bigEndian32(std::span<const std::byte, 4> bytes)
{
    std::uint32_t value = 0;
    for (const std::byte b : bytes) value = value << 8 | std::to_integer<std::uint32_t>(b);
    return value;
}

// Goes from the last byte down, so the first ends up lowest: 02 01 00 00 gives 258.
std::uint32_t littleEndian32(std::span<const std::byte, 4> bytes)
{
    std::uint32_t value = 0;
    for (std::size_t i = 4; i-- > 0;) value = value << 8 | std::to_integer<std::uint32_t>(bytes[i]);
    return value;
}

constexpr std::size_t kBinaryBlockNumberWidth = 4;

// How far a search for memo files beside a table looks.
enum class TMemoSearch { spellings, folder };

bool sameIgnoringCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && asciiUpperCase(a) == asciiUpperCase(b);
}

// Changes only A to Z, whatever the locale; bytes above 0x7F in a name stay as they are.
std::string asciiLowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return text;
}

// The extensions a memo file beside the table may have, the one of the version's memo format first.
std::array<std::string, 2> memoExtensions(std::uint8_t version)
{
    // An empty optional equals no format, so a version that names none gets .dbt first.
    if (memoFormatOfVersion(version) == TMemoFormat::foxPro) return {".fpt", ".dbt"};
    return {".dbt", ".fpt"};
}

// For each of `names`, the files in `folder` so named in any ASCII letter case, of any type, in byte order: a
// walk over the folder.
std::vector<std::vector<std::string>> namesIgnoringCase(const std::filesystem::path& folder,
                                                        const std::vector<std::string>& names)
{
    std::vector<std::vector<std::string>> found(names.size());
    std::error_code error;
    // An error in opening the folder or stepping through it ends the walk without throwing, and
    // the names found until then are kept. A table path without a folder part means the current
    // folder.
    for (std::filesystem::directory_iterator it(folder.empty() ? "." : folder, error), end; !error && it != end;
         it.increment(error)) {
        const std::string entry = it->path().filename().string();
        for (std::size_t i = 0; i < names.size(); ++i)
            if (sameIgnoringCase(entry, names[i])) found[i].push_back(entry);
    }
    // A directory is listed in no fixed order; sorting makes the choice among several files
    // repeatable.
    for (std::vector<std::string>& list : found) std::sort(list.begin(), list.end());
    return found;
}

// The usual spellings of a memo file `own` (the stem as the table spells it, the extension in the letter case of
// the table's) that exist in `folder`, in byte order: the stem with the extension in either case, and the whole
// name in one case. A few lookups, where a walk over a folder of thousands of tables would cost the batch the
// square of their number.
std::vector<std::string> usualSpellings(const std::filesystem::path& folder, const std::string& stem,
                                        const std::string& extension, const std::string& own)
{
    std::vector<std::string> found;
    // The spellings often coincide, so repeats are skipped: for PEOPLE.DBF and .dbt only
    // PEOPLE.DBT, PEOPLE.dbt and people.dbt are looked up.
    for (const std::string& spelling : {own, stem + asciiLowerCase(extension), stem + asciiUpperCase(extension),
                                        asciiLowerCase(stem + extension), asciiUpperCase(stem + extension)}) {
        std::error_code error;
        // symlink_status does not follow a link, so a link whose target is gone still counts as a
        // file beside the table.
        if (std::find(found.begin(), found.end(), spelling) == found.end()
            && std::filesystem::symlink_status(folder / spelling, error).type() != std::filesystem::file_type::not_found
            && !error)
            found.push_back(spelling);
    }
    std::sort(found.begin(), found.end());
    return found;
}

// The candidates beside the table in the order of the rule: the usual spellings, or when there is none of them
// and `search` allows it, every spelling the folder holds.
std::vector<std::string> memoCandidates(const std::filesystem::path& table, std::uint8_t version, TMemoSearch search)
{
    const std::string stem = table.stem().string();
    const std::string tableExtension = table.extension().string();
    // An extension without letters equals its own upper case, hence the second comparison: .DBF
    // counts as upper case, .Dbf and .123 do not.
    const bool upperExtension = !tableExtension.empty() && tableExtension == asciiUpperCase(tableExtension)
        && tableExtension != asciiLowerCase(tableExtension);
    const std::filesystem::path folder = table.parent_path();
    std::vector<std::string> owns;
    std::vector<std::vector<std::string>> names;
    for (const std::string& extension : memoExtensions(version)) {
        owns.push_back(stem + (upperExtension ? asciiUpperCase(extension) : extension));
        names.push_back(usualSpellings(folder, stem, extension, owns.back()));
    }
    // One usual spelling of either extension is enough to prevent the walk. The new lists keep the
    // order of `owns`, which the ranking below relies on.
    if (search == TMemoSearch::folder && names[0].empty() && names[1].empty()) names = namesIgnoringCase(folder, owns);
    std::vector<std::string> candidates;
    for (std::size_t i = 0; i < owns.size(); ++i) {
        // For people.DBF the own spelling people.DBT ranks 0, people.dbt 1 for its stem as
        // written, and PEOPLE.DBT 2.
        const auto rank = [&](const std::string& name) {
            if (name == owns[i]) return 0;
            return name.compare(0, stem.size(), stem) == 0 ? 1 : 2;
        };
        // The lists arrive in byte order, and a stable sort keeps that order among names of equal
        // rank.
        std::stable_sort(names[i].begin(), names[i].end(),
                         [&](const std::string& a, const std::string& b) { return rank(a) < rank(b); });
        for (const std::string& name : names[i]) candidates.push_back((folder / name).string());
    }
    return candidates;
}

bool isRegularFile(const std::string& path)
{
    // With an error code, a path that cannot be examined gives false instead of an exception.
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

}  // namespace

TMemoFormat memoFormatOf(std::uint8_t version, const std::string& memoPath)
{
    if (const std::optional<TMemoFormat> format = memoFormatOfVersion(version)) return *format;
    if (sameIgnoringCase(std::filesystem::path(memoPath).extension().string(), ".fpt")) return TMemoFormat::foxPro;
    // A version without a row in the table of versions falls to dBASE III.
    const TTableVersion* row = tableVersion(version);
    return row && row->family == TTableFamily::dBase4 ? TMemoFormat::dBase4 : TMemoFormat::dBase3;
}

std::vector<std::string> memoFilesOf(const std::string& tablePath, const std::optional<std::string>& named)
{
    // The version only decides which extension comes first, so 0 does where the whole set is
    // wanted.
    std::vector<std::string> files = memoCandidates(std::filesystem::path(tablePath), 0, TMemoSearch::spellings);
    if (named) files.insert(files.begin(), *named);
    return files;
}

std::optional<TMemoFileChoice> chooseMemoFile(const std::string& tablePath, const std::optional<std::string>& named,
                                              std::uint8_t version)
{
    // A named file is the only candidate and is not looked for: if nothing is there, the choice
    // still carries its path, with `regular` false.
    std::vector<std::string> candidates = named
        ? std::vector<std::string>{*named}
        : memoCandidates(std::filesystem::path(tablePath), version, TMemoSearch::folder);
    if (candidates.empty()) return std::nullopt;
    TMemoFileChoice choice{candidates.front(),
                           memoFormatOf(version, candidates.front()),
                           isRegularFile(candidates.front()),
                           {}};
    choice.passedOver.assign(candidates.begin() + 1, candidates.end());
    return choice;
}

std::optional<std::uint32_t> memoBlockNumber(std::span<const std::byte> field)
{
    // Width alone decides: 4 bytes are taken as binary even when all of them are ASCII digits.
    if (field.size() == kBinaryBlockNumberWidth) return littleEndian32(field.first<4>());
    std::uint64_t value = 0;
    bool digits = false;
    bool ended = false;
    for (const std::byte b : field) {
        const auto c = std::to_integer<char>(b);
        // Blanks and NULs may surround the digits but not part them: " 12 " gives 12, while "1 2"
        // gives nothing, because the blank after the 1 sets `ended`.
        if (c == ' ' || c == '\0') {
            ended = digits;
            continue;
        }
        if (c < '0' || c > '9' || ended) return std::nullopt;
        digits = true;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after each digit, so `value` is at most UINT32_MAX before the next
        // multiplication and cannot wrap in 64 bits. 4294967295 passes, 4294967296 does not.
        if (value > UINT32_MAX) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

TMemoFile::TMemoFile(const std::string& path, TMemoFormat format)
    : m_file(TBinaryFile::openRead(path)), m_format(format)
{
    // Taken once at opening; the bounds checks in read() and readCounted() compare against this
    // size.
    m_size = m_file.size();
    std::array<std::byte, 32> header{};
    const std::size_t got = m_file.read(header);
    switch (format) {
    case TMemoFormat::dBase3: m_blockSize = kDBase3BlockSize; break;
    case TMemoFormat::dBase4:
        // Little-endian in bytes 20 and 21. A header too short to hold them gives 0, which makes
        // read() report every memo as broken.
        m_blockSize = got >= 22
            ? (std::to_integer<std::uint32_t>(header[20]) | std::to_integer<std::uint32_t>(header[21]) << 8)
            : 0;
        break;
    case TMemoFormat::foxPro:
        // Big-endian in bytes 6 and 7, unlike dBASE IV: 00 40 gives blocks of 64 bytes.
        m_blockSize =
            got >= 8 ? (std::to_integer<std::uint32_t>(header[6]) << 8 | std::to_integer<std::uint32_t>(header[7])) : 0;
        break;
    }
}

TMemoOutcome TMemoFile::read(std::uint32_t block, const std::function<void(std::span<const std::byte>)>& sink,
                             std::uint32_t* type)
{
    // Widened before multiplying: a 32-bit block number times a block size below 65536 stays under
    // 2^48.
    const std::int64_t start = std::int64_t{block} * m_blockSize;
    // Block 0 is where the file's own header lies, and a block size of 0 would put every memo
    // there.
    if (block == 0 || m_blockSize == 0 || start >= m_size) return TMemoOutcome::broken;
    if (m_format == TMemoFormat::dBase3) return readUntilEndMarker(start, sink);

    std::array<std::byte, kMemoHeaderSize> header{};
    m_file.seek(start);
    if (m_file.read(header) != header.size()) return TMemoOutcome::broken;
    if (m_format == TMemoFormat::dBase4) {
        if (!std::equal(kDBase4MemoStart.begin(), kDBase4MemoStart.end(), header.begin())) return TMemoOutcome::broken;
        // The length counts the 8 bytes before the text.
        const std::int64_t length = littleEndian32(std::span(header).subspan<4, 4>());
        // A smaller length would leave a negative text length. Exactly 8 is an empty memo, read
        // whole without a call to the sink; 20 leaves 12 bytes of text.
        if (length < std::int64_t{kMemoHeaderSize}) return TMemoOutcome::broken;
        return readCounted(start + std::int64_t{kMemoHeaderSize}, length - std::int64_t{kMemoHeaderSize}, sink);
    }
    // Set before the length is checked, so it is filled in even for a memo that then proves
    // broken. The dBASE formats leave it untouched.
    if (type != nullptr) *type = bigEndian32(std::span(header).first<4>());
    // Here the length counts the text alone, so nothing is taken off it.
    return readCounted(start + std::int64_t{kMemoHeaderSize}, bigEndian32(std::span(header).subspan<4, 4>()), sink);
}

TMemoOutcome TMemoFile::readUntilEndMarker(std::int64_t from,
                                           const std::function<void(std::span<const std::byte>)>& sink)
{
    std::vector<std::byte> piece(kMemoPieceSize);
    m_file.seek(from);
    for (;;) {
        const std::size_t got = m_file.read(piece);
        // Only the bytes just read are searched; after a short read the rest of the buffer may
        // still hold the previous piece.
        const auto end = std::find(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(got), kMemoEndMarker);
        const auto taken = static_cast<std::size_t>(end - piece.begin());
        if (taken > 0) sink(std::span<const std::byte>(piece).first(taken));
        // A text that runs to the end of the file without its marker is taken whole, as other readers take it.
        if (taken < got || got < piece.size()) return TMemoOutcome::read;
    }
}

TMemoOutcome TMemoFile::readCounted(std::int64_t from, std::int64_t length,
                                    const std::function<void(std::span<const std::byte>)>& sink)
{
    // Tested before anything is allocated or read, so a length past the end of the file hands the
    // sink nothing.
    if (length > m_size - from) return TMemoOutcome::broken;
    std::vector<std::byte> piece(static_cast<std::size_t>(std::min<std::int64_t>(length, kMemoPieceSize)));
    m_file.seek(from);
    for (std::int64_t left = length; left > 0;) {
        const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(left, kMemoPieceSize));
        const std::size_t got = m_file.read(std::span(piece).first(wanted));
        if (got > 0) sink(std::span<const std::byte>(piece).first(got));
        // The file ended sooner than its size at opening promised; the sink has already had the
        // bytes before that point.
        if (got < wanted) return TMemoOutcome::broken;
        left -= static_cast<std::int64_t>(got);
    }
    return TMemoOutcome::read;
}

}  // namespace dbf2ext
