// The program in the desktop sessions people use: under an X11 window manager with a tray it
// has no task-bar button, in a Wayland session it runs on XWayland, and where only native Wayland
// is there it keeps the remembered positions it cannot set.
#include "platform/desktopwindow.h"
#include "support/desktopsession.h"
#include "support/realprogram.h"
#include "support/testenv.h"

#include <QFile>
#include <QRect>
#include <QRegularExpression>
#include <QtTest>

namespace
{

const std::string kHeader = "MiniGesetzt=0\nMiniTop=7\nMiniLeft=8\nMaxiTop=100\nMaxiLeft=200\n";
const std::string kMiniHeader = "MiniGesetzt=1\nMiniTop=7\nMiniLeft=8\nMaxiTop=100\nMaxiLeft=200\n";
// The trailing empty lines of the quick note are what every save drops: a file without them
// shows that a save ran.
const std::string kNoteAndEntries = "[Kurznotiz]\nnote\n\n\n{----------}\n\n[Books]\ntitle\n";
const std::string kSavedNoteAndEntries = "[Kurznotiz]\nnote\n{----------}\n\n[Books]\ntitle\n";

const QString kMainTitle = QStringLiteral(".Scriva.");

QString scriva()
{
    return qEnvironmentVariable("SCRIVA_EXECUTABLE");
}

/// The window's _NET_WM_STATE atoms as xprop lists them.
QStringList windowStates(const TestDesktop& desktop, const QString& window)
{
    const QString line = desktop.run(QStringLiteral("xprop"),
                                     {QStringLiteral("-id"), window, QStringLiteral("_NET_WM_STATE")});
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    if (equals < 0)
        return {};
    QStringList states = line.mid(equals + 1).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (QString& state : states)
        state = state.trimmed();
    return states;
}

QSize windowSize(const TestDesktop& desktop, const QString& window)
{
    const QString info = desktop.run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window});
    const auto width = QRegularExpression(QStringLiteral("Width: (\\d+)")).match(info);
    const auto height = QRegularExpression(QStringLiteral("Height: (\\d+)")).match(info);
    if (!width.hasMatch() || !height.hasMatch())
        return {};
    return {width.captured(1).toInt(), height.captured(1).toInt()};
}

} // namespace

