#pragma once

#include <QProcessEnvironment>
#include <QString>

class QWidget;

namespace platform
{

/// Asks the window system to show no task-bar button and no pager entry for `window`. On X11
/// this sets _NET_WM_STATE_SKIP_TASKBAR and _NET_WM_STATE_SKIP_PAGER on the window, which
/// window managers read when it is mapped: call it before each showing. Elsewhere it does
/// nothing.
void KeepOffTaskBar(QWidget* window);

/// The window-system platform the program asks Qt for, given the environment it starts in;
/// empty to leave the choice to Qt. In a Wayland session without the user's own choice
/// (QT_QPA_PLATFORM), and with XWayland there (DISPLAY), that is "xcb": only X11 lets a
/// program place its windows, show a tray icon and keep off the task bar.
QString ChooseWindowPlatform(const QProcessEnvironment& environment);

/// Whether the window system lets the program place its windows where it asks and tells it
/// where they are. Native Wayland does neither.
bool CanPlaceWindows();

} // namespace platform
