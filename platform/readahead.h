#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <sys/types.h>
#include <thread>

namespace platform
{

/// A file read from its start to its end in chunks, each chunk read (and looked over) on a
/// thread of its own while the caller still works on the one before: a copy of a large file
/// then reads and writes at the same time instead of in turn.
class ReadAhead
{
public:
    /// Fills a buffer as read(2) does: the bytes read, 0 at the end of the file, -1 on an error.
    using ReadFunction = std::function<ssize_t(char* buffer, std::size_t size)>;
    /// A question asked of each chunk as soon as it is read, while its bytes are still in the
    /// cache of the processor that read them. It runs on the reader's thread and must not throw.
    using CheckFunction = std::function<bool(std::string_view chunk)>;

    struct Chunk {
        std::string_view bytes;
        /// What the check said of these bytes.
        bool passed = false;
    };

    /// With `ahead` false, or when no thread can be had, each chunk is read (and checked) when
    /// it is asked for, on the caller's thread.
    ReadAhead(ReadFunction read, CheckFunction check, std::size_t chunkSize, bool ahead);
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    /// The next chunk, valid until the next call: empty at the end of the file, nullopt once
    /// a read has failed. After either, every further call gives the same.
    std::optional<Chunk> Next();

private:
    static constexpr ssize_t kEmpty = -2;
    struct Slot {
        std::unique_ptr<char[]> data;
        ssize_t filled = kEmpty;
        bool passed = false;
    };

    void readInTurn();
    void fill(Slot& slot, ssize_t& got, bool& passed);
    std::optional<Chunk> taken(const Slot& slot, ssize_t got, bool passed);

    ReadFunction m_read;
    CheckFunction m_check;
    std::size_t m_chunkSize;
    Slot m_slots[2];
    int m_current = -1;
    bool m_ended = false;
    bool m_failed = false;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stopping = false;
    std::thread m_reader;
};

} // namespace platform
