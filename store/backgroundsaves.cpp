// The save worker, and the warnings of the saves that failed on it.
#include "store/runstate.h"
#include "store/storeaccess.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <exception>
#include <utility>

namespace store
{

namespace
{

thread_local bool t_onSaveWorker = false;

void runOne(std::function<void()> save)
{
    // An exception must not end the program from a thread of its own; the user is told
    // that the save did not happen, as for any failed save.
    try {
        save();
    } catch (...) {
        PostWarningToWindowThread();
    }
}

/// Shows, on the window's thread, the warnings of the saves that failed on the worker.
void showPendingWarnings()
{
    int count = 0;
    {
        RunState& run = Run();
        const std::lock_guard lock(run.warningsMutex);
        count = std::exchange(run.pendingWarnings, 0);
    }
    while (count-- > 0)
        platform::ShowPlainMessage(fromBytes(kWarningText));
}

} // namespace

SaveWorker::~SaveWorker()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void SaveWorker::Queue(std::function<void()> save)
{
    {
        const std::lock_guard lock(m_mutex);
        m_saves.push_back(std::move(save));
        if (!m_thread.joinable())
            m_thread = std::thread(&SaveWorker::run, this);
    }
    m_wake.notify_one();
}

void SaveWorker::Wait()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_saves.empty() && !m_busy; });
}

bool SaveWorker::NothingQueued()
{
    const std::lock_guard lock(m_mutex);
    return m_saves.empty();
}

bool SaveWorker::OnWorker()
{
    return t_onSaveWorker;
}

void SaveWorker::run()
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

bool OnSaveWorker()
{
    return SaveWorker::OnWorker();
}

void QueueBackgroundSave(std::function<void()> save)
{
    Run().saveWorker.Queue(std::move(save));
}

void PostWarningToWindowThread()
{
    {
        RunState& run = Run();
        const std::lock_guard lock(run.warningsMutex);
        ++run.pendingWarnings;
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
    store::Run().saveWorker.Wait();
    store::showPendingWarnings();
}
