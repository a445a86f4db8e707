// The tray icon on a real X11 desktop: a private Xvfb server with the trayer tray host, the
// real program, and xdotool as the user's mouse and keyboard.
#include "support/desktopsession.h"
#include "support/testenv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <memory>

namespace
{

const std::string kQuickNoteWithTrailingEmptyLines =
    "MiniGesetzt=0\nMiniTop=0\nMiniLeft=0\nMaxiTop=0\nMaxiLeft=0\n[Kurznotiz]\n"
    "a quick note\n\n\n{----------}\n\n[entry]\nline\n";
// What any save makes of it: the trailing empty lines of the quick note are dropped.
const std::string kSavedQuickNoteAndEntries = "\n[Kurznotiz]\na quick note\n{----------}\n\n[entry]\nline\n";

/// A window as xwininfo lists it.
struct XWindow {
    QString id;
    QString name;
    QString instance; // first part of WM_CLASS
    QString wmClass;  // all of it
    bool topLevel = false;
    QRect geometry; // absolute
};

/// Stops a process that a test started, whatever state it is in.
void stop(std::unique_ptr<QProcess>& process)
{
    if (!process)
        return;
    if (process->state() != QProcess::NotRunning) {
        process->terminate();
        if (!process->waitForFinished(5000)) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
    process.reset();
}

} // namespace

class TestTrayDesktop : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QStringList missing;
        for (const char* tool : {"Xvfb", "trayer", "xdotool", "xwininfo"}) {
            const QString path = QStandardPaths::findExecutable(QString::fromLatin1(tool));
            if (path.isEmpty())
                missing.append(QString::fromLatin1(tool));
            m_tools[QString::fromLatin1(tool)] = path;
        }
        if (!missing.isEmpty()) {
            const QString message = QStringLiteral("the desktop test needs %1 (Debian packages xvfb, trayer, "
                                                   "xdotool, x11-utils; see tools/setup.sh)")
                                        .arg(missing.join(QStringLiteral(", ")));
            QSKIP(qPrintable(message));
        }
        QVERIFY2(QFileInfo(qEnvironmentVariable("SCRIVA_EXECUTABLE")).isExecutable(),
                 "SCRIVA_EXECUTABLE names no program");

