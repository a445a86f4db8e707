#pragma once

#include <QApplication>
#include <functional>

namespace platform
{

/// The application object. An exception that escapes an event handler is shown in the
/// standard error box (its text, caption "Scriva") and the program goes on. In a Wayland
/// session it runs on XWayland unless the user chose a platform (see ChooseWindowPlatform).
class Application : public QApplication
{
    Q_OBJECT
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

/// SIGTERM, SIGINT and SIGHUP, and the end of the desktop session, quit the message loop,
/// so that the program ends as after a close, with its exit save. `commitData`, when given,
/// runs whenever the session manager asks the program to save its data; the program goes on.
void QuitOnTerminationRequests(std::function<void()> commitData = {});

/// Whether SIGTERM, SIGINT or SIGHUP has come since QuitOnTerminationRequests() (or the last
/// ForgetEndSignal()): the program is to end, whatever else it meant to do afterwards.
bool EndSignalReceived();
/// Starts counting afresh; for a test that ends the program more than once in one process.
void ForgetEndSignal();

} // namespace platform
