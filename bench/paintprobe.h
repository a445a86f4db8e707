#pragma once

#include <functional>

class QObject;

/// Watches a program's own painting from inside it, for the start-up benchmark. Writes two
/// lines on standard output, each a CLOCK_MONOTONIC time in nanoseconds, taken when control
/// is back in the event loop after the paint (so after the window's contents were flushed):
///   first-paint NS   the first paint of any widget
///   loaded NS        the first paint of a widget for which `isLoadedList` holds
/// and then quits the application, which ends as after any close.
void InstallPaintProbe(std::function<bool(QObject*)> isLoadedList);
