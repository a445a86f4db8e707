// The tray icon's settings and its pop-up menu, in one process: what each item does, and that
// clicks on the icon other than the right one do nothing.
#include "about/u_ScrivaInfo.h"
#include "editor/u_ScrivaEinst.h"
#include "main/settings.h"
#include "main/u_Scriva.h"
#include "platform/shell.h"
#include "platform/sound.h"
#include "support/testenv.h"
#include "widgets/TDFSToolBar.h"
#include "widgets/TFlatMemo.h"
#include "widgets/TTrayIcon.h"
#include "widgets/colors.h"

#include <QAction>
#include <QApplication>
#include <QFontDatabase>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QtTest>

namespace
{

QStringList g_warnings;

void recordWarning(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        g_warnings.append(text);
}

/// Sounds and shell requests in the order they were made.
struct ActionLog {
    QStringList entries;
    ActionLog()
    {
        platform::SetSoundRecorder([this](const QString&) { entries.append(QStringLiteral("sound")); });
        platform::SetShellRecorder(
            {[this](const QString& page) { entries.append(QStringLiteral("web page ") + page); },
             [this](const QString& program) {
                 entries.append(QStringLiteral("program ") + program);
             }});
    }
};

/// Runs the application's message loop, as the program does, until the application is told to
/// quit; false when that has not happened after `timeoutMs`.
bool quitRequestedWithin(int timeoutMs)
{
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    timeout.start(timeoutMs);
    return QCoreApplication::exec() == 0;
}

} // namespace

