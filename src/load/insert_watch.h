#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "attachment.h"

namespace dbf2ext {

// Reports, while a long statement runs on `watched`, how many rows that attachment has inserted since the watch
// began: a thread of its own asks Firebird's monitoring tables through an attachment of its own, every
// `interval`, and calls `report` with the count. A watch that cannot attach or ask reports nothing: the load goes
// on without progress. Stops and joins its thread when destroyed.
class TInsertWatch {
public:
    TInsertWatch(TAttachment& watched, std::function<void(std::int64_t)> report,
                 std::chrono::milliseconds interval = std::chrono::milliseconds(250));
    TInsertWatch(const TInsertWatch&) = delete;
    TInsertWatch& operator=(const TInsertWatch&) = delete;
    ~TInsertWatch();

private:
    void watch(TAttachment observer, std::int64_t attachmentId);

    std::function<void(std::int64_t)> m_report;
    std::chrono::milliseconds m_interval;
    std::mutex m_mutex;
    std::condition_variable m_stop;
    bool m_stopping = false;
    std::thread m_thread;
};

}  // namespace dbf2ext