class TestDesktopSession : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY2(QFileInfo(scriva()).isExecutable(), "SCRIVA_EXECUTABLE names no program");
    }

    void platformChoice_data()
    {
        QTest::addColumn<QStringList>("variables");
        QTest::addColumn<QString>("platform");

        const QString xwayland = QStringLiteral("xcb");
        QTest::newRow("X11 session") << QStringList{"DISPLAY=:0", "XDG_SESSION_TYPE=x11"} << QString();
        QTest::newRow("Wayland session with XWayland")
            << QStringList{"DISPLAY=:0", "WAYLAND_DISPLAY=wayland-0", "XDG_SESSION_TYPE=wayland"} << xwayland;
        QTest::newRow("Wayland socket, no session type")
            << QStringList{"DISPLAY=:1", "WAYLAND_DISPLAY=wayland-1"} << xwayland;
        QTest::newRow("session type only")
            << QStringList{"DISPLAY=:0", "XDG_SESSION_TYPE=wayland"} << xwayland;
        QTest::newRow("user chose Wayland")
            << QStringList{"DISPLAY=:0", "WAYLAND_DISPLAY=wayland-0", "QT_QPA_PLATFORM=wayland"} << QString();
        QTest::newRow("user chose another platform")
            << QStringList{"DISPLAY=:0", "WAYLAND_DISPLAY=wayland-0", "QT_QPA_PLATFORM=offscreen"}
            << QString();
        QTest::newRow("empty choice is no choice")
            << QStringList{"DISPLAY=:0", "WAYLAND_DISPLAY=wayland-0", "QT_QPA_PLATFORM="} << xwayland;
        QTest::newRow("no XWayland: native Wayland")
            << QStringList{"WAYLAND_DISPLAY=wayland-0", "XDG_SESSION_TYPE=wayland"} << QString();
        QTest::newRow("no display at all") << QStringList{} << QString();
    }

    void platformChoice()
    {
        QFETCH(QStringList, variables);
        QFETCH(QString, platform);
        QProcessEnvironment environment;
        for (const QString& variable : variables)
            environment.insert(variable.section(QLatin1Char('='), 0, 0),
                               variable.section(QLatin1Char('='), 1));
        QCOMPARE(platform::ChooseWindowPlatform(environment), platform);
    }

    void mainWindowStaysOffTheTaskBarAcrossTheRollUp()
    {
        SKIP_WITHOUT_TOOLS({"Xvfb", "openbox", "trayer", "xprop", "xwininfo", "xdotool"});
        TestEnvironment env;
        env.writeDataFile(kHeader + kNoteAndEntries);
        TestDesktop desktop;
        QVERIFY2(desktop.startDisplay(), qPrintable(desktop.error()));
        QVERIFY2(desktop.startWindowManager(), qPrintable(desktop.error()));
        // The tray shows the icon: the window itself stays off the task bar.
        QVERIFY2(desktop.startTrayHost(), qPrintable(desktop.error()));
        TestProgram program(scriva(), {}, desktop.environment());

        QString window;
        QVERIFY2(WaitUntil([&] {
                     const QStringList found = desktop.windowsNamed(kMainTitle);
                     window = found.value(0);
                     return found.size() == 1;
                 }),
                 qPrintable(program.errors()));
        const QStringList offTaskBar{QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR"),
                                     QStringLiteral("_NET_WM_STATE_SKIP_PAGER")};
        auto offBars = [&] {
            const QStringList states = windowStates(desktop, window);
            return states.contains(offTaskBar.at(0)) && states.contains(offTaskBar.at(1));
        };
        QVERIFY2(offBars(), qPrintable(windowStates(desktop, window).join(QLatin1Char(' '))));
        // A click sent while the program is still starting (slow under the sanitizers) can land
        // before the window manager has placed the window, beside the tab.
        QVERIFY2(WaitUntilIdle(program.pid(), 60000), qPrintable(program.errors()));
        const QSize expanded = windowSize(desktop, window);

        // The roll-up tab runs down the left edge of the expanded bar and along the top of the
        // rolled-up one.
        for (const QPoint tab : {QPoint(5, 100), QPoint(30, 7)}) {
            const QSize before = windowSize(desktop, window);
            desktop.run(QStringLiteral("xdotool"),
                        {QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                         QString::number(tab.x()), QString::number(tab.y()), QStringLiteral("click"),
                         QStringLiteral("1")});
            QVERIFY2(WaitUntil([&] { return windowSize(desktop, window) != before; }),
                     "the tab did not roll");
            QVERIFY2(offBars(), qPrintable(windowStates(desktop, window).join(QLatin1Char(' '))));
        }
        QCOMPARE(windowSize(desktop, window), expanded);
    }

    void waylandSessionRunsOnXWayland()
    {
        SKIP_WITHOUT_TOOLS({"Xvfb", "weston", "xdotool"});
        TestEnvironment env;
        env.writeDataFile(kHeader + kNoteAndEntries);
        TestDesktop desktop;
        QVERIFY2(desktop.startDisplay(), qPrintable(desktop.error()));
        QVERIFY2(desktop.startCompositor(), qPrintable(desktop.error()));
        QProcessEnvironment session = desktop.environment();
        session.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
        TestProgram program(scriva(), {}, session);

        // On native Wayland the window would never reach the X display.
        QVERIFY2(WaitUntil([&] { return desktop.windowsNamed(kMainTitle).size() == 1; }),
                 qPrintable(program.errors()));
    }

    void nativeWaylandKeepsTheStoredPositions_data()
    {
        QTest::addColumn<std::string>("header");
        QTest::newRow("maxi mode") << kHeader;
        QTest::newRow("mini mode") << kMiniHeader;
    }

    void nativeWaylandKeepsTheStoredPositions()
    {
        QFETCH(std::string, header);
        SKIP_WITHOUT_TOOLS({"weston"});
        TestEnvironment env;
        env.writeDataFile(header + kNoteAndEntries);
        TestDesktop desktop;
        QVERIFY2(desktop.startCompositor(), qPrintable(desktop.error()));
        QProcessEnvironment session = desktop.environment();
        session.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        TestProgram program(scriva(), {}, session);

        // The start-up backup comes before the load; the load follows 100 ms later, and has run
        // once the program rests in its loop.
        QVERIFY2(WaitUntil([&] { return env.exists(QStringLiteral("Scriva.bak")) || !program.running(); }),
                 qPrintable(program.errors()));
        QVERIFY2(WaitUntilIdle(program.pid(), 60000), qPrintable(program.errors()));
        QVERIFY2(program.running(), qPrintable(program.errors()));
        QVERIFY(program.terminate());
        QCOMPARE(QString::fromStdString(env.readDataFile()),
                 QString::fromStdString(header + kSavedNoteAndEntries));
    }
};

QTEST_MAIN(TestDesktopSession)
#include "tst_desktopsession.moc"