        // A display of our own: Xvfb picks a free number and writes it to the descriptor given.
        // -noreset: otherwise the server starts over whenever its last client leaves (each
        // xwininfo poll), and a program connecting in that moment is turned away.
        m_xvfb = std::make_unique<QProcess>();
        m_xvfb->setProgram(m_tools.value(QStringLiteral("Xvfb")));
        m_xvfb->setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                              QStringLiteral("0"), QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                              QStringLiteral("tcp"), QStringLiteral("-noreset")});
        m_xvfb->start();
        QVERIFY2(m_xvfb->waitForStarted(10000), qPrintable(m_xvfb->errorString()));
        QByteArray number;
        QElapsedTimer clock;
        clock.start();
        while (!number.endsWith('\n') && clock.elapsed() < 20000 && m_xvfb->state() == QProcess::Running) {
            m_xvfb->waitForReadyRead(500);
            number += m_xvfb->readAllStandardOutput();
        }
        QVERIFY2(number.endsWith('\n'), qPrintable(QStringLiteral("Xvfb did not start: ") +
                                                   QString::fromLocal8Bit(m_xvfb->readAllStandardError())));
        m_display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());

        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert(QStringLiteral("DISPLAY"), m_display);
        m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // No session bus: the icon goes to the X11 tray host, and nothing starts a bus.
        m_environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                             QStringLiteral("unix:path=") + m_scratch.filePath(QStringLiteral("no-bus")));
        m_environment.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
        for (const char* name :
             {"WAYLAND_DISPLAY", "QT_QPA_PLATFORMTHEME", "XDG_CURRENT_DESKTOP", "XAUTHORITY"})
            m_environment.remove(QString::fromLatin1(name));
        QVERIFY2(WaitUntil([this] {
                     return !run(QStringLiteral("xwininfo"), {QStringLiteral("-root")}).isEmpty();
                 }),
                 "the X server does not answer");
    }

    void cleanupTestCase() { stop(m_xvfb); }

    void cleanup()
    {
        stop(m_scriva);
        stopTrayer();
    }

    void iconComesWithTheTrayHostAndComesBackAfterItRestarts()
    {
        TestEnvironment env;
        env.writeDataFile(kQuickNoteWithTrailingEmptyLines);
        m_scriva = startScriva();
        QVERIFY2(WaitUntil([this] { return mainWindowShown(); }), qPrintable(diagnostics()));
        QVERIFY(trayIcons().isEmpty());

        startTrayer();
        QVERIFY2(WaitUntil([this] { return trayIcons().size() == 1; }), qPrintable(diagnostics()));

        stopTrayer();
        QVERIFY2(WaitUntil([this] { return trayIcons().isEmpty(); }), qPrintable(diagnostics()));
        QVERIFY2(m_scriva->state() == QProcess::Running, qPrintable(output()));
        startTrayer();
        QVERIFY2(WaitUntil([this] { return trayIcons().size() == 1; }), qPrintable(diagnostics()));

        QVERIFY2(m_scriva->state() == QProcess::Running, qPrintable(output()));
        m_scriva->terminate();
        QVERIFY(m_scriva->waitForFinished(20000));
        QCOMPARE(m_scriva->exitCode(), 0);
    }

    void rightClickMenuClosesTheProgramWithItsExitSave()
    {
        TestEnvironment env;
        env.writeDataFile(kQuickNoteWithTrailingEmptyLines);
        startTrayer();
        m_scriva = startScriva();
        QVERIFY2(WaitUntil([this] { return trayIcons().size() == 1; }), qPrintable(diagnostics()));
        const XWindow icon = trayIcons().constFirst();
        QVERIFY2(icon.geometry.width() > 4 && icon.geometry.height() > 4, qPrintable(icon.id));
        const QPoint click = icon.geometry.center();

        // A second copy ends at once and adds no icon.
        auto second = startScriva();
        QVERIFY(second->waitForFinished(20000));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        QCOMPARE(trayIcons().size(), 1);

        // Left clicks and a double click do nothing: no menu shows within the wait.
        xdotool({QStringLiteral("mousemove"), QString::number(click.x()), QString::number(click.y()),
                 QStringLiteral("click"), QStringLiteral("1")});
        xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
                 QStringLiteral("--delay"), QStringLiteral("100"), QStringLiteral("1")});
        QTest::qWait(700);
        QCOMPARE(popupMenus().size(), 0);
        QVERIFY2(m_scriva->state() == QProcess::Running, qPrintable(output()));
        QCOMPARE(env.readDataFile(), kQuickNoteWithTrailingEmptyLines); // nothing saved yet

        // A right click opens the menu at the mouse.
        xdotool({QStringLiteral("mousemove"), QString::number(click.x()), QString::number(click.y()),
                 QStringLiteral("click"), QStringLiteral("3")});
        QVERIFY2(WaitUntil([this] { return popupMenus().size() == 1; }), qPrintable(diagnostics()));
        const QRect menu = popupMenus().constFirst().geometry;
        QVERIFY2(menu.adjusted(-2, -2, 2, 2).contains(click),
                 qPrintable(QStringLiteral("menu at %1,%2 %3x%4, click at %5,%6")
                                .arg(menu.x())
                                .arg(menu.y())
                                .arg(menu.width())
                                .arg(menu.height())
                                .arg(click.x())
                                .arg(click.y())));

        // "&Close Scriva" by its accelerator.
        xdotool({QStringLiteral("key"), QStringLiteral("c")});
        QVERIFY2(m_scriva->waitForFinished(20000), qPrintable(output()));
        QCOMPARE(m_scriva->exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_scriva->exitCode(), 0);
        const std::string saved = env.readDataFile();
        QVERIFY2(saved.size() >= kSavedQuickNoteAndEntries.size() &&
                     saved.compare(saved.size() - kSavedQuickNoteAndEntries.size(), std::string::npos,
                                   kSavedQuickNoteAndEntries) == 0,
                 saved.c_str());
        QVERIFY(!QFile::exists(qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/Scriva(1).lock")));
        QVERIFY2(WaitUntil([this] { return trayIcons().isEmpty(); }), qPrintable(diagnostics()));
    }

private:
    /// Runs one of the X tools to its end (at most 20 s) and gives its output.
    QString run(const QString& tool, const QStringList& arguments)
    {
        QProcess process;
        process.setProcessEnvironment(m_environment);
        process.start(m_tools.value(tool), arguments);
        if (!process.waitForFinished(20000)) {
            process.kill();
            process.waitForFinished(5000);
            return {};
        }
        return QString::fromLocal8Bit(process.readAllStandardOutput());
    }

    void xdotool(const QStringList& arguments) { run(QStringLiteral("xdotool"), arguments); }

    std::unique_ptr<QProcess> startScriva()
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = m_environment;
        // The test environment's private data and runtime folders.
        for (const char* name : {"XDG_DATA_HOME", "XDG_RUNTIME_DIR"})
            environment.insert(QString::fromLatin1(name), qEnvironmentVariable(name));
        process->setProcessEnvironment(environment);
        process->start(qEnvironmentVariable("SCRIVA_EXECUTABLE"), QStringList());
        process->waitForStarted(10000);
        return process;
    }

    bool trayerWindowsExist()
    {
        for (const XWindow& window : windows()) {
            if (window.wmClass.contains(QLatin1String("trayer"), Qt::CaseInsensitive))
                return true;
        }
        return false;
    }

    /// Starts the tray host and waits until its panel is there.
    void startTrayer()
    {
        m_trayer = std::make_unique<QProcess>();
        m_trayer->setProcessEnvironment(m_environment);
        m_trayer->start(m_tools.value(QStringLiteral("trayer")),
                        {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                         QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                         QStringLiteral("--height"), QStringLiteral("24"), QStringLiteral("--SetDockType"),
                         QStringLiteral("false"), QStringLiteral("--transparent"), QStringLiteral("false")});
        QVERIFY2(m_trayer->waitForStarted(10000), qPrintable(m_trayer->errorString()));
        QVERIFY2(WaitUntil([this] { return trayerWindowsExist(); }),
                 qPrintable(QStringLiteral("trayer shows no panel: ") +
                            QString::fromLocal8Bit(m_trayer->readAllStandardError())));
    }

    /// Ends the tray host and waits until the X server has let go of its windows, and with
    /// them of the tray selection, so that the next tray host can take it.
    void stopTrayer()
    {
        if (!m_trayer)
            return;
        stop(m_trayer);
        QVERIFY2(WaitUntil([this] { return !trayerWindowsExist(); }), qPrintable(diagnostics()));
    }

    /// What the display shows and what the program printed, for a failure's message.
    QString diagnostics()
    {
        return run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")}) +
               QStringLiteral("\nprogram's output: ") + output();
    }

    QString output()
    {
        return m_scriva ? QString::fromLocal8Bit(m_scriva->readAllStandardError()) : QString();
    }

    QList<XWindow> windows()
    {
        // A line such as  0x200006 "Scriva": ("scriva" "Scriva")  22x22+0+0  +1001+1 : indent, id,
        // name, class, size, position in the parent, position on the screen.
        static const QRegularExpression line(
            QStringLiteral("^(\\s+)(0x[0-9a-fA-F]+) (.*): \\((.*)\\)\\s+"
                           "(\\d+)x(\\d+)\\+-?\\d+\\+-?\\d+\\s+\\+(-?\\d+)\\+(-?\\d+)\\s*$"));
        static const QRegularExpression firstClass(QStringLiteral("^\"([^\"]*)\""));
        QList<XWindow> found;
        int topIndent = -1;
        const QString tree =
            run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
        for (const QString& text : tree.split(QLatin1Char('\n'))) {
            const QRegularExpressionMatch match = line.match(text);
            if (!match.hasMatch())
                continue;
            const int indent = int(match.capturedLength(1));
            if (topIndent < 0 || indent < topIndent)
                topIndent = indent;
            XWindow window;
            window.id = match.captured(2);
            window.name = match.captured(3);
            window.wmClass = match.captured(4);
            window.instance = firstClass.match(window.wmClass).captured(1);
            window.topLevel = indent == topIndent;
            window.geometry = QRect(match.captured(7).toInt(), match.captured(8).toInt(),
                                    match.captured(5).toInt(), match.captured(6).toInt());
            found.append(window);
        }
        return found;
    }

    bool viewable(const XWindow& window)
    {
        return run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window.id})
            .contains(QLatin1String("IsViewable"));
    }

    static bool ours(const XWindow& window)
    {
        return window.instance.compare(QLatin1String("scriva"), Qt::CaseInsensitive) == 0;
    }

    bool mainWindowShown()
    {
        for (const XWindow& window : windows()) {
            if (ours(window) && window.topLevel && window.name == QLatin1String("\".Scriva.\"") &&
                viewable(window))
                return true;
        }
        return false;
    }

    /// The program's windows that a tray host has taken in.
    QList<XWindow> trayIcons()
    {
        QList<XWindow> icons;
        for (const XWindow& window : windows()) {
            if (ours(window) && !window.topLevel && viewable(window))
                icons.append(window);
        }
        return icons;
    }

    /// The program's shown top-level windows other than the main window.
    QList<XWindow> popupMenus()
    {
        QList<XWindow> menus;
        for (const XWindow& window : windows()) {
            if (ours(window) && window.topLevel && window.name != QLatin1String("\".Scriva.\"") &&
                window.geometry.width() > 20 && window.geometry.height() > 20 && viewable(window))
                menus.append(window);
        }
        return menus;
    }

    QTemporaryDir m_scratch;
    QHash<QString, QString> m_tools;
    std::unique_ptr<QProcess> m_xvfb;
    std::unique_ptr<QProcess> m_trayer;
    std::unique_ptr<QProcess> m_scriva;
    QString m_display;
    QProcessEnvironment m_environment;
};

QTEST_GUILESS_MAIN(TestTrayDesktop)
#include "tst_traydesktop.moc"
