/*
 * Counts the rows another attachment inserts by polling from a background thread. The constructor
 * learns the watched attachment's number and starts the thread, which takes a baseline and reports
 * the difference after each interval. The destructor raises a flag under the mutex, wakes the
 * thread and joins it, so `report` runs on that thread and never after destruction.
 */
#include "insert_watch.h"

#include <optional>
#include <string>
#include <utility>

#include "database_error.h"

namespace dbf2ext {

namespace {

std::optional<std::int64_t> insertsOf(TAttachment& observer, std::int64_t attachmentId)
{
    // Each transaction sees a new snapshot of the monitoring tables.
    TTransaction look(observer);
    return observer.queryInteger(look,
                                 "select r.mon$record_inserts from mon$attachments a join mon$record_stats r on "
                                 "r.mon$stat_id = a.mon$stat_id where a.mon$attachment_id = "
                                     + std::to_string(attachmentId));
}

}  // namespace

TInsertWatch::TInsertWatch(TAttachment& watched, std::function<void(std::int64_t)> report,
                           std::chrono::milliseconds interval)
    : m_report(std::move(report)), m_interval(interval)
{
    try {
        TTransaction look(watched);
        const std::int64_t id = watched.queryInteger(look, "select current_connection from rdb$database").value_or(0);
        look.commit();
        // The second attachment is made on the caller's thread, so a failure is caught here and
        // leaves m_thread not joinable.
        m_thread = std::thread(&TInsertWatch::watch, this, watched.another(), id);
    } catch (const EDatabaseError&) {
        // No progress then; the load itself does not depend on it.
    }
}

TInsertWatch::~TInsertWatch()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_stop.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

void TInsertWatch::watch(TAttachment observer, std::int64_t attachmentId)
{
    try {
        const std::int64_t before = insertsOf(observer, attachmentId).value_or(0);
        std::unique_lock lock(m_mutex);
        // False means the interval ran out, true that a stop was asked for, which ends the loop
        // without a last report.
        while (!m_stop.wait_for(lock, m_interval, [this] { return m_stopping; })) {
            // The query and the callback run unlocked, so the destructor can set its flag
            // meanwhile.
            lock.unlock();
            // With no row found the count falls back to the baseline and 0 is reported; from 1000
            // to 1500 reports 500.
            const std::int64_t now = insertsOf(observer, attachmentId).value_or(before);
            m_report(now - before);
            lock.lock();
        }
    } catch (const EDatabaseError&) {
        // The progress stops where it is.
    }
}

}  // namespace dbf2ext
