#include "cli_load.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "cli_run.h"
#include "cli_sinks.h"
#include "load_run.h"
#include "messages.h"
#include "plan/table_columns.h"
#include "scripts/typed_script_writer.h"
#include "signals.h"
#include "source/code_page_guess.h"
#include "source/source_layout.h"

namespace dbf2ext {

namespace {

TIfExists ifExistsOf(const std::string& word)
{
    if (word == "replace") return TIfExists::replace;
    if (word == "append") return TIfExists::append;
    return TIfExists::fail;
}

std::string secondsText(double seconds)
{
    std::ostringstream text;
    text << std::fixed << std::setprecision(2) << seconds << " s";
    return text.str();
}

std::string countsText(std::int64_t read, std::int64_t loaded, std::int64_t leftOut)
{
    return std::to_string(read) + " rows read, " + std::to_string(loaded) + " loaded, " + std::to_string(leftOut)
        + " deleted left out";
}

// "3 memos of 1200 bytes", "1 memo of 1 byte".
std::string memosText(std::int64_t memos, std::int64_t bytes)
{
    return std::to_string(memos) + (memos == 1 ? " memo of " : " memos of ") + std::to_string(bytes)
        + (bytes == 1 ? " byte" : " bytes");
}

// The summary's "values made NULL" of a table: per column and reason, "NAME 2 not a number, QTY 1 blank".
std::string nullsText(const std::vector<TColumnNulls>& nulls)
{
    std::string text;
    for (const TColumnNulls& each : nulls)
        text += (text.empty() ? "" : ", ") + each.column + " " + std::to_string(each.count) + " "
            + std::string(nullReasonText(each.reason));
    return text;
}

int statusOf(const TTableLoad& load)
{
    switch (load.outcome) {
    case TTableLoad::TOutcome::loaded: return kExitConverted;
    case TTableLoad::TOutcome::refused:
    case TTableLoad::TOutcome::exists: return kExitRefused;
    case TTableLoad::TOutcome::failed:
    case TTableLoad::TOutcome::interrupted: return kExitFailed;
    }
    return kExitFailed;
}

// How long the database has to answer a cancelled statement before the program ends without it: a server that
// stopped answering (frozen, or its machine gone without closing the connection) would hold the program forever.
constexpr std::chrono::seconds kAnswerAfterSignal{30};

// Cancels the running statement when a termination signal arrives. The signals are blocked in every thread of the
// load and this one takes them from a signalfd: Firebird's engine installs handlers of its own when it starts, and a
// signal that met one of them, or a thread inside the engine, would be lost or worse. Through a server, when the load
// has not ended kAnswerAfterSignal after the first signal, another thread removes the run's folder and ends the program
// with 128 + N, leaving the database's staging to the next load (as after SIGKILL). The embedded engine takes the
// cancellation in the program itself, and what follows it (a new database's flush to disk) must not be cut short.
class TSignalWatch {
public:
    TSignalWatch(std::string database, bool server) : m_database(std::move(database)), m_server(server)
    {
        if (::pipe(m_pipe) != 0) throw std::runtime_error("no pipe for the signals");
        // Every thread started from here on, the engine's too, inherits the blocked signals.
        const sigset_t signals = terminationSignals();
        ::pthread_sigmask(SIG_BLOCK, &signals, &m_previousMask);
        m_signals = ::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
        if (m_signals < 0) {
            ::pthread_sigmask(SIG_SETMASK, &m_previousMask, nullptr);
            throw std::runtime_error("no signalfd for the signals");
        }
        m_thread = std::thread([this] { watch(); });
        // A thread that does not block them still reaches this watch through the handler.
        deferTerminationSignals(m_pipe[1]);
    }
    TSignalWatch(const TSignalWatch&) = delete;
    TSignalWatch& operator=(const TSignalWatch&) = delete;
    ~TSignalWatch()
    {
        endSignalDeferral();
        const char stop = 0;
        [[maybe_unused]] const ssize_t ignored = ::write(m_pipe[1], &stop, 1);
        m_thread.join();
        // The engine may hold the signals' actions still; a signal from now on finds the program's own handler.
        retakeTerminationSignals();
        ::pthread_sigmask(SIG_SETMASK, &m_previousMask, nullptr);
        {
            const std::lock_guard lock(m_deadlineMutex);
            m_ended = true;
        }
        m_endedChanged.notify_all();
        if (m_deadline.joinable()) m_deadline.join();
        ::close(m_signals);
        ::close(m_pipe[0]);
        ::close(m_pipe[1]);
    }
    void attached(TAttachment& attachment)
    {
        // The engine has taken SIGINT and SIGTERM for itself by now.
        retakeTerminationSignals();
        const std::lock_guard lock(m_mutex);
        m_attachments.push_back(&attachment);
        // A signal that came before the attachment finds its statement now.
        if (deferredSignal() != 0) attachment.cancel();
    }
    void detached(TAttachment& attachment)
    {
        const std::lock_guard lock(m_mutex);
        m_attachments.erase(std::find(m_attachments.begin(), m_attachments.end(), &attachment));
    }
    void runFolderMade(const std::string& path)
    {
        const std::lock_guard lock(m_deadlineMutex);
        m_runFolder = path;
    }

private:
    void watch()
    {
        std::array<pollfd, 2> watched{pollfd{m_pipe[0], POLLIN, 0}, pollfd{m_signals, POLLIN, 0}};
        while (::poll(watched.data(), watched.size(), -1) >= 0 || errno == EINTR) {
            char byte = 1;
            if ((watched[0].revents & POLLIN) != 0 && ::read(m_pipe[0], &byte, 1) == 1) {
                // The load is over; what came meanwhile still counts.
                if (byte == 0) {
                    takeSignals();
                    return;
                }
                cancelAll();
            }
            if ((watched[1].revents & POLLIN) != 0 && takeSignals()) cancelAll();
        }
    }

