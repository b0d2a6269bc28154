#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "load_run.h"

namespace dbf2ext {

// Runs a load (runLoad) on a thread of its own, so that the window keeps answering; what the load tells comes
// back to the object's thread as queued signals. Destroying it cancels a running load and waits for its end.
class TWindowLoad final : public QObject {
    Q_OBJECT

public:
    explicit TWindowLoad(QObject* parent = nullptr);
    ~TWindowLoad() override;

    // Starts the load of `request`; a load is running until finished is emitted.
    void start(TLoadRequest request);
    // Asks the load to stop: the statement in progress is cancelled and its table rolled back. Safe from the
    // object's thread at any time.
    void cancel();
    bool running() const { return m_thread.joinable() && !m_ended; }

signals:
    // The bar's range and position: the conversion's blocks, then the insert's rows, of the table `source`.
    void progressed(qint64 value, qint64 maximum);
    // A table's load begins.
    void tableStarted(QString source);
    // The load has ended; `summary` is the end's text, in Russian; `failed` says whether a table or the
    // database failed.
    void finished(QString summary, bool failed);

private:
    class TEvents;
    friend class TEvents;
    void run(const TLoadRequest& request);

    std::thread m_thread;
    std::atomic<bool> m_stop = false;
    std::atomic<bool> m_ended = false;
    std::mutex m_mutex;
    TAttachment* m_attachment = nullptr;
};

}  // namespace dbf2ext
