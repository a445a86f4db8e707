// The program's windows under the window managers people use (openbox, xfwm4) on a private Xvfb
// display. The user's whole round is made with the keyboard alone (xdotool key): each step is
// checked in what the window manager says about the windows (active window, type, states,
// allowed actions, owner) and in the data file. A second test takes the tray host away and
// brings it back: the main window must stay reachable either way.
#include "support/desktopsession.h"
#include "support/testenv.h"

#include <QRegularExpression>
#include <QtTest>
#include <memory>

namespace
{

const std::string kStartFile = "MiniGesetzt=0\nMiniTop=0\nMiniLeft=0\nMaxiTop=40\nMaxiLeft=60\n[Kurznotiz]\n"
                               "keep me\n{----------}\n\n[Books]\nfirst title\n\n[Letters]\nDear\n";

const QString kMainTitle = QStringLiteral(".Scriva.");
const QString kSkipTaskbar = QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR");
const QString kSkipPager = QStringLiteral("_NET_WM_STATE_SKIP_PAGER");
const QString kHidden = QStringLiteral("_NET_WM_STATE_HIDDEN");

QString scriva()
{
    return qEnvironmentVariable("SCRIVA_EXECUTABLE");
}

QStringList toolsFor(const QString& windowManager)
{
    QStringList tools{QStringLiteral("Xvfb"), QStringLiteral("xprop"), QStringLiteral("xwininfo"),
                      QStringLiteral("xdotool"), windowManager};
    if (windowManager == QLatin1String("xfwm4"))
        tools.append(QStringLiteral("dbus-daemon"));
    return tools;
}

/// Presses the keys, separated by blanks, one after the other (xdotool key names).
bool press(const TestDesktop& desktop, const char* keys)
{
    return desktop.key(QString::fromLatin1(keys).split(QLatin1Char(' ')));
}

/// The one shown window titled `title`, once the window manager has made it the active window;
/// empty when that does not happen.
QString waitForActive(const TestDesktop& desktop, const QString& title)
{
    QString found;
    WaitUntil([&] {
        const QString active = desktop.activeWindow();
        found = !active.isEmpty() && desktop.windowsNamed(title).contains(active) ? active : QString();
        return !found.isEmpty();
    });
    return found;
}

/// Alt+Tab as a hand presses it: Alt stays down until the window manager shows its cycle
/// popup, so one that takes the keyboard late on a loaded machine still sees Alt go up.
void altTab(const TestDesktop& desktop)
{
    const auto shownWindows = [&desktop] {
        return desktop
            .run(QStringLiteral("xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--maxdepth"),
                  QStringLiteral("1"), QStringLiteral("--name"), QString()})
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
            .size();
    };
    const qsizetype before = shownWindows();
    desktop.run(QStringLiteral("xdotool"), {QStringLiteral("keydown"), QStringLiteral("alt"),
                                            QStringLiteral("key"), QStringLiteral("Tab")});
    // Bounded: a window manager that shows no popup gets its Alt release all the same.
    WaitUntil([&] { return shownWindows() > before; }, 5000);
    desktop.run(QStringLiteral("xdotool"), {QStringLiteral("keyup"), QStringLiteral("alt")});
}

/// Whether Alt+Tab makes `window` the active one. A window manager under load now and then
/// loses a quick chord before it has taken the keyboard; a window left out of the cycle is
/// never reached however often it is pressed, so a few tries keep what this shows.
bool altTabReaches(const TestDesktop& desktop, const QString& window)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        altTab(desktop);
        if (WaitUntil([&] { return desktop.activeWindow() == window; }, 5000))
            return true;
    }
    return false;
}

/// The active window's id and title, to say where a key went instead.
QString activeWindowName(const TestDesktop& desktop)
{
    const QString active = desktop.activeWindow();
    if (active.isEmpty())
        return QStringLiteral("none");
    return active + QStringLiteral(" \"") +
           desktop.run(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), active}).trimmed() +
           QLatin1Char('"');
}

