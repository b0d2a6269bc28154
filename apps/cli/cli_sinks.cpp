/*
 * Turns a conversion's progress and outcome into terminal text. The bar and the messages share one
 * line, so the message sink holds a reference to the bar and erases it before a refusal or the
 * completion line. A refusal is also remembered, and convertOne turns it into the exit status.
 */
#include "cli_sinks.h"

#include <utility>

#include "text/terminal_text.h"

namespace dbf2ext {

namespace {
constexpr int kBarWidth = 30;
}

TConsoleProgress::TConsoleProgress(std::ostream& out, const std::string& label, bool visible)
    : m_out(out), m_label(terminalText(label)), m_visible(visible)
{
}

void TConsoleProgress::setMaximum(std::int64_t blocks)
{
    m_maximum = blocks;
    m_position = 0;
}

void TConsoleProgress::step()
{
    ++m_position;
    // Integer division rounds down: block 1 of 3 gives 33. With a maximum of 0 nothing is drawn,
    // which also avoids dividing by zero.
    if (m_maximum > 0) draw(static_cast<int>(m_position * 100 / m_maximum));
}

void TConsoleProgress::reset() noexcept
{
    m_position = 0;
    erase();
}

void TConsoleProgress::erase() noexcept
{
    // The 10 covers the brackets, spaces and percentage, at most 8 characters at 100%.
    if (m_visible && m_drawnPercent >= 0)
        m_out << '\r' << std::string(m_label.size() + kBarWidth + 10, ' ') << '\r' << std::flush;
    // -1 means no bar is on the line, so the next draw goes ahead even at the same percentage.
    m_drawnPercent = -1;
}

void TConsoleProgress::draw(int percent)
{
    if (!m_visible || percent == m_drawnPercent) return;
    m_drawnPercent = percent;
    const int filled = percent * kBarWidth / 100;
    m_out << '\r' << m_label << " [" << std::string(static_cast<std::size_t>(filled), '#')
          << std::string(static_cast<std::size_t>(kBarWidth - filled), '.') << "] " << percent << '%' << std::flush;
}

TConsoleMessages::TConsoleMessages(std::ostream& out, std::ostream& err, std::string source, bool quiet,
                                   TConsoleProgress& bar)
    : m_out(out), m_err(err), m_source(std::move(source)), m_quiet(quiet), m_bar(bar)
{
}

void TConsoleMessages::error(const std::string& text)
{
    m_refused = true;
    m_bar.erase();
    m_err << consoleLine(m_source, text);
}

void TConsoleMessages::done(const std::string& text)
{
    m_bar.erase();
    if (!m_quiet) m_out << consoleLine(m_source, text) << std::flush;
}

void TConsoleMessages::renamed(const std::string& text)
{
    if (!m_quiet) m_err << consoleLine(m_source, text);
}

void TConsoleMessages::warning(const std::string& text)
{
    m_err << consoleLine(m_source, text);
}

void TConsoleMessages::typedScriptWritten(const std::string& text)
{
    if (!m_quiet) m_out << consoleLine(m_source, text);
}

std::string consoleLine(const std::string& subject, const std::string& text)
{
    // The line end is added after escaping, so it stays a real one.
    return terminalText(subject + ": " + text) + '\n';
}

}  // namespace dbf2ext
