/*
 * Builds a private X11 desktop from child processes and questions it through command-line X tools.
 * The constructor prepares one environment map and startDisplay() adds DISPLAY to it, so that has
 * to run before the window manager, the tray host and the X queries; a process sees only what the
 * map held when it started. The start functions launch a program, poll for an outward sign that it
 * is up, and leave the reason for a failure in m_error.
 */
#include "support/desktopsession.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>
#include <csignal>

// The condition is tested before the clock, so one that already holds succeeds even with a timeout
// of 0. A condition that blocks, as one calling run() does, can overrun the timeout.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        // qWait runs the event loop, through which QProcess learns that a child has ended; with a
        // plain sleep the running() tests in the conditions would stay true.
        QTest::qWait(50);
    }
    return true;
}

QList<qint64> ProgramCopies(const QString& executable, const QString& runtimeFolder)
{
    QList<qint64> found;
    // The exe link in /proc holds the resolved path, so a path through a symbolic link would match
    // no process.
    const QString program = QFileInfo(executable).canonicalFilePath();
    const QByteArray marker = "XDG_RUNTIME_DIR=" + QFile::encodeName(runtimeFolder);
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        const QString proc = QStringLiteral("/proc/") + entry;
        // A copy that has ended but is not reaped yet has no executable any more.
        if (QFile::symLinkTarget(proc + QStringLiteral("/exe")) != program)
            continue;
        // The entries are split at their NUL bytes and compared whole, so that a folder /tmp/a
        // does not match /tmp/ab. A restarted copy inherits the environment, so it is found
        // whatever its parent is.
        QFile environ(proc + QStringLiteral("/environ"));
        if (environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(marker))
            found.append(pid);
    }
    return found;
}

TestProgram::TestProgram(const QString& path, const QStringList& arguments,
                         const QProcessEnvironment& environment)
{
    m_process.setProcessEnvironment(environment);
    m_process.setProgram(path);
    m_process.setArguments(arguments);
    m_process.start();
    m_process.waitForStarted(10000);
}

TestProgram::~TestProgram()
{
    if (!terminate()) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

// Also true for a program that never started or ended earlier; false means it outlived SIGTERM by
// 10 seconds, and the destructor then kills it.
bool TestProgram::terminate()
{
    if (m_process.state() == QProcess::NotRunning)
        return true;
    m_process.terminate();
    return m_process.waitForFinished(10000);
}

// Reading takes the text out of the process's buffer, so a second call returns only what was
// written since.
QString TestProgram::errors()
{
    return QString::fromLocal8Bit(m_process.readAllStandardError());
}

TestDesktop::TestDesktop()
{
    m_environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "QT_QPA_PLATFORMTHEME",
                             "XDG_CURRENT_DESKTOP", "XAUTHORITY", "DISPLAY"})
        m_environment.remove(QString::fromLatin1(name));
    const QString runtime = m_scratch.filePath(QStringLiteral("runtime"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    // No session bus: nothing starts one, and the tray icon goes to X11.
    m_environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                         QStringLiteral("unix:path=") + m_scratch.filePath(QStringLiteral("no-bus")));
    m_environment.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
}

// First the copies of the program end, while their display still answers, then the helpers, and
// the X server last, as its end cuts off its clients. The window manager goes before the bus it
// may be using.
TestDesktop::~TestDesktop()
{
    const QString scriva = qEnvironmentVariable("SCRIVA_EXECUTABLE");
    if (!scriva.isEmpty()) {
        for (qint64 pid : programCopies(scriva))
            ::kill(pid_t(pid), SIGTERM);
        if (!WaitUntil([&] { return programCopies(scriva).isEmpty(); }, 10000)) {
            for (qint64 pid : programCopies(scriva))
                ::kill(pid_t(pid), SIGKILL);
        }
    }
    m_compositor.reset();
    m_trayHost.reset();
    m_windowManager.reset();
    m_windowManagerBus.reset();
    if (m_xvfb.state() != QProcess::NotRunning) {
        m_xvfb.terminate();
        if (!m_xvfb.waitForFinished(5000)) {
            m_xvfb.kill();
            m_xvfb.waitForFinished(5000);
        }
    }
}

QStringList TestDesktop::missingTools(const QStringList& tools)
{
    QStringList missing;
    for (const QString& tool : tools) {
        if (QStandardPaths::findExecutable(tool).isEmpty())
            missing.append(tool);
    }
    return missing;
}

