#include "support/desktopsession.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QTest::qWait(50);
    }
    return true;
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

bool TestProgram::terminate()
{
    if (m_process.state() == QProcess::NotRunning)
        return true;
    m_process.terminate();
    return m_process.waitForFinished(10000);
}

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

TestDesktop::~TestDesktop()
{
    m_compositor.reset();
    m_windowManager.reset();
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

std::unique_ptr<TestProgram> TestDesktop::startHelper(const QString& tool, const QStringList& arguments)
{
    return std::make_unique<TestProgram>(QStandardPaths::findExecutable(tool), arguments, m_environment);
}

bool TestDesktop::startWindowManager()
{
    m_windowManager = startHelper(QStringLiteral("openbox"), {});
    // A window manager that runs announces itself on the root window.
    const bool managing = WaitUntil([this] {
        return run(QStringLiteral("xprop"),
                   {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
            .contains(QStringLiteral("window id"));
    });
    if (!managing)
        m_error = QStringLiteral("openbox did not start: ") + m_windowManager->errors();
    return managing;
}

bool TestDesktop::startCompositor()
{
    const QString socket = QStringLiteral("wayland-scriva-test");
    m_compositor = startHelper(QStringLiteral("weston"),
                               {QStringLiteral("--backend=headless-backend.so"),
                                QStringLiteral("--socket=") + socket, QStringLiteral("--idle-time=0")});
    const QString path = m_environment.value(QStringLiteral("XDG_RUNTIME_DIR")) + QLatin1Char('/') + socket;
    if (!WaitUntil([&] { return QFile::exists(path) || !m_compositor->running(); }) ||
        !m_compositor->running()) {
        m_error = QStringLiteral("weston did not start: ") + m_compositor->errors();
        return false;
    }
    m_environment.insert(QStringLiteral("WAYLAND_DISPLAY"), socket);
    return true;
}

QString TestDesktop::run(const QString& tool, const QStringList& arguments) const
{
    QProcess process;
    process.setProcessEnvironment(m_environment);
    process.start(QStandardPaths::findExecutable(tool), arguments);
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished(5000);
        return {};
    }
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

QStringList TestDesktop::windowsNamed(const QString& title) const
{
    const QString pattern = QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$');
    return run(QStringLiteral("xdotool"),
               {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), pattern})
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}