/// Waits for the restart after an edit: the copy `before` has ended and exactly one other runs.
/// Its process id, or 0. (A new copy's windows may get the ids of the old one's.)
qint64 waitForRestart(const TestDesktop& desktop, qint64 before)
{
    qint64 after = 0;
    WaitUntil([&] {
        const QList<qint64> copies = desktop.programCopies(scriva());
        after = copies.size() == 1 && copies.constFirst() != before ? copies.constFirst() : 0;
        return after != 0;
    });
    return after;
}

QPoint clientPosition(const TestDesktop& desktop, const QString& window)
{
    const QString info = desktop.run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window});
    const auto x = QRegularExpression(QStringLiteral("Absolute upper-left X:\\s+(-?\\d+)")).match(info);
    const auto y = QRegularExpression(QStringLiteral("Absolute upper-left Y:\\s+(-?\\d+)")).match(info);
    return {x.captured(1).toInt(), y.captured(1).toInt()};
}

/// Waits until the main window's load has run: it then stands at the stored place (60, 40)
/// instead of the screen's centre, frame or not.
bool waitForLoad(const TestDesktop& desktop, const QString& main)
{
    return WaitUntil([&] {
        const QPoint at = clientPosition(desktop, main);
        return at.x() >= 60 && at.x() < 100 && at.y() >= 40 && at.y() < 100;
    });
}

/// Opens the options dialog from the main list ("options" is two Tabs on) and waits until it has
/// the keyboard: its id, or empty.
QString openOptions(const TestDesktop& desktop)
{
    return press(desktop, "Tab Tab space") ? waitForActive(desktop, QStringLiteral("options")) : QString();
}

/// Presses `keys`, which end with an edit in the options dialog, and waits for the restart that
/// follows: the new copy's main window once it has the keyboard and has loaded; empty otherwise.
QString editAndRestart(const TestDesktop& desktop, const char* keys, qint64& copy)
{
    if (!press(desktop, keys))
        return {};
    copy = waitForRestart(desktop, copy);
    const QString main = copy != 0 ? waitForActive(desktop, kMainTitle) : QString();
    return !main.isEmpty() && waitForLoad(desktop, main) ? main : QString();
}

/// What the window's caption offers: closing always, maximising never, and minimising where the
/// window manager honours the window's wish (openbox offers it on every captioned window).
void checkCaptionButtons(const TestDesktop& desktop, const QString& window, bool minimiseOffered)
{
    constexpr uint kMotifMinimise = 0x08;
    constexpr uint kMotifMaximise = 0x10;
    const QStringList motif = desktop.property(window, QStringLiteral("_MOTIF_WM_HINTS"));
    QVERIFY2(motif.size() >= 3, qPrintable(motif.join(QLatin1Char(' '))));
    QCOMPARE(motif.at(1).toUInt() & (kMotifMinimise | kMotifMaximise), 0u);
    QCOMPARE(motif.at(2).toUInt() & ((kMotifMinimise | kMotifMaximise) << 2), 0u);

    QStringList allowed;
    QVERIFY(WaitUntil([&] {
        allowed = desktop.property(window, QStringLiteral("_NET_WM_ALLOWED_ACTIONS"));
        return !allowed.isEmpty();
    }));
    QVERIFY2(allowed.contains(QStringLiteral("_NET_WM_ACTION_CLOSE")), qPrintable(allowed.join(' ')));
    QVERIFY2(!allowed.contains(QStringLiteral("_NET_WM_ACTION_MAXIMIZE_HORZ")),
             qPrintable(allowed.join(' ')));
    QVERIFY2(!allowed.contains(QStringLiteral("_NET_WM_ACTION_MAXIMIZE_VERT")),
             qPrintable(allowed.join(' ')));
    QCOMPARE(allowed.contains(QStringLiteral("_NET_WM_ACTION_MINIMIZE")), minimiseOffered);
}

/// A dialog of the program belongs to the main window: it stands over it and has no task-bar
/// button or pager entry of its own.
void checkBelongsToMain(const TestDesktop& desktop, const QString& dialog, const QString& main)
{
    QCOMPARE(desktop.property(dialog, QStringLiteral("WM_TRANSIENT_FOR")), QStringList{main});
    const QStringList states = desktop.property(dialog, QStringLiteral("_NET_WM_STATE"));
    QVERIFY2(states.contains(kSkipTaskbar) && states.contains(kSkipPager), qPrintable(states.join(' ')));
}