    // Records the signals waiting in the signalfd; whether one of them counts.
    bool takeSignals()
    {
        bool taken = false;
        signalfd_siginfo signal{};
        while (::read(m_signals, &signal, sizeof signal) == static_cast<ssize_t>(sizeof signal))
            taken = deferSignal(static_cast<int>(signal.ssi_signo)) || taken;
        return taken;
    }

    void cancelAll()
    {
        // A cancel may itself wait on a server that does not answer: the deadline has a thread of its own.
        if (m_server && !m_deadline.joinable()) m_deadline = std::thread([this] { endUnlessEnded(); });
        const std::lock_guard lock(m_mutex);
        for (TAttachment* attachment : m_attachments) attachment->cancel();
    }

    void endUnlessEnded()
    {
        std::unique_lock lock(m_deadlineMutex);
        if (m_endedChanged.wait_for(lock, kAnswerAfterSignal, [this] { return m_ended; })) return;
        std::cerr << consoleLine(m_database,
                                 "the database did not answer within " + std::to_string(kAnswerAfterSignal.count())
                                     + " s of the signal; the load ends without rolling back, and the "
                                       "next load into the database drops the staging tables left")
                  << std::flush;
        std::cout << std::flush;
        std::error_code ignored;
        if (!m_runFolder.empty()) std::filesystem::remove_all(m_runFolder, ignored);
        ::_exit(128 + deferredSignal());
    }

