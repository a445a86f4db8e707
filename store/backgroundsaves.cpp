// The save worker: one thread that makes the autosave's file work, so that copying a large
// entry area and syncing it never holds up the window. Saves run one at a time, in the order
// they were asked for; every other writer waits for them first.
#include "store/storeaccess.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

namespace store
{

namespace
{

thread_local bool t_onSaveWorker = false;

class SaveWorker
{
public:
    SaveWorker() = default;
    SaveWorker(const SaveWorker&) = delete;
    SaveWorker& operator=(const SaveWorker&) = delete;

    /// Saves still queued when the program ends are made before it ends: they hold notes.
    ~SaveWorker()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    void Queue(std::function<void()> save)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_saves.push_back(std::move(save));
            if (!m_thread.joinable())
                m_thread = std::thread(&SaveWorker::run, this);
        }
        m_wake.notify_one();
    }

    void Wait()
    {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [this] { return m_saves.empty() && !m_busy; });
    }

private:
    void run()
    {
        t_onSaveWorker = true;
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stopping || !m_saves.empty(); });
            if (m_saves.empty())
                return;
            std::function<void()> save = std::move(m_saves.front());
            m_saves.pop_front();
            m_busy = true;
            lock.unlock();
            runOne(std::move(save));
            lock.lock();
            m_busy = false;
            if (m_saves.empty())
                m_idle.notify_all();
        }
    }

    static void runOne(std::function<void()> save)
    {
        // An exception must not end the program from a thread of its own; the user is told
        // that the save did not happen, as for any failed save.
        try {
            save();
        } catch (...) {
            PostWarningToWindowThread();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_saves;
    bool m_busy = false;
    bool m_stopping = false;
    std::thread m_thread;
};

struct PendingWarnings {
    std::mutex mutex;
    int count = 0;
};

PendingWarnings& pendingWarnings()
{
    static PendingWarnings pending;
    return pending;
}

SaveWorker& saveWorker()
{
    // Made first, so it goes last: the worker may still post a warning while it ends.
    pendingWarnings();
    static SaveWorker worker;
    return worker;
}

/// Shows, on the window's thread, the warnings of the saves that failed on the worker.
void showPendingWarnings()
{
    int count = 0;
    {
        PendingWarnings& pending = pendingWarnings();
        const std::lock_guard lock(pending.mutex);
        count = std::exchange(pending.count, 0);
    }
    while (count-- > 0)
        platform::ShowPlainMessage(fromBytes(kWarningText));
}

} // namespace

bool OnSaveWorker()
{
    return t_onSaveWorker;
}

void QueueBackgroundSave(std::function<void()> save)
{
    saveWorker().Queue(std::move(save));
}

void PostWarningToWindowThread()
{
    {
        PendingWarnings& pending = pendingWarnings();
        const std::lock_guard lock(pending.mutex);
        ++pending.count;
    }
    // The message box is a window: it is shown by the window's thread, from its event loop,
    // or at the latest when that thread next waits for the saves.
    if (QCoreApplication* application = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            application, [] { showPendingWarnings(); }, Qt::QueuedConnection);
}

} // namespace store

void WaitForBackgroundSaves()
{
    if (store::OnSaveWorker())
        return;
    store::saveWorker().Wait();
    store::showPendingWarnings();
}
