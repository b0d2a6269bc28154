#include "copy/copier.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace dbf2ext {

namespace {

// Writes chunks to a file on a thread of its own, one at a time and in order, while the caller reads and
// recodes the next one: a recoding copy moves each byte twice (into the buffer and out of it) where cp
// moves it once inside the kernel, and the two moves then run side by side.
class TBackgroundWriter {
public:
    explicit TBackgroundWriter(TBinaryFile& file) : m_file(file), m_thread([this] { run(); }) {}
    TBackgroundWriter(const TBackgroundWriter&) = delete;
    TBackgroundWriter& operator=(const TBackgroundWriter&) = delete;
    ~TBackgroundWriter()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }

    // Waits until the chunk handed over last is written; rethrows its failure.
    void wait()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_pending; });
        if (m_failure) std::rethrow_exception(m_failure);
    }

    // Starts writing `chunk`, once wait has returned; the chunk stays untouched until the next wait returns.
    void start(std::span<const std::byte> chunk)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_chunk = chunk;
            m_pending = true;
        }
        m_changed.notify_all();
    }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return m_pending || m_stop; });
            if (!m_pending) return;
            lock.unlock();
            std::exception_ptr failure;
            try {
                m_file.write(m_chunk);
            } catch (...) {
                failure = std::current_exception();
            }
            lock.lock();
            m_failure = failure ? failure : m_failure;
            m_pending = false;
            m_changed.notify_all();
        }
    }

    TBinaryFile& m_file;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::span<const std::byte> m_chunk;
    bool m_pending = false;
    bool m_stop = false;
    std::exception_ptr m_failure;
    std::thread m_thread;
};

// One pass of the copy: how many bytes it asked for and got, and whether the kernel moved them.
struct TPass {
    std::size_t wanted;
    std::size_t count;
    bool direct;
};

// Moves the next bytes inside the kernel when `direct` still holds and more than a buffer's worth is
// left, so that the end always goes through the buffer; else reads them into `buffer`. `direct` turns
// false for good once the system refuses the kernel's copy between these files.
TPass nextPass(TBinaryFile& source, TBinaryFile& dataFile, std::span<std::byte> buffer, std::int64_t left, bool& direct)
{
    const std::int64_t directBytes =
        std::min<std::int64_t>(kDirectCopyChunk, left - static_cast<std::int64_t>(buffer.size()));
    if (direct && directBytes > 0) {
        const auto wanted = static_cast<std::size_t>(directBytes);
        if (const std::optional<std::size_t> copied = dataFile.copyFrom(source, wanted)) return {wanted, *copied, true};
        direct = false;
    }
    const auto wanted =
        static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(buffer.size()), left));
    return {wanted, source.read(buffer.first(wanted)), false};
}

}  // namespace

std::size_t copyBufferSize(std::uint16_t recordLength, std::int64_t dataSize)
{
    const std::size_t records = recordLength == 0 ? 1 : std::max<std::size_t>(1, kCopyChunkTarget / recordLength);
    const std::size_t chunk = records * std::max<std::size_t>(1, recordLength);
    return static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(chunk), dataSize));
}

void copyDataArea(TBinaryFile& source, TBinaryFile& dataFile, std::span<std::byte> buffer, const TFieldRecoder& recoder,
                  TBlockCounter& blocks)
{
    copyDataArea(source, TCopyTarget{dataFile}, buffer, recoder, blocks);
}

void copyDataArea(TBinaryFile& source, TCopyTarget target, std::span<std::byte> buffer, const TFieldRecoder& recoder,
                  TBlockCounter& blocks)
{
    TBinaryFile& dataFile = target.file;
    const std::int64_t dataSize = blocks.dataSize();
    if (dataSize <= 0) return;
    // A read of nothing delivers nothing: the source would seem to end here.
    if (buffer.empty()) throw EInOutError(kErrorReadBeyondEnd);

    bool direct = !recoder.changesAnything() && target.watcher == nullptr;
    // A recoding copy of more than one buffer reads into one buffer while the other is written.
    std::unique_ptr<std::byte[]> second;
    std::optional<TBackgroundWriter> writer;
    if (!direct && dataSize > static_cast<std::int64_t>(buffer.size())) {
        second = std::make_unique_for_overwrite<std::byte[]>(buffer.size());
        writer.emplace(dataFile);
    }
    std::span<std::byte> buffers[2] = {buffer, std::span(second.get(), second ? buffer.size() : 0)};
    std::size_t next = 0;
    // The end of the chunk being written, told to `blocks` once it is: a step still comes after its block is
    // written.
    std::optional<std::pair<std::int64_t, bool>> writing;
    const auto written = [&] {
        writer->wait();
        if (writing) blocks.reached(writing->first, writing->second);
        writing.reset();
    };
    std::int64_t position = 0;
    while (position < dataSize) {
        buffer = buffers[next];
        const TPass pass = nextPass(source, dataFile, buffer, dataSize - position, direct);
        // The source shrank since its size was taken; stopping here beats waiting for bytes that never come.
        if (pass.count == 0) throw EInOutError(kErrorReadBeyondEnd);
        const std::int64_t start = position;
        position += static_cast<std::int64_t>(pass.count);
        const bool shortRead = pass.count < pass.wanted;
        if (!pass.direct) {
            std::span<std::byte> chunk = buffer.first(pass.count);
            // Any other final byte belongs to the last record.
            if (blocks.endsLastBlock(position, shortRead) && chunk.back() == kEndOfFileMarker)
                chunk = chunk.first(chunk.size() - 1);
            recoder.recode(chunk, start);
            if (target.watcher) target.watcher->written(chunk);
            if (writer) {
                written();
                writer->start(chunk);
                writing.emplace(position, shortRead);
                next ^= 1;
                continue;
            }
            dataFile.write(chunk);
        }
        blocks.reached(position, shortRead);
    }
    if (writer) written();
}

}  // namespace dbf2ext