    std::string m_database;
    bool m_server;
    int m_pipe[2] = {-1, -1};
    sigset_t m_previousMask{};
    int m_signals = -1;
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<TAttachment*> m_attachments;
    std::mutex m_deadlineMutex;
    std::condition_variable m_endedChanged;
    bool m_ended = false;
    std::string m_runFolder;
    std::thread m_deadline;
};

// The batch's own bar while several tables load at once: each table counts 100 steps for its copy and 100 for its
// insert.
constexpr std::int64_t kTableSteps = 200;

// The console's side of one table's load: its messages, its copy's bar and its insert's bar. While several tables
// load at once their bars stay hidden and move the batch's bar instead.
class TConsoleTable : public TLoadEvents, private TProgressSink {
public:
    TConsoleTable(const std::string& source, bool quiet, bool showBars, TConsoleProgress* batchBar)
        : m_insertBar(std::cerr, source + " (insert)", showBars), m_bar(std::cerr, source, showBars),
          m_batchBar(batchBar), m_messages(std::cout, std::cerr, source, quiet, batchBar ? *batchBar : m_bar)
    {
    }
    TConsoleTable(const TConsoleTable&) = delete;
    TConsoleTable& operator=(const TConsoleTable&) = delete;
    ~TConsoleTable() override
    {
        m_bar.erase();
        m_insertBar.erase();
        // A refused or failed table has its whole share of the batch's bar too.
        advanceBatch(kTableSteps);
    }
    // The bar counts steps: one per row inserted, drawn only when its percentage changes.
    void inserted(std::int64_t rows, std::int64_t of) override
    {
        if (m_inserted < 0) {
            m_insertBar.setMaximum(of);
            m_inserted = 0;
        }
        for (; m_inserted < rows; ++m_inserted) m_insertBar.step();
        if (of > 0) advanceBatch(kTableSteps / 2 + rows * (kTableSteps / 2) / of);
    }
    TMessageSink& messages() override { return m_messages; }
    TProgressSink& progress() override { return *this; }
    bool stopRequested() override { return deferredSignal() != 0; }

private:
    void setMaximum(std::int64_t blocks) override
    {
        m_bar.setMaximum(blocks);
        m_blocks = blocks;
    }
    void step() override
    {
        m_bar.step();
        ++m_copied;
        if (m_blocks > 0) advanceBatch(m_copied * (kTableSteps / 2) / m_blocks);
    }
    void reset() noexcept override
    {
        m_bar.reset();
        m_copied = 0;
    }
    // Moves the batch's bar to `steps` of this table's share; it never moves back.
    void advanceBatch(std::int64_t steps) noexcept
    {
        if (!m_batchBar) return;
        for (; m_batchSteps < std::min(steps, kTableSteps); ++m_batchSteps) m_batchBar->step();
    }