QString TestDesktop::lackingTools(const QStringList& tools)
{
    const QStringList missing = missingTools(tools);
    return missing.isEmpty()
               ? QString()
               : QStringLiteral("needs %1 (see tools/setup.sh)").arg(missing.join(QStringLiteral(", ")));
}

bool TestDesktop::startDisplay()
{
    // -displayfd picks a free display number and writes it to our pipe. -noreset: otherwise the
    // server starts over whenever its last client leaves, and turns away one that comes then.
    m_xvfb.start(QStandardPaths::findExecutable(QStringLiteral("Xvfb")),
                 {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                  QStringLiteral("0"), QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                  QStringLiteral("tcp"), QStringLiteral("-noreset")});
    QByteArray number;
    QElapsedTimer clock;
    clock.start();
    // The number can arrive in pieces, so only the newline shows that it is complete: "9" may be
    // the start of "99". The loop also ends when the server exits or 20 seconds have passed.
    while (!number.endsWith('\n') && clock.elapsed() < 20000 && m_xvfb.state() != QProcess::NotRunning) {
        m_xvfb.waitForReadyRead(500);
        number += m_xvfb.readAllStandardOutput();
    }
    if (!number.endsWith('\n')) {
        m_error =
            QStringLiteral("Xvfb did not start: ") + QString::fromLocal8Bit(m_xvfb.readAllStandardError());
        return false;
    }
    m_environment.insert(QStringLiteral("DISPLAY"),
                         QStringLiteral(":") + QString::fromLatin1(number.trimmed()));
    if (!WaitUntil(
            [this] { return !run(QStringLiteral("xwininfo"), {QStringLiteral("-root")}).isEmpty(); })) {
        m_error = QStringLiteral("the X server does not answer");
        return false;
    }
    return true;
}

std::unique_ptr<TestProgram> TestDesktop::startHelper(const QString& tool, const QStringList& arguments,
                                                      const QProcessEnvironment& environment)
{
    return std::make_unique<TestProgram>(QStandardPaths::findExecutable(tool), arguments, environment);
}