/// The places of the program's shown windows titled "Scriva": the tray icon, which the host
/// took in, and the tray menu while it is open.
QList<QRect> shownScrivaWindows(const TestDesktop& desktop)
{
    static const QRegularExpression line(
        QStringLiteral("^\\s+(0x[0-9a-f]+) \"Scriva\": \\(\"scriva\" \"Scriva\"\\)\\s+(\\d+)x(\\d+)"
                       "\\+-?\\d+\\+-?\\d+\\s+\\+(-?\\d+)\\+(-?\\d+)"),
        QRegularExpression::MultilineOption);
    QList<QRect> shown;
    const QString tree =
        desktop.run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    for (auto match = line.globalMatch(tree); match.hasNext();) {
        const QRegularExpressionMatch found = match.next();
        if (desktop.run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), found.captured(1)})
                .contains(QLatin1String("IsViewable")))
            shown.append(QRect(found.captured(4).toInt(), found.captured(5).toInt(),
                               found.captured(2).toInt(), found.captured(3).toInt()));
    }
    return shown;
}

constexpr int kLargestIcon = 64;

QRect trayIcon(const TestDesktop& desktop)
{
    for (const QRect& window : shownScrivaWindows(desktop)) {
        if (window.width() > 4 && window.width() <= kLargestIcon && window.height() <= kLargestIcon)
            return window;
    }
    return {};
}

bool trayMenuOpen(const TestDesktop& desktop)
{
    for (const QRect& window : shownScrivaWindows(desktop)) {
        if (window.width() > kLargestIcon && window.height() > 20)
            return true;
    }
    return false;
}

bool hasStates(const TestDesktop& desktop, const QString& window, const QStringList& wanted)
{
    const QStringList states = desktop.property(window, QStringLiteral("_NET_WM_STATE"));
    for (const QString& state : wanted) {
        if (!states.contains(state))
            return false;
    }
    return true;
}

bool hasNoneOf(const TestDesktop& desktop, const QString& window, const QStringList& unwanted)
{
    const QStringList states = desktop.property(window, QStringLiteral("_NET_WM_STATE"));
    for (const QString& state : unwanted) {
        if (states.contains(state))
            return false;
    }
    return true;
}

} // namespace

