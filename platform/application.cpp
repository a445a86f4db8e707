#include "platform/application.h"

#include "platform/desktopwindow.h"
#include "platform/messagebox.h"

#include <QSessionManager>
#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <exception>
#include <sys/socket.h>
#include <unistd.h>

namespace platform
{
namespace
{

// One end is written by the signal handler, the other is watched by the message loop.
int g_signalPipe[2] = {-1, -1};

// Set by the handler itself, so that it counts even when the message loop has already
// ended (the program on its way out for a restart) and will never read the pipe.
std::atomic<bool> g_endSignalReceived{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

extern "C" void onTerminationSignal(int)
{
    // Only async-signal-safe work here. The socket does not block: when it is full, a quit
    // is already waiting to be picked up.
    const int savedErrno = errno;
    g_endSignalReceived.store(true);
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(g_signalPipe[0], &byte, 1);
    errno = savedErrno;
}

bool g_platformChosen = false;

// Runs before the application object is made, which is when Qt picks its platform.
int& chooseWindowPlatform(int& argc)
{
    const QString platform = ChooseWindowPlatform(QProcessEnvironment::systemEnvironment());
    if (!platform.isEmpty()) {
        qputenv("QT_QPA_PLATFORM", platform.toLatin1());
        g_platformChosen = true;
    }
    return argc;
}

} // namespace

Application::Application(int& argc, char** argv) : QApplication(chooseWindowPlatform(argc), argv)
{
    // The choice is for this program only; what it starts (the web browser) makes its own.
    if (g_platformChosen)
        qunsetenv("QT_QPA_PLATFORM");
    setApplicationName(QStringLiteral("Scriva"));
    setApplicationVersion(QStringLiteral(SCRIVA_VERSION));
    // Ties the windows to the installed desktop entry: its name and icon in the desktop's
    // window lists, and the end of its start-up notification.
    setDesktopFileName(QStringLiteral(SCRIVA_APP_ID));
    setQuitOnLastWindowClosed(false);
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ShowErrorMessage(QString::fromLocal8Bit(error.what()));
    }
    return false;
}

bool EndSignalReceived()
{
    return g_endSignalReceived.load();
}

void ForgetEndSignal()
{
    g_endSignalReceived.store(false);
}

void QuitOnTerminationRequests(std::function<void()> commitData)
{
    static bool installed = false;
    if (!installed) {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signalPipe) != 0)
            return;
        installed = true;
        auto* notifier = new QSocketNotifier(g_signalPipe[1], QSocketNotifier::Read, qApp);
        QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
            char bytes[64];
            while (::read(g_signalPipe[1], bytes, sizeof bytes) > 0) {
            }
            QCoreApplication::quit();
        });
        struct sigaction action {
        };
        action.sa_handler = onTerminationSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (int signal : {SIGTERM, SIGINT, SIGHUP})
            ::sigaction(signal, &action, nullptr);
    }
    // The session's end itself reaches the application as a quit request, which closes the
    // windows and ends the loop. A request to save comes before it, and also at a mere
    // checkpoint of the session, so it saves and the program goes on.
    if (commitData) {
        QObject::connect(
            qApp, &QGuiApplication::commitDataRequest, qApp,
            [commitData = std::move(commitData)](QSessionManager&) { commitData(); }, Qt::DirectConnection);
    }
}

} // namespace platform
