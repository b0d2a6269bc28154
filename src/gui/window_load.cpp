/*
 * Runs a load on a worker thread and turns what it reports into signals. start launches run, which
 * hands runLoad an events object that emits progress and gathers messages by source for the
 * closing summary. The stop flag and the attachment pointer, the latter under the mutex, let
 * cancel reach the load from another thread.
 */
#include "window_load.h"

#include <map>

#include "load_summary.h"
#include "plan/run_notes.h"

namespace dbf2ext {

// Lives on the load's thread: its signals reach the window queued, as the window lives on another.
class TWindowLoad::TEvents final : public TBatchEvents, TMessageSink, TProgressSink {
public:
    explicit TEvents(TWindowLoad& owner) : m_owner(owner) {}

    void tableStarts(const std::string& source) override
    {
        // error and note get no source with their text, so they file it under the one remembered
        // here.
        m_source = source;
        m_value = 0;
        m_maximum = 0;
        emit m_owner.tableStarted(QString::fromStdString(source));
    }
    void tableDone(const std::string&, const TTableLoad&) override {}
    void attached(TAttachment* attachment) override
    {
        const std::lock_guard lock(m_owner.m_mutex);
        m_owner.m_attachment = attachment;
        // A Cancel that came before the attachment finds its statement now.
        if (attachment && m_owner.m_stop) attachment->cancel();
    }
    void inserted(std::int64_t rows, std::int64_t of) override { emit m_owner.progressed(rows, of); }
    TMessageSink& messages() override { return *this; }
    TProgressSink& progress() override { return *this; }
    bool stopRequested() override { return m_owner.m_stop; }

    void error(const std::string& text) override { told[m_source].refusal = text; }
    void note(const TRunNote& note) override { told[m_source].notes.push_back(note); }
    void done(const std::string&) override {}
    void setMaximum(std::int64_t maximum) override
    {
        m_maximum = maximum;
        m_value = 0;
        emit m_owner.progressed(m_value, m_maximum);
    }
    void step() override { emit m_owner.progressed(++m_value, m_maximum); }
    void reset() noexcept override
    {
        m_value = 0;
        emit m_owner.progressed(0, m_maximum);
    }

    std::map<std::string, TSourceMessages> told;

private:
    TWindowLoad& m_owner;
    std::string m_source;
    std::int64_t m_value = 0;
    std::int64_t m_maximum = 0;
};

TWindowLoad::TWindowLoad(QObject* parent) : QObject(parent) {}

TWindowLoad::~TWindowLoad()
{
    cancel();
    if (m_thread.joinable()) m_thread.join();
}

void TWindowLoad::start(TLoadRequest request)
{
    // A thread that has ended stays joinable until joined, and assigning over a joinable
    // std::thread terminates the program.
    if (m_thread.joinable()) m_thread.join();
    m_stop = false;
    m_ended = false;
    m_thread = std::thread([this, request = std::move(request)] { run(request); });
}

void TWindowLoad::cancel()
{
    // The flag is set before the pointer is read, while attached stores the pointer before reading
    // the flag, so one of the two cancels an attachment that arrives meanwhile.
    m_stop = true;
    const std::lock_guard lock(m_mutex);
    if (m_attachment) m_attachment->cancel();
}

void TWindowLoad::run(const TLoadRequest& request)
{
    TEvents events(*this);
    TLoadTotals totals;
    try {
        totals = runLoad(request, events);
    } catch (const std::exception& failure) {
        totals.failure = failure.what();
    }
    bool failed = totals.failure.has_value();
    for (const TTableLoad& table : totals.tables) failed = failed || table.outcome != TTableLoad::TOutcome::loaded;
    const QString summary = QString::fromStdString(loadSummary(request, totals, events.told));
    // Set before the signal, so that a slot of finished already sees running() return false.
    m_ended = true;
    // Fewer tables than sources also counts as failed: 2 loaded out of 3 requested gives true.
    emit finished(summary, failed || totals.tables.size() < request.sources.size());
}

}  // namespace dbf2ext