class TestWindowManagers : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY2(QFileInfo(scriva()).isExecutable(), "SCRIVA_EXECUTABLE names no program");
    }

    void keyboardOnlyRound_data()
    {
        QTest::addColumn<QString>("windowManager");
        QTest::addColumn<bool>("minimiseOffered");
        QTest::newRow("openbox") << "openbox" << true;
        QTest::newRow("xfwm4") << "xfwm4" << false;
    }

    void keyboardOnlyRound()
    {
        QFETCH(QString, windowManager);
        QFETCH(bool, minimiseOffered);
        SKIP_WITHOUT_TOOLS(toolsFor(windowManager) + QStringList{QStringLiteral("trayer")});
        TestEnvironment env;
        env.writeDataFile(kStartFile);
        TestDesktop desktop;
        QVERIFY2(desktop.startDisplay(), qPrintable(desktop.error()));
        QVERIFY2(desktop.startWindowManager(windowManager), qPrintable(desktop.error()));
        QVERIFY2(desktop.startTrayHost(), qPrintable(desktop.error()));
        TestProgram program(scriva(), {}, desktop.environment());

        // The start: the main window has the keyboard, no task-bar button (the tray shows the
        // icon), and offers closing, not maximising.
        QString main = waitForActive(desktop, kMainTitle);
        QVERIFY2(!main.isEmpty(), qPrintable(program.errors()));
        qint64 copy = desktop.programCopies(scriva()).value(0);
        QVERIFY(hasStates(desktop, main, {kSkipTaskbar, kSkipPager}));
        checkCaptionButtons(desktop, main, minimiseOffered);
        QVERIFY(waitForLoad(desktop, main));

        // A paste into the quick note while nothing has been copied on this desktop yet; the
        // keys after it are handled only once it has been.
        QVERIFY(press(desktop, "shift+Tab ctrl+v Tab"));

        // Read "Books", the first name, and copy its lines into the quick note under a typed line;
        // Tab leaves both memos, and Shift+Tab walks back to the options button.
        QVERIFY(press(desktop, "Down Tab ctrl+a ctrl+c Tab Tab Tab ctrl+End Return t y p e d Return ctrl+v "
                               "Tab shift+Tab shift+Tab shift+Tab space"));
        QString options = waitForActive(desktop, QStringLiteral("options"));
        QCOMPARE(desktop.programCopies(scriva()), QList<qint64>{copy});
        QVERIFY2(!options.isEmpty(), "the options dialog did not take the keyboard");
        checkBelongsToMain(desktop, options, main);
        checkCaptionButtons(desktop, options, minimiseOffered);

        // Add "Notes" with two lines: in each tab the button comes first, then the fields.
        main = editAndRestart(
            desktop, "Tab Tab N o t e s Tab o n e Return t w o Tab shift+Tab shift+Tab shift+Tab space",
            copy);
        std::string file = env.readDataFile();
        QVERIFY2(!main.isEmpty(), file.c_str());
        QVERIFY2(file.find("[Kurznotiz]\nkeep me\ntyped\nfirst title\n{----------}\n") != std::string::npos,
                 file.c_str());
        QVERIFY2(file.find("[Notes]\none\ntwo\n") != std::string::npos, file.c_str());
        QVERIFY2(file.find('\t') == std::string::npos, file.c_str());

        // Change "Notes": Ctrl+Tab to the change tab, End chooses the last name.
        QVERIFY2(!openOptions(desktop).isEmpty(), "the options dialog did not take the keyboard");
        main =
            editAndRestart(desktop, "ctrl+Tab Tab Tab End Tab ctrl+a n e w shift+Tab shift+Tab space", copy);
        file = env.readDataFile();
        QVERIFY2(!main.isEmpty(), file.c_str());
        QVERIFY2(file.find("[Notes]\nnew\n") != std::string::npos, file.c_str());

        // Erase "Notes": Ctrl+Shift+Tab goes back from the first tab to the erase tab.
        QVERIFY2(!openOptions(desktop).isEmpty(), "the options dialog did not take the keyboard");
        main = editAndRestart(desktop, "ctrl+shift+Tab Tab Tab End shift+Tab space", copy);
        file = env.readDataFile();
        QVERIFY2(!main.isEmpty(), file.c_str());
        QVERIFY2(file.find("[Notes]") == std::string::npos, file.c_str());
        QVERIFY2(file.find("[Books]\nfirst title\n") != std::string::npos, file.c_str());

        // The About dialog and the options dialog, each closed with the window manager's key:
        // the main window takes the keyboard back.
        QVERIFY(press(desktop, "Tab Tab Tab space"));
        const QString about = waitForActive(desktop, QStringLiteral("about Scriva"));
        QVERIFY2(!about.isEmpty(), "the About dialog did not take the keyboard");
        checkBelongsToMain(desktop, about, main);
        checkCaptionButtons(desktop, about, minimiseOffered);
        QVERIFY(press(desktop, "alt+F4"));
        QVERIFY(WaitUntil([&] { return desktop.activeWindow() == main; }));
        QVERIFY(press(desktop, "shift+Tab space"));
        QVERIFY(!waitForActive(desktop, QStringLiteral("options")).isEmpty());
        QVERIFY(press(desktop, "alt+F4"));
        QVERIFY(WaitUntil([&] { return desktop.activeWindow() == main; }));

        // The end, with the window manager's key: the exit save keeps everything.
        QVERIFY(press(desktop, "alt+F4"));
        QVERIFY(WaitUntil([&] { return desktop.programCopies(scriva()).isEmpty(); }));
        file = env.readDataFile();
        QVERIFY2(
            file.find("[Kurznotiz]\nkeep me\ntyped\nfirst title\n{----------}\n\n[Books]\nfirst title\n") !=
                std::string::npos,
            file.c_str());
        QVERIFY2(file.find("[Letters]\nDear\n") != std::string::npos, file.c_str());
    }

    void reachableWithAndWithoutTrayHost_data()
    {
        QTest::addColumn<QString>("windowManager");
        QTest::addColumn<bool>("minimiseOffered");
        // xfwm4 leaves every window that is off the task bar out of Alt+Tab (its default).
        QTest::addColumn<bool>("altTabWithTray");
        QTest::newRow("openbox") << "openbox" << true << true;
        QTest::newRow("xfwm4") << "xfwm4" << false << false;
    }

    void reachableWithAndWithoutTrayHost()
    {
        QFETCH(QString, windowManager);
        QFETCH(bool, minimiseOffered);
        QFETCH(bool, altTabWithTray);
        SKIP_WITHOUT_TOOLS(toolsFor(windowManager) +
                           QStringList{QStringLiteral("trayer"), QStringLiteral("xmessage")});
        TestEnvironment env;
        env.writeDataFile(kStartFile);
        TestDesktop desktop;
        QVERIFY2(desktop.startDisplay(), qPrintable(desktop.error()));
        QVERIFY2(desktop.startWindowManager(windowManager), qPrintable(desktop.error()));
        TestProgram program(scriva(), {}, desktop.environment());
        const QString main = waitForActive(desktop, kMainTitle);
        QVERIFY2(!main.isEmpty(), qPrintable(program.errors()));

        // No tray host: the window is on the task bar, and Alt+Tab brings it back from under
        // another window.
        QVERIFY(hasNoneOf(desktop, main, {kSkipTaskbar, kSkipPager}));
        QVERIFY(waitForLoad(desktop, main));
        TestProgram other(QStandardPaths::findExecutable(QStringLiteral("xmessage")),
                          {QStringLiteral("another window")}, desktop.environment());
        QString otherWindow;
        QVERIFY(WaitUntil([&] {
            otherWindow = desktop.activeWindow();
            return !otherWindow.isEmpty() && otherWindow != main;
        }));
        // The window manager lets the new window settle before it cycles.
        QTest::qWait(500);
        QVERIFY2(altTabReaches(desktop, main),
                 qPrintable(QStringLiteral("Alt+Tab skipped the main window; active: ") +
                            activeWindowName(desktop)));

        // A tray host comes: the window leaves the task bar.
        QVERIFY2(desktop.startTrayHost(), qPrintable(desktop.error()));
        QVERIFY(WaitUntil([&] { return hasStates(desktop, main, {kSkipTaskbar, kSkipPager}); }));
        QVERIFY(WaitUntil([&] { return !trayIcon(desktop).isEmpty(); }));
        if (altTabWithTray) {
            desktop.run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), otherWindow});
            QVERIFY(WaitUntil([&] { return desktop.activeWindow() == otherWindow; }));
            QTest::qWait(500);
            QVERIFY2(altTabReaches(desktop, main),
                     qPrintable(QStringLiteral("Alt+Tab skipped the main window off the task bar; active: ") +
                                activeWindowName(desktop)));
        }

        if (minimiseOffered) {
            // Minimised all the same, it comes back with the tray's right click, and the menu opens.
            desktop.run(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), main});
            QVERIFY(WaitUntil([&] { return hasStates(desktop, main, {kHidden}); }));
            const QPoint click = trayIcon(desktop).center();
            desktop.run(QStringLiteral("xdotool"),
                        {QStringLiteral("mousemove"), QString::number(click.x()), QString::number(click.y()),
                         QStringLiteral("click"), QStringLiteral("3")});
            QVERIFY(WaitUntil([&] { return hasNoneOf(desktop, main, {kHidden}); }));
            QVERIFY(WaitUntil([&] { return desktop.activeWindow() == main; }));
            QVERIFY2(WaitUntil([&] { return trayMenuOpen(desktop); }), "the tray menu did not open");
            QVERIFY(press(desktop, "Escape"));
        }

        // The host goes: the window is on the task bar again.
        QVERIFY(desktop.stopTrayHost());
        QVERIFY(WaitUntil([&] { return hasNoneOf(desktop, main, {kSkipTaskbar, kSkipPager}); }));
        QVERIFY(program.terminate());
        QVERIFY(env.readDataFile().find("[Kurznotiz]\nkeep me\n{----------}\n") != std::string::npos);
    }
};

QTEST_MAIN(TestWindowManagers)
#include "tst_windowmanagers.moc"