    TConsoleProgress m_insertBar;
    TConsoleProgress m_bar;
    TConsoleProgress* m_batchBar;
    TConsoleMessages m_messages;
    std::int64_t m_inserted = -1;
    std::int64_t m_blocks = 0;
    std::int64_t m_copied = 0;
    std::int64_t m_batchSteps = 0;
};

// The console's side of a batch: a table's events for each source, a line per table. One table at a time shows
// its own bars; several at once show one bar for the whole batch.
class TConsoleBatch : public TBatchEvents {
public:
    TConsoleBatch(const TOptions& options, std::size_t jobs, TSignalWatch& watch)
        : m_quiet(options.quiet), m_showProgress(!options.quiet && ::isatty(STDERR_FILENO) == 1), m_watch(watch),
          m_batchBar(std::cerr,
                     *options.loadDatabase + " (" + std::to_string(options.sources.size()) + " tables, "
                         + std::to_string(std::min(jobs, options.sources.size())) + " at once)",
                     m_showProgress)
    {
        m_batchBar.setMaximum(static_cast<std::int64_t>(options.sources.size()) * kTableSteps);
        m_together = std::min(jobs, options.sources.size()) > 1;
    }
    std::unique_ptr<TLoadEvents> tableStarts(std::size_t /*index*/, const std::string& source) override
    {
        return std::make_unique<TConsoleTable>(source, m_quiet, m_showProgress && !m_together,
                                               m_together ? &m_batchBar : nullptr);
    }
    void tableDone(std::size_t /*index*/, const std::string& source, const TTableLoad& load) override
    {
        m_batchBar.erase();
        if (load.outcome == TTableLoad::TOutcome::loaded) {
            if (!m_quiet)
                std::cout << consoleLine(
                    source,
                    "table " + load.tableName + ": " + countsText(load.rowsRead, load.rowsLoaded, load.deletedLeftOut)
                        + ", " + memosText(load.memos, load.memoBytes) + ", " + secondsText(load.seconds) + ", "
                        + (load.typedFile ? "through the typed file" : "through the typed script"))
                          << consoleLine(source,
                                         "table " + load.tableName + ": values made NULL: "
                                             + (load.nulls.empty() ? "none" : nullsText(load.nulls)))
                          << std::flush;
        } else if (load.outcome != TTableLoad::TOutcome::refused && load.outcome != TTableLoad::TOutcome::interrupted) {
            // A refusal was told by the conversion's own messages already.
            std::cerr << consoleLine(source, "table " + load.tableName + " not loaded: " + load.message);
        } else if (load.outcome == TTableLoad::TOutcome::interrupted) {
            std::cerr << consoleLine(source, "table " + load.tableName + " not loaded: interrupted, rolled back");
        }
    }
    void attached(TAttachment& attachment) override { m_watch.attached(attachment); }
    void detached(TAttachment& attachment) override { m_watch.detached(attachment); }
    bool stopRequested() override { return deferredSignal() != 0; }
    void runFolderMade(const std::string& path) override { m_watch.runFolderMade(path); }

private:
    bool m_quiet;
    bool m_showProgress;
    TSignalWatch& m_watch;
    TConsoleProgress m_batchBar;
    bool m_together = false;
};

// The first line of the password file, without its line end.
std::string passwordFromFile(const std::string& path)
{
    std::ifstream stream(path);
    std::string password;
    if (!stream || !std::getline(stream, password)) throw std::runtime_error(path + ": no password can be read");
    if (!password.empty() && password.back() == '\r') password.pop_back();
    return password;
}

// Asks the terminal for the password, without echoing it; empty when there is no terminal.
std::string passwordFromTerminal(const std::string& user)
{
    const int terminal = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0) return {};
    termios saved{};
    const bool quiet = ::tcgetattr(terminal, &saved) == 0;
    if (quiet) {
        termios silent = saved;
        silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(terminal, TCSAFLUSH, &silent);
    }
    const std::string prompt = "Password for " + user + ": ";
    [[maybe_unused]] ssize_t ignored = ::write(terminal, prompt.data(), prompt.size());
    std::string password;
    char c = 0;
    while (::read(terminal, &c, 1) == 1 && c != '\n') password += c;
    if (quiet) ::tcsetattr(terminal, TCSAFLUSH, &saved);
    ignored = ::write(terminal, "\n", 1);
    ::close(terminal);
    return password;
}

// Who attaches to a server: --user or ISC_USER; the password from --password-file, ISC_PASSWORD or the terminal.
void readCredentials(const TOptions& options, TAttachOptions& attach)
{
    const char* user = std::getenv("ISC_USER");
    const char* password = std::getenv("ISC_PASSWORD");
    if (options.user)
        attach.user = *options.user;
    else if (user && *user)
        attach.user = user;
    if (options.passwordFile)
        attach.password = passwordFromFile(*options.passwordFile);
    else if (password && *password)
        attach.password = password;
    else if (options.user)
        attach.password = passwordFromTerminal(attach.user);
}

TLoadRequest requestOf(const TOptions& options)
{
    TLoadRequest request{.database = *options.loadDatabase,
                         .sources = options.sources,
                         .ifExists = ifExistsOf(options.ifExists),
                         .attach = {},
                         .conversion = {options.mode, options.recordsPerBlock, options.script, options.keepDeleted,
                                        options.memoPath, options.typedCharset.value_or("")},
                         .externalFolder = options.externalDir,
                         .jobs = options.jobs.value_or(defaultLoadJobs())};
    request.attach.dialect = options.dialect;
    if (databaseAddressOf(request.database).server) readCredentials(options, request.attach);
    return request;
}

// Whether every source's table ended without a signal cutting it short: a signal that came after that changed
// nothing, and the status is the work's, as one that comes after the last rename of a conversion.
bool everyTableEnded(const TOptions& options, const TLoadTotals& totals)
{
    return !totals.failure && totals.tables.size() == options.sources.size()
        && std::none_of(totals.tables.begin(), totals.tables.end(),
                        [](const TTableLoad& table) { return table.outcome == TTableLoad::TOutcome::interrupted; });
}

void printTotal(const TOptions& options, const TLoadTotals& totals)
{
    const TLoadedSums sums = loadedSums(totals);
    const std::string text = std::to_string(sums.tables) + " of " + std::to_string(options.sources.size())
        + " tables loaded: " + countsText(sums.rowsRead, sums.rowsLoaded, sums.deletedLeftOut) + ", "
        + memosText(sums.memos, sums.memoBytes) + ", " + secondsText(totals.seconds);
    if (!options.quiet) std::cout << consoleLine(*options.loadDatabase, text) << std::flush;
}

// The default character set of a database the load creates, which its text columns take.
constexpr const char* kNewDatabaseCharacterSet = "UTF8";

// Writes the typed table one source becomes, or its refusal; returns the exit status.
int describeTable(const TOptions& options, const std::string& source, const std::string& table)
{
    TBinaryFile file = TBinaryFile::openRead(source);
    const TSourceLayout layout = readSourceLayout(file);
    if (layout.refusal) return kExitRefused;
    // The load guesses the code page as a conversion does.
    TScriptOptions script = options.script;
    script.codePage = sourceCodePageOf(source, file, layout, options.script.codePage, options.memoPath).codePage;
    const TColumnPlan plan = planTableColumns(layout, options.mode, script);
    if (plan.refusal) return kExitRefused;
    const bool memos =
        std::any_of(layout.fields.begin(), layout.fields.end(), [](const TDbfField& field) { return field.isMemo(); });
    // Any memo data path makes the memo columns part of the table, as the load writes one.
    TTypedScriptOptions typedOptions;
    typedOptions.tableName = table;
    typedOptions.dialect = options.dialect;
    typedOptions.keepDeleted = options.keepDeleted;
    typedOptions.textCharacterSet = options.typedCharset.value_or(kNewDatabaseCharacterSet);
    const TTypedScript typed =
        typedScriptOf(plan, typedOptions, memos ? std::optional<std::string>("memo") : std::nullopt);
    std::cout << consoleLine(source,
                             "loads into table " + table + " of " + *options.loadDatabase + ", "
                                 + std::to_string(typed.columns.size() + typed.memos.size()) + " columns:");
    for (const TTypedColumn& column : typed.columns) std::cout << consoleLine("  " + column.name, column.declaration);
    for (const TMemoColumn& column : typed.memos) std::cout << consoleLine("  " + column.name, column.declaration);
    return kExitConverted;
}

}  // namespace

