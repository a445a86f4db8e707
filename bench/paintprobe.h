#pragma once

#include <functional>

class QObject;

/// Watches a program's own painting from inside it, for the start-up benchmark. Writes two
/// lines on standard output, each the CLOCK_MONOTONIC time in nanoseconds at which a paint
/// event was delivered (a small window paints and flushes within a millisecond after it):
///   first-paint NS   the first paint of any widget
///   loaded NS        the first paint of a widget for which `isLoadedList` holds
/// and then runs `afterLoaded` from the event loop; by default that quits the application,
/// which ends as after any close.
void InstallPaintProbe(std::function<bool(QObject*)> isLoadedList, std::function<void()> afterLoaded = {});
