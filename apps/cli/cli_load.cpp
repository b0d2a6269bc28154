#include "cli_load.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "cli_run.h"
#include "cli_sinks.h"
#include "load_run.h"
#include "messages.h"
#include "signals.h"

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

// Cancels the running statement when a deferred signal arrives: the signal handler only writes a byte to a pipe,
// and this thread, outside the handler, makes the call into the client library.
class TSignalWatch {
public:
    TSignalWatch()
    {
        if (::pipe(m_pipe) != 0) throw std::runtime_error("no pipe for the signals");
        m_thread = std::thread([this] { watch(); });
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
        ::close(m_pipe[0]);
        ::close(m_pipe[1]);
    }
    void attached(TAttachment* attachment)
    {
        // The engine has taken SIGINT and SIGTERM for itself by now.
        if (attachment) retakeTerminationSignals();
        const std::lock_guard lock(m_mutex);
        m_attachment = attachment;
        // A signal that came before the attachment finds its statement now.
        if (m_attachment && deferredSignal() != 0) m_attachment->cancel();
    }

private:
    void watch()
    {
        char byte = 1;
        while (::read(m_pipe[0], &byte, 1) == 1 || errno == EINTR) {
            if (byte == 0) return;
            const std::lock_guard lock(m_mutex);
            if (m_attachment) m_attachment->cancel();
        }
    }

    int m_pipe[2] = {-1, -1};
    std::thread m_thread;
    std::mutex m_mutex;
    TAttachment* m_attachment = nullptr;
};

// The console's side of a batch: each source's messages and progress bar, a line per table.
class TConsoleBatch : public TBatchEvents {
public:
    TConsoleBatch(const TOptions& options, TSignalWatch& watch)
        : m_quiet(options.quiet), m_showProgress(!options.quiet && ::isatty(STDERR_FILENO) == 1), m_watch(watch)
    {
    }
    void tableStarts(const std::string& source) override
    {
        m_messages.reset();
        m_progress = std::make_unique<TConsoleProgress>(std::cerr, source, m_showProgress);
        m_messages = std::make_unique<TConsoleMessages>(std::cout, std::cerr, source, m_quiet, *m_progress);
    }
    void tableDone(const std::string& source, const TTableLoad& load) override
    {
        m_progress->erase();
        if (load.outcome == TTableLoad::TOutcome::loaded) {
            if (!m_quiet)
                std::cout << consoleLine(source,
                                         "table " + load.tableName + ": "
                                             + countsText(load.rowsRead, load.rowsLoaded, load.deletedLeftOut) + ", "
                                             + secondsText(load.seconds))
                          << std::flush;
        } else if (load.outcome != TTableLoad::TOutcome::refused && load.outcome != TTableLoad::TOutcome::interrupted) {
            // A refusal was told by the conversion's own messages already.
            std::cerr << consoleLine(source, "table " + load.tableName + " not loaded: " + load.message);
        } else if (load.outcome == TTableLoad::TOutcome::interrupted) {
            std::cerr << consoleLine(source, "table " + load.tableName + " not loaded: interrupted, rolled back");
        }
    }
    void attached(TAttachment* attachment) override { m_watch.attached(attachment); }
    TMessageSink& messages() override { return *m_messages; }
    TProgressSink& progress() override { return *m_progress; }
    bool stopRequested() override { return deferredSignal() != 0; }

private:
    bool m_quiet;
    bool m_showProgress;
    TSignalWatch& m_watch;
    std::unique_ptr<TConsoleProgress> m_progress;
    std::unique_ptr<TConsoleMessages> m_messages;
};

TLoadRequest requestOf(const TOptions& options)
{
    TLoadRequest request{.database = *options.loadDatabase,
                         .sources = options.sources,
                         .ifExists = ifExistsOf(options.ifExists),
                         .attach = {},
                         .mode = options.mode,
                         .recordsPerBlock = options.recordsPerBlock,
                         .script = options.script,
                         .keepDeleted = options.keepDeleted,
                         .memoPath = options.memoPath};
    request.attach.dialect = options.dialect;
    return request;
}

void printTotal(const TOptions& options, const TLoadTotals& totals)
{
    std::int64_t read = 0;
    std::int64_t loaded = 0;
    std::int64_t leftOut = 0;
    std::size_t tables = 0;
    for (const TTableLoad& table : totals.tables) {
        if (table.outcome != TTableLoad::TOutcome::loaded) continue;
        ++tables;
        read += table.rowsRead;
        loaded += table.rowsLoaded;
        leftOut += table.deletedLeftOut;
    }
    const std::string text = std::to_string(tables) + " of " + std::to_string(options.sources.size())
        + " tables loaded: " + countsText(read, loaded, leftOut) + ", " + secondsText(totals.seconds);
    if (!options.quiet) std::cout << consoleLine(*options.loadDatabase, text) << std::flush;
}

}  // namespace

int loadSources(const TOptions& options)
{
    if (databaseAddressOf(*options.loadDatabase).server) {
        std::cerr << consoleLine(*options.loadDatabase,
                                 "--load takes the path of a database file for the embedded engine; loading "
                                 "through a server is not supported yet");
        return kExitUsage;
    }
    TLoadTotals totals;
    {
        TSignalWatch watch;
        TConsoleBatch batch(options, watch);
        totals = runLoad(requestOf(options), batch);
    }
    if (totals.failure) std::cerr << consoleLine(*options.loadDatabase, *totals.failure);
    printTotal(options, totals);
    if (const int signal = deferredSignal(); signal != 0) return 128 + signal;
    int status = totals.failure ? kExitFailed : kExitConverted;
    for (const TTableLoad& table : totals.tables) status = std::max(status, statusOf(table));
    return status;
}

}  // namespace dbf2ext