class TestTrayMenu : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        // klick.wav lies in the source tree's resources; the sound is then requested as usual.
        platform::SetProgramFolderForTesting(qEnvironmentVariable("SCRIVA_SOURCE_DIR") +
                                             QStringLiteral("/resources/"));
    }
    void cleanup() { platform::SetProgramFolderForTesting({}); }

    void trayIconAndMenuAreSetUpWithoutNotificationArea()
    {
        TestEnvironment env;
        env.writeDataFile(
            "MiniGesetzt=0\nMiniTop=0\nMiniLeft=0\nMaxiTop=0\nMaxiLeft=0\n[Kurznotiz]\n{----------}\n");
        g_warnings.clear();
        const QtMessageHandler previous = qInstallMessageHandler(recordWarning);
        env.createMainWindow();
        // The icon comes with the window, not with the load.
        Form1->Timer1->stop();
        Form1->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
        QTRY_VERIFY(Form1->TrayIcon1->SystemTrayIcon());
        QVERIFY(!Form1->LoadRan());
        qInstallMessageHandler(previous);
        // The offscreen platform has no notification area: the program runs on silently.
        QCOMPARE(g_warnings, QStringList());
        QVERIFY(!Form1->IsSecondCopy());

        QMenu* menu = Form1->PopupMenu1;
        QCOMPARE(menu->actions(), (QList<QAction*>{Form1->ueberScrivaIt1, Form1->Einstellungen1,
                                                   Form1->Homepagebesuchen1, Form1->beenden1}));
        QStringList captions;
        for (const QAction* action : menu->actions())
            captions.append(action->text());
        QCOMPARE(captions, (QStringList{QStringLiteral("&About Scriva"), QStringLiteral("Options"),
                                        QStringLiteral("&Homepage"), QStringLiteral("&Close Scriva")}));

        TTrayIcon* tray = Form1->TrayIcon1;
        QVERIFY(tray->Active());
        QCOMPARE(tray->IDMessage, QStringLiteral("Scriva(1)"));
        QVERIFY(!tray->ShowApp);
        QCOMPARE(tray->PopupMenu, menu);
        QVERIFY(tray->HoldsGuard());
        QSystemTrayIcon* icon = tray->SystemTrayIcon();
        QVERIFY(icon);
        QCOMPARE(icon->toolTip(), QStringLiteral("Scriva"));
        QVERIFY(!icon->icon().isNull());
        QVERIFY(icon->icon().availableSizes().contains(QSize(32, 32)));
        // At twice the scale the icon is drawn at 64 pixels, not blown up from 32.
        QVERIFY(icon->icon().availableSizes().contains(QSize(64, 64)));
        const QImage sharp = icon->icon().pixmap(QSize(32, 32), 2.0).toImage();
        QCOMPARE(sharp.size(), QSize(64, 64));
        QVERIFY(sharp != icon->icon().pixmap(QSize(32, 32), 1.0).toImage().scaled(64, 64));
        QCOMPARE(Form1->windowIcon().cacheKey(), tray->Icon().cacheKey());
        QVERIFY(!icon->isVisible());
    }

    void menuKeepsTheDesktopsFont()
    {
        // The windows' font is everyone's default only while the main window's controls are
        // made: the menu, tool tips and message boxes keep the desktop's.
        const QFont before = QApplication::font();
        QFont desktops = before;
        desktops.setFamilies({QStringLiteral("DejaVu Serif")});
        desktops.setPixelSize(15);
        QApplication::setFont(desktops);
        TestEnvironment env;
        env.createMainWindow();
        const QFont after = QApplication::font();
        QApplication::setFont(before);
        QCOMPARE(after, desktops);
        QCOMPARE(Form1->PopupMenu1->font().families(), desktops.families());
        QCOMPARE(Form1->PopupMenu1->font().pixelSize(), 15);
        for (const QWidget* memo : {Form1->FlatMemo1, Form1->FlatMemo2})
            QCOMPARE(memo->font(), WindowFont());
    }

    void desktopFontFollowedAfterAThemeChange()
    {
        // Setting the default font once, as the main window does while it is made, stops Qt's
        // own follow of the desktop's font: a theme change must still bring the desktop's.
        const QFont before = QApplication::font();
        TestEnvironment env;
        env.createMainWindow();
        QFont stale = before;
        stale.setFamilies({QStringLiteral("DejaVu Serif")});
        stale.setPixelSize(17);
        QGuiApplication::setFont(stale);
        QEvent change(QEvent::ThemeChange);
        QCoreApplication::sendEvent(Form1, &change);
        const QFont after = QApplication::font();
        QApplication::setFont(before);
        QCOMPARE(after, QFontDatabase::systemFont(QFontDatabase::GeneralFont));
        QVERIFY(after != stale);
    }

    void toolTipKeepsSixtyTwoCharacters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        const QString sixtyTwo = QString(62, QLatin1Char('x'));
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("program name") << QStringLiteral("Scriva") << QStringLiteral("Scriva");
        QTest::newRow("62 characters") << sixtyTwo << sixtyTwo;
        QTest::newRow("63 characters") << sixtyTwo + QLatin1Char('y') << sixtyTwo;
        QTest::newRow("200 characters") << QString(200, QLatin1Char('z')) << QString(62, QLatin1Char('z'));
        // A character outside the basic plane is not split in half at the cut.
        QTest::newRow("pair across the cut")
            << QString(61, QLatin1Char('x')) + QStringLiteral("\U0001F600") << QString(61, QLatin1Char('x'));
    }
    void toolTipKeepsSixtyTwoCharacters()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        TestEnvironment env;
        TTrayIcon tray;
        tray.SetActive(true);
        tray.SetToolTip(text);
        QCOMPARE(tray.ToolTip(), shown);
        QVERIFY(tray.Loaded());
        tray.PlaceIcon();
        QCOMPARE(tray.SystemTrayIcon()->toolTip(), shown);
        // Set again once the icon exists.
        tray.SetToolTip(QStringLiteral("other"));
        tray.SetToolTip(text);
        QCOMPARE(tray.SystemTrayIcon()->toolTip(), shown);
    }

    void itemOpensItsDialogAfterTheClickSound_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("dialog");
        QTest::newRow("About") << QStringLiteral("&About Scriva") << QStringLiteral("about");
        QTest::newRow("Options") << QStringLiteral("Options") << QStringLiteral("options");
    }
    void itemOpensItsDialogAfterTheClickSound()
    {
        QFETCH(QString, item);
        QFETCH(QString, dialog);
        TestEnvironment env;
        env.writeDataFile(
            "MiniGesetzt=0\nMiniTop=0\nMiniLeft=0\nMaxiTop=0\nMaxiLeft=0\n[Kurznotiz]\n{----------}\n");
        env.createMainWindow();
        env.load();
        ActionLog log;

        // No dialog exists yet, as in the program until one is first opened.
        for (QAction* action : Form1->PopupMenu1->actions()) {
            if (action->text() == item)
                action->trigger();
        }
        QWidget* opened = dialog == QLatin1String("about") ? static_cast<QWidget*>(Form2) : Form3;
        QWidget* other = opened == Form2 ? static_cast<QWidget*>(Form3) : Form2;
        QCOMPARE(log.entries, QStringList{QStringLiteral("sound")});
        QVERIFY(opened && opened->isVisible());
        QVERIFY(!other || !other->isVisible());
        QCOMPARE(env.messages, QStringList());
    }

    void homepageOpensAfterTheClickSound()
    {
        TestEnvironment env;
        env.writeDataFile(
            "MiniGesetzt=0\nMiniTop=0\nMiniLeft=0\nMaxiTop=0\nMaxiLeft=0\n[Kurznotiz]\n{----------}\n");
        env.createMainWindow();
        env.load();
        ActionLog log;
        Form1->Homepagebesuchen1->trigger();
        QCOMPARE(log.entries,
                 (QStringList{QStringLiteral("sound"), QStringLiteral("web page ") + HomepageAddress()}));
        QCOMPARE(env.messages, QStringList());
        QCOMPARE(env.errors, QStringList());

        // The maker's page lies under a domain reserved for examples.
        const QUrl page(HomepageAddress());
        QVERIFY(page.isValid());
        QCOMPARE(page.scheme(), QStringLiteral("https"));
        const QString host = page.host();
        QVERIFY2(host.endsWith(QLatin1String(".example")) || host.endsWith(QLatin1String("example.org")) ||
                     host.endsWith(QLatin1String("example.com")) ||
                     host.endsWith(QLatin1String("example.net")),
                 qPrintable(host));
    }

    void closeEndsTheProgramWithTheExitSave_data()
    {
        QTest::addColumn<bool>("mini");
        QTest::newRow("maxi mode") << false;
        QTest::newRow("mini mode") << true;
    }
    void closeEndsTheProgramWithTheExitSave()
    {
        QFETCH(bool, mini);
        TestEnvironment env;
        env.writeDataFile(
            std::string("MiniGesetzt=") + (mini ? "1" : "0") +
            "\nMiniTop=40\nMiniLeft=30\nMaxiTop=20\nMaxiLeft=10\n[Kurznotiz]\nbefore\n{----------}\n"
            "\n[entry]\nline\n");
        env.createMainWindow();
        Form1->show();
        env.load();
        QCOMPARE(Form1->DFSToolBar1->Maximized(), !mini);
        Form1->FlatMemo2->setPlainText(QStringLiteral("typed at the end"));

        QTimer::singleShot(0, Form1->beenden1, &QAction::trigger);
        QVERIFY(quitRequestedWithin(5000));
        QVERIFY(!Form1->isVisible());
        // The program's end: the main window goes, and with it comes the exit save.
        delete Form1;
        const std::string saved = env.readDataFile();
        QVERIFY2(saved.find("\n[Kurznotiz]\ntyped at the end\n{----------}\n\n[entry]\nline\n") !=
                     std::string::npos,
                 saved.c_str());
        QVERIFY2(saved.rfind(std::string("MiniGesetzt=") + (mini ? "1" : "0") + "\n", 0) == 0, saved.c_str());
        QCOMPARE(env.messages, QStringList());
    }

    void clicksOtherThanTheRightOneDoNothing_data()
    {
        QTest::addColumn<int>("reason");
        QTest::newRow("left click") << int(QSystemTrayIcon::Trigger);
        QTest::newRow("double click") << int(QSystemTrayIcon::DoubleClick);
        QTest::newRow("middle click") << int(QSystemTrayIcon::MiddleClick);
    }
    void clicksOtherThanTheRightOneDoNothing()
    {
        QFETCH(int, reason);
        TestEnvironment env;
        env.writeDataFile(
            "MiniGesetzt=0\nMiniTop=0\nMiniLeft=0\nMaxiTop=0\nMaxiLeft=0\n[Kurznotiz]\n{----------}\n");
        env.createMainWindow();
        Form1->show();
        env.load();
        Form2 = new TForm2;
        Form3 = new TForm3;
        ActionLog log;
        emit Form1->TrayIcon1->SystemTrayIcon()->activated(QSystemTrayIcon::ActivationReason(reason));
        QVERIFY(!quitRequestedWithin(200));
        QCOMPARE(log.entries, QStringList());
        QVERIFY(Form1->isVisible());
        QVERIFY(!Form2->isVisible());
        QVERIFY(!Form3->isVisible());
        QVERIFY(!Form1->PopupMenu1->isVisible());
    }
};

QTEST_MAIN(TestTrayMenu)
#include "tst_traymenu.moc"
