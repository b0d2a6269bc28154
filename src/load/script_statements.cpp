/*
 * Cuts a script into the statements to execute, in one pass from left to right. At each position
 * the scan first jumps over any quoted text or comment, then looks for the current terminator, and
 * otherwise moves on one character. Text cut off at a terminator is trimmed and either changes the
 * terminator for the rest of the scan or joins the result.
 */
#include "script_statements.h"

#include <sstream>

#include "text/ascii.h"

namespace dbf2ext {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string trimmed(std::string_view text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isBlank(text[begin])) ++begin;
    while (end > begin && isBlank(text[end - 1])) --end;
    return std::string(text.substr(begin, end - begin));
}

// The new terminator when `statement` is isql's SET TERM command ("SET TERM ^"), else empty.
std::string newTerminator(const std::string& statement)
{
    std::istringstream words(statement);
    std::string set;
    std::string term;
    std::string terminator;
    std::string more;
    // Exactly three words make the command: with "^" in force, "SET TERM ; ^" arrives here as "SET
    // TERM ;" and gives ";" back.
    if (!(words >> set >> term >> terminator) || (words >> more)) return {};
    return asciiUpperCase(set) == "SET" && asciiUpperCase(term) == "TERM" ? terminator : std::string();
}

// Where the quoted text or comment that starts at `at` ends (one past its end), or `at` when none starts there.
std::size_t skipQuoted(std::string_view script, std::size_t at)
{
    const char c = script[at];
    if (c == '\'' || c == '"') {
        std::size_t end = at + 1;
        // A doubled quote stands for one inside: the text goes on after it.
        while (end < script.size()) {
            // In 'a''b' the quote at 2 is followed by another, so the scan goes on at 4 and ends
            // at the quote at 5, returning 6.
            if (script[end] == c && (end + 1 >= script.size() || script[end + 1] != c)) return end + 1;
            end += script[end] == c ? std::size_t{2} : std::size_t{1};
        }
        // Unclosed text runs to the script's end, so no terminator is found in it.
        return script.size();
    }
    if (script.substr(at, 2) == "--") {
        const std::size_t end = script.find('\n', at);
        return end == std::string_view::npos ? script.size() : end + 1;
    }
    if (script.substr(at, 2) == "/*") {
        const std::size_t end = script.find("*/", at + 2);
        return end == std::string_view::npos ? script.size() : end + 2;
    }
    return at;
}

}  // namespace

std::vector<std::string> scriptStatements(std::string_view script)
{
    std::vector<std::string> statements;
    std::string terminator = ";";
    std::size_t start = 0;
    std::size_t at = 0;
    while (at < script.size()) {
        // Must come before the terminator test, or a ";" inside a string would split its
        // statement.
        if (const std::size_t skipped = skipQuoted(script, at); skipped != at) {
            at = skipped;
            continue;
        }
        if (script.substr(at, terminator.size()) != terminator) {
            ++at;
            continue;
        }
        std::string statement = trimmed(script.substr(start, at - start));
        at += terminator.size();
        start = at;
        if (std::string next = newTerminator(statement); !next.empty())
            terminator = std::move(next);
        else if (!statement.empty())
            statements.push_back(std::move(statement));
    }
    // The last statement needs no terminator; start is at most script.size(), so substr cannot
    // throw.
    if (std::string rest = trimmed(script.substr(start)); !rest.empty()) statements.push_back(std::move(rest));
    return statements;
}

}  // namespace dbf2ext
