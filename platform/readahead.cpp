#include "platform/readahead.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace platform
{

ReadAhead::ReadAhead(ReadFunction read, CheckFunction check, std::size_t chunkSize, bool ahead)
    : m_read(std::move(read)), m_check(std::move(check)), m_chunkSize(std::max<std::size_t>(chunkSize, 1))
{
    // Left uninitialised: only what a read fills takes memory.
    m_slots[0].data.reset(new char[m_chunkSize]);
    if (!ahead)
        return;
    m_slots[1].data.reset(new char[m_chunkSize]);
    try {
        m_reader = std::thread([this] { readInTurn(); });
    } catch (const std::system_error&) {
        // No thread to be had: the chunks are read as they are asked for.
        m_slots[1].data.reset();
    }
}

ReadAhead::~ReadAhead()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    if (m_reader.joinable())
        m_reader.join();
}

/// The reader's thread: fills the two slots by turns, each as soon as the caller has given it
/// back, and stops after the end of the file, a failed read, or when the caller goes.
void ReadAhead::readInTurn()
{
    for (int next = 0;; next ^= 1) {
        Slot& slot = m_slots[next];
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [&] { return m_stopping || slot.filled == kEmpty; });
            if (m_stopping)
                return;
        }
        ssize_t got = 0;
        bool passed = false;
        fill(slot, got, passed);
        {
            const std::lock_guard lock(m_mutex);
            slot.filled = got;
            slot.passed = passed;
        }
        m_changed.notify_all();
        if (got <= 0)
            return;
    }
}

/// Reads into the slot's buffer and asks the check of what came; the slot's own fields are
/// left to the caller, who sets them under the lock.
void ReadAhead::fill(Slot& slot, ssize_t& got, bool& passed)
{
    got = m_read(slot.data.get(), m_chunkSize);
    passed = got > 0 && m_check && m_check(std::string_view(slot.data.get(), static_cast<std::size_t>(got)));
}

std::optional<ReadAhead::Chunk> ReadAhead::taken(const Slot& slot, ssize_t got, bool passed)
{
    if (got <= 0) {
        m_ended = true;
        m_failed = got < 0;
        return m_failed ? std::nullopt : std::optional<Chunk>(Chunk());
    }
    return Chunk{std::string_view(slot.data.get(), static_cast<std::size_t>(got)), passed};
}

std::optional<ReadAhead::Chunk> ReadAhead::Next()
{
    if (m_ended)
        return m_failed ? std::nullopt : std::optional<Chunk>(Chunk());
    if (!m_reader.joinable()) {
        ssize_t got = 0;
        bool passed = false;
        fill(m_slots[0], got, passed);
        return taken(m_slots[0], got, passed);
    }

    ssize_t got = kEmpty;
    bool passed = false;
    {
        std::unique_lock lock(m_mutex);
        // The chunk handed out last is done with: its slot goes back to the reader.
        if (m_current >= 0)
            m_slots[m_current].filled = kEmpty;
        m_current = m_current < 0 ? 0 : m_current ^ 1;
        m_changed.notify_all();
        Slot& slot = m_slots[m_current];
        m_changed.wait(lock, [&] { return slot.filled != kEmpty; });
        got = slot.filled;
        passed = slot.passed;
    }
    return taken(m_slots[m_current], got, passed);
}

} // namespace platform
