#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "conversion.h"
#include "progress.h"

namespace dbf2ext {

// A text progress bar for one source, redrawn in place only when its percentage changes.
class TConsoleProgress : public TProgressSink {
public:
    // `label` is shown escaped for the terminal.
    TConsoleProgress(std::ostream& out, const std::string& label, bool visible);
    void setMaximum(std::int64_t blocks) override;
    void step() override;
    void reset() noexcept override;
    // Clears the bar from its line, so that the next text starts at the line's beginning.
    void erase() noexcept;

private:
    void draw(int percent);

    std::ostream& m_out;
    std::string m_label;
    bool m_visible;
    std::int64_t m_maximum = 0;
    std::int64_t m_position = 0;
    int m_drawnPercent = -1;
};

// One line of the console program: "SUBJECT: TEXT" (the subject a source's path, mostly) and a line end,
// escaped for the terminal as a whole (see terminalText): both parts may hold any bytes of a path or a name.
std::string consoleLine(const std::string& subject, const std::string& text);

// Reports a run's outcome for one source: refusals and warnings on the error stream, renamed fields
// there too unless quiet, the typed script's column types and the completion line on the output stream
// unless quiet, each after erasing the progress bar. Every line starts with the source's path and is
// made by consoleLine.
class TConsoleMessages : public TMessageSink {
public:
    TConsoleMessages(std::ostream& out, std::ostream& err, std::string source, bool quiet, TConsoleProgress& bar);
    void error(const std::string& text) override;
    void done(const std::string& text) override;
    void renamed(const std::string& text) override;
    void warning(const std::string& text) override;
    void typedScriptWritten(const std::string& text) override;
    bool refused() const { return m_refused; }

private:
    std::ostream& m_out;
    std::ostream& m_err;
    std::string m_source;
    bool m_quiet;
    TConsoleProgress& m_bar;
    bool m_refused = false;
};

}  // namespace dbf2ext