int describeLoad(const TOptions& options)
{
    int status = describeSources(options);
    const std::vector<std::string> names = loadTableNames(options.sources);
    for (std::size_t i = 0; i < options.sources.size(); ++i) {
        std::cout << '\n';
        try {
            status = std::max(status, describeTable(options, options.sources[i], names[i]));
        } catch (const std::exception& failure) {
            std::cerr << consoleLine(options.sources[i], failure.what());
            status = std::max(status, kExitFailed);
        }
    }
    return status;
}

int loadSources(const TOptions& options)
{
    const bool server = databaseAddressOf(*options.loadDatabase).server;
    if (server != options.externalDir.has_value()) {
        std::cerr << consoleLine(*options.loadDatabase,
                                 server ? "--load through a server needs --external-dir DIR, a folder the server "
                                          "reads external files from"
                                        : "--external-dir is for a server's database; the embedded engine reads "
                                          "the run's own folder");
        return kExitUsage;
    }
    TLoadTotals totals;
    try {
        const TLoadRequest request = requestOf(options);
        TSignalWatch watch(*options.loadDatabase, server);
        TConsoleBatch batch(options, request.jobs, watch);
        totals = runLoad(request, batch);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& failure) {
        totals.failure = failure.what();
    }
    if (totals.failure) std::cerr << consoleLine(*options.loadDatabase, *totals.failure);
    printTotal(options, totals);
    if (const int signal = deferredSignal(); signal != 0 && !everyTableEnded(options, totals)) return 128 + signal;
    int status = totals.failure ? kExitFailed : kExitConverted;
    for (const TTableLoad& table : totals.tables) status = std::max(status, statusOf(table));
    return status;
}

}  // namespace dbf2ext