bool TestDesktop::startWindowManager(const QString& name)
{
    // A copy, so that the bus address and the home folder set below stay with the window manager,
    // and programs started later still get no session bus.
    QProcessEnvironment environment = m_environment;
    if (name == QLatin1String("xfwm4")) {
        // Its settings daemon, which the bus starts on demand, keeps what it writes in the
        // session's own folders.
        const QString home = m_scratch.filePath(QStringLiteral("wm-home"));
        QDir().mkpath(home);
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
        const QString socket = m_scratch.filePath(QStringLiteral("wm-bus"));
        m_windowManagerBus = startHelper(QStringLiteral("dbus-daemon"),
                                         {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                          QStringLiteral("--address=unix:path=") + socket},
                                         environment);
        // The wait also ends when the daemon exits, to fail at once rather than after 20 seconds;
        // the second running() test tells the two cases apart.
        if (!WaitUntil([&] { return QFile::exists(socket) || !m_windowManagerBus->running(); }) ||
            !m_windowManagerBus->running()) {
            m_error = QStringLiteral("dbus-daemon did not start: ") + m_windowManagerBus->errors();
            return false;
        }
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + socket);
        m_windowManager = startHelper(name, {QStringLiteral("--compositor=off")}, environment);
    } else {
        m_windowManager = startHelper(name, {}, environment);
    }
    // A window manager that runs announces itself on the root window.
    const bool managing = WaitUntil([this] {
        // With the property set, xprop prints "window id # 0x..."; without it, the message lacks
        // these words.
        return run(QStringLiteral("xprop"),
                   {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
            .contains(QStringLiteral("window id"));
    });
    if (!managing)
        m_error = name + QStringLiteral(" did not start: ") + m_windowManager->errors();
    return managing;
}

bool TestDesktop::traySelectionOwned() const
{
    // The host holds the tray selection for as long as its panel window is there.
    return run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")})
        .contains(QLatin1String("\"trayer\""));
}

bool TestDesktop::startTrayHost()
{
    m_trayHost =
        startHelper(QStringLiteral("trayer"),
                    {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                     QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                     QStringLiteral("--height"), QStringLiteral("24"), QStringLiteral("--SetDockType"),
                     QStringLiteral("false"), QStringLiteral("--transparent"), QStringLiteral("false")},
                    m_environment);
    if (!WaitUntil([this] { return traySelectionOwned() || !m_trayHost->running(); }) ||
        !m_trayHost->running()) {
        m_error = QStringLiteral("trayer did not start: ") + m_trayHost->errors();
        return false;
    }
    return true;
}

bool TestDesktop::stopTrayHost()
{
    // Destroying the object waits for the process to end, but the X server may drop its window a
    // moment later, hence the poll.
    m_trayHost.reset();
    return WaitUntil([this] { return !traySelectionOwned(); });
}

bool TestDesktop::startCompositor()
{
    const QString socket = QStringLiteral("wayland-scriva-test");
    m_compositor = startHelper(QStringLiteral("weston"),
                               {QStringLiteral("--backend=headless-backend.so"),
                                QStringLiteral("--socket=") + socket, QStringLiteral("--idle-time=0")},
                               m_environment);
    const QString path = m_environment.value(QStringLiteral("XDG_RUNTIME_DIR")) + QLatin1Char('/') + socket;
    if (!WaitUntil([&] { return QFile::exists(path) || !m_compositor->running(); }) ||
        !m_compositor->running()) {
        m_error = QStringLiteral("weston did not start: ") + m_compositor->errors();
        return false;
    }
    // Set only now, so that a failed start leaves the environment without Wayland; programs
    // started before this do not see the compositor.
    m_environment.insert(QStringLiteral("WAYLAND_DISPLAY"), socket);
    return true;
}

QString TestDesktop::run(const QString& tool, const QStringList& arguments) const
{
    QProcess process;
    process.setProcessEnvironment(m_environment);
    process.start(QStandardPaths::findExecutable(tool), arguments);
    // A missing tool, one that hangs and one that prints nothing all give an empty string, and the
    // exit code is not looked at. The polls in the start functions rely on this to take a failed
    // query as "not yet".
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished(5000);
        return {};
    }
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

QStringList TestDesktop::windowsNamed(const QString& title) const
{
    // xdotool takes a regular expression and matches it against any part of a title. Escaped and
    // anchored, "a.b" becomes "^a\.b$" and finds neither "axb" nor "a.b 2".
    const QString pattern = QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$');
    return run(QStringLiteral("xdotool"),
               {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), pattern})
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Without a window argument xdotool sends the keys to whichever window has the focus. True says
// that xdotool succeeded, not that the window has handled the keys.
bool TestDesktop::key(const QStringList& keys) const
{
    QProcess process;
    process.setProcessEnvironment(m_environment);
    process.start(QStandardPaths::findExecutable(QStringLiteral("xdotool")),
                  QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("80")} + keys);
    return process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

QStringList TestDesktop::property(const QString& window, const QString& name) const
{
    const QString line = run(QStringLiteral("xprop"), {QStringLiteral("-id"), window, name});
    // xprop prints atoms and numbers as "NAME(TYPE) = a, b" and window ids as "NAME(WINDOW):
    // window id # 0x1200007". A property that is not set has neither sign and gives an empty list.
    // The split is at each comma, also at one inside a string.
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    const qsizetype hash = line.indexOf(QLatin1Char('#'));
    const qsizetype start = equals >= 0 ? equals : hash;
    if (start < 0)
        return {};
    QStringList values = line.mid(start + 1).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (QString& value : values) {
        value = value.trimmed();
        bool hex = false;
        // 0x1200007 becomes 18874375. Without the prefix hex stays false, so atoms and decimal
        // numbers remain as printed.
        const qulonglong number = value.startsWith(QLatin1String("0x")) ? value.toULongLong(&hex, 16) : 0;
        if (hex)
            value = QString::number(number);
    }
    return values;
}

QString TestDesktop::activeWindow() const
{
    const QString line =
        run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_ACTIVE_WINDOW")});
    const qsizetype hash = line.indexOf(QLatin1Char('#'));
    bool ok = false;
    // The value may be a list, so the part before the first comma counts; an id of 0x0 means that
    // no window is active. Without a "#" ok stays false and the result is empty.
    const qulonglong id =
        hash < 0 ? 0 : line.mid(hash + 1).section(QLatin1Char(','), 0, 0).trimmed().toULongLong(&ok, 16);
    return ok && id != 0 ? QString::number(id) : QString();
}

QList<qint64> TestDesktop::programCopies(const QString& executable) const
{
    return ProgramCopies(executable, m_environment.value(QStringLiteral("XDG_RUNTIME_DIR")));
}
