#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>

/// Waits up to `timeoutMs` for `condition`, delivering events meanwhile.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 20000);

/// The process ids of the running copies of `executable` whose XDG_RUNTIME_DIR is
/// `runtimeFolder`: the copies of one test's desktop, restarted ones included.
QList<qint64> ProgramCopies(const QString& executable, const QString& runtimeFolder);

/// A program a test started. Ending the object ends the program: asked first, then killed.
class TestProgram
{
public:
    TestProgram(const QString& path, const QStringList& arguments, const QProcessEnvironment& environment);
    ~TestProgram();
    TestProgram(const TestProgram&) = delete;
    TestProgram& operator=(const TestProgram&) = delete;

    bool running() const { return m_process.state() != QProcess::NotRunning; }
    qint64 pid() const { return m_process.processId(); }
    /// Asks the program to end (SIGTERM) and waits for it; true when it ended by itself.
    bool terminate();
    /// Everything it wrote to standard error so far.
    QString errors();

private:
    QProcess m_process;
};

/// A desktop session of its own for tests of the real program: an Xvfb display, and on
/// request a window manager on it, a tray host and a headless Wayland compositor, each with a
/// private runtime folder. Programs the session starts run without a session bus. Copies of the
/// program that are still running when the session ends (a restart starts new ones) are ended.
class TestDesktop
{
public:
    TestDesktop();
    ~TestDesktop();

    /// Tools that the session needs and this machine lacks, by name.
    static QStringList missingTools(const QStringList& tools);
    /// Why a test that needs `tools` cannot run here; empty when they are all there.
    static QString lackingTools(const QStringList& tools);

    /// Starts Xvfb; false (with error()) when it did not come up.
    bool startDisplay();
    /// Starts a window manager ("openbox" or "xfwm4") on the display and waits until it manages
    /// windows. xfwm4 reads its settings over D-Bus: it gets a session bus of its own.
    bool startWindowManager(const QString& name = QStringLiteral("openbox"));
    /// Starts the trayer tray host (XEmbed) and waits until it has taken the tray selection.
    bool startTrayHost();
    /// Ends the tray host and waits until the tray selection is free again.
    bool stopTrayHost();
    /// Starts weston with its headless back end; WAYLAND_DISPLAY then names its socket.
    bool startCompositor();
    QString error() const { return m_error; }

    /// The environment for programs on this desktop: DISPLAY and the private folders set, no
    /// platform chosen (QT_QPA_PLATFORM unset), no Wayland unless the compositor runs.
    QProcessEnvironment environment() const { return m_environment; }
    /// Runs an X tool on the display and returns what it printed.
    QString run(const QString& tool, const QStringList& arguments) const;

    /// The ids of the visible top-level windows whose title is exactly `title`.
    QStringList windowsNamed(const QString& title) const;
    /// Presses keys as the user would, one after the other (xdotool key syntax).
    bool key(const QStringList& keys) const;
    /// The window that the window manager reports as active (_NET_ACTIVE_WINDOW); empty when none.
    QString activeWindow() const;
    /// The values of a window's property as xprop lists them (atoms, numbers, window ids in
    /// decimal, as xdotool names windows); empty when it is not set.
    QStringList property(const QString& window, const QString& name) const;
    /// The process ids of the real program's copies running on this desktop.
    QList<qint64> programCopies(const QString& executable) const;

private:
    std::unique_ptr<TestProgram> startHelper(const QString& tool, const QStringList& arguments,
                                             const QProcessEnvironment& environment);
    bool traySelectionOwned() const;

    QTemporaryDir m_scratch;
    QProcessEnvironment m_environment;
    QString m_error;
    QProcess m_xvfb;
    std::unique_ptr<TestProgram> m_windowManagerBus;
    std::unique_ptr<TestProgram> m_windowManager;
    std::unique_ptr<TestProgram> m_trayHost;
    std::unique_ptr<TestProgram> m_compositor;
};

/// Skips the test function that uses it when this machine lacks one of the tools (a list).
#define SKIP_WITHOUT_TOOLS(...)                                                                              \
    do {                                                                                                     \
        const QString lacking = TestDesktop::lackingTools(__VA_ARGS__);                                      \
        if (!lacking.isEmpty())                                                                              \
            QSKIP(qPrintable(lacking));                                                                      \
    } while (false)
