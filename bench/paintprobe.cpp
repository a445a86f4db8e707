#include "paintprobe.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QWidget>
#include <cstdio>
#include <ctime>

namespace
{

long long monotonicNanoseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

class PaintProbe : public QObject
{
public:
    PaintProbe(std::function<bool(QObject*)> isLoadedList, std::function<void()> afterLoaded)
        : QObject(QCoreApplication::instance()), m_isLoadedList(std::move(isLoadedList)),
          m_afterLoaded(afterLoaded ? std::move(afterLoaded) : [] { QCoreApplication::quit(); })
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        // Whatever widget paints first, its window is on the screen with it.
        if (!m_firstPaintSeen && watched->isWidgetType()) {
            m_firstPaintSeen = true;
            report("first-paint", {});
        }
        if (!m_loadedSeen && m_isLoadedList(watched)) {
            m_loadedSeen = true;
            report("loaded", m_afterLoaded);
        }
        return false;
    }

private:
    void report(const char* what, std::function<void()> then)
    {
        // Taken as the paint begins: a load that runs right after it in the same turn of the
        // event loop must not count as part of it.
        const long long paintedAt = monotonicNanoseconds();
        QMetaObject::invokeMethod(
            this,
            [what, then = std::move(then), paintedAt] {
                std::printf("%s %lld\n", what, paintedAt);
                std::fflush(stdout);
                if (then)
                    then();
            },
            Qt::QueuedConnection);
    }

    std::function<bool(QObject*)> m_isLoadedList;
    std::function<void()> m_afterLoaded;
    bool m_firstPaintSeen = false;
    bool m_loadedSeen = false;
};

} // namespace

void InstallPaintProbe(std::function<bool(QObject*)> isLoadedList, std::function<void()> afterLoaded)
{
    QCoreApplication::instance()->installEventFilter(
        new PaintProbe(std::move(isLoadedList), std::move(afterLoaded)));
}
