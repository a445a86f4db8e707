#pragma once

#include <QProcessEnvironment>
#include <QString>

class QWidget;
class QWindow;

namespace platform
{

/// Asks the window system to show, or to leave out, the task-bar button and the pager entry of
/// `window`. On X11 these are _NET_WM_STATE_SKIP_TASKBAR and _NET_WM_STATE_SKIP_PAGER: a hidden
/// window carries them itself, and window managers read them when it is mapped (call it before
/// each showing); for a shown window the window manager is asked to change them. Elsewhere it
/// does nothing.
void SetTaskBarEntry(QWidget* window, bool shown);

/// Makes the top-level `dialog` belong to `owner` before it is shown: window managers keep it
/// with its owner, and it has no task-bar button or pager entry of its own.
void KeepWithOwner(QWidget* dialog, QWidget* owner);

/// Whether `window` has the keyboard focus both as the program knows it and as the window
/// system has it at this moment. The program learns of a focus change only some time after it
/// happened (on X11 Qt even holds back the news that the focus left by a tenth of a second),
/// so the two differ while a change is on its way.
bool HoldsKeyboardFocus(const QWindow* window);

/// The window-system platform the program asks Qt for, given the environment it starts in;
/// empty to leave the choice to Qt. In a Wayland session without the user's own choice
/// (QT_QPA_PLATFORM), and with XWayland there (DISPLAY), that is "xcb": only X11 lets a
/// program place its windows, show a tray icon and keep off the task bar.
QString ChooseWindowPlatform(const QProcessEnvironment& environment);

/// Whether the window system lets the program place its windows where it asks and tells it
/// where they are. Native Wayland does neither.
bool CanPlaceWindows();

} // namespace platform
