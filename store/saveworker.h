#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace store
{

/// One thread that makes the autosave's file work, so that copying a large entry area and
/// syncing it never holds up the window. Saves run one at a time, in the order they were
/// asked for; the thread is started by the first one.
class SaveWorker
{
public:
    SaveWorker() = default;
    SaveWorker(const SaveWorker&) = delete;
    SaveWorker& operator=(const SaveWorker&) = delete;
    /// Saves still queued when the program ends are made before it ends: they hold notes.
    ~SaveWorker();

    void Queue(std::function<void()> save);
    /// Returns once every queued save has been made.
    void Wait();
    /// Whether no save waits behind the one being made, if any.
    bool NothingQueued();

    /// Whether the calling thread is the save worker.
    static bool OnWorker();

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_saves;
    bool m_busy = false;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace store
