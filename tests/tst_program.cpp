// The program as a whole: its error box, and how it ends (closed, signalled, at the session's
// end), always with its exit save and exit code 0.
#include "about/u_ScrivaInfo.h"
#include "editor/u_ScrivaEinst.h"
#include "main/u_Scriva.h"
#include "platform/application.h"
#include "platform/messagebox.h"
#include "support/realprogram.h"
#include "support/testenv.h"
#include "widgets/TFlatMemo.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QProcess>
#include <QtTest>
#include <csignal>
#include <stdexcept>

namespace
{

const std::string kLoadedData = "MiniGesetzt=0\nMiniTop=10\nMiniLeft=20\nMaxiTop=30\nMaxiLeft=40\n"
                                "[Kurznotiz]\nold note\n{----------}\n\n[Alpha]\nline\n";

/// Creates the three windows as the program does and waits for the load.
void startWindows(TestEnvironment& env, const std::string& data)
{
    env.writeDataFile(data);
    env.createMainWindow();
    Form1->show();
    Form2 = new TForm2;
    Form3 = new TForm3;
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    QTRY_VERIFY(Form1->LoadRan());
}

/// What a message box showed, read while it is open, then confirmed with its OK button.
struct ShownBox {
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    Qt::TextFormat format = Qt::AutoText;
    int buttons = 0;
};

ShownBox showAndConfirm(const std::function<void()>& show)
{
    ShownBox seen;
    QTimer::singleShot(50, [&seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        seen = {box->windowTitle(), box->text(), box->icon(), box->textFormat(), int(box->buttons().size())};
        box->button(QMessageBox::Ok)->click();
    });
    show();
    return seen;
}

} // namespace

class TestProgram : public QObject
{
    Q_OBJECT
private slots:
    void messageBoxes()
    {
        const platform::MessageHandler recorder = platform::SetMessageHandler({});
        const ShownBox error = showAndConfirm([] { platform::ShowErrorMessage(QStringLiteral("it broke")); });
        QCOMPARE(error.caption, QStringLiteral("Scriva"));
        QCOMPARE(error.text, QStringLiteral("it broke"));
        QCOMPARE(error.icon, QMessageBox::Critical);
        QCOMPARE(error.buttons, 1);

        const ShownBox plain =
            showAndConfirm([] { platform::ShowPlainMessage(QStringLiteral("<b>50%s</b>")); });
        QCOMPARE(plain.caption, QStringLiteral("Scriva"));
        QCOMPARE(plain.text, QStringLiteral("<b>50%s</b>"));
        QCOMPARE(plain.format, Qt::PlainText);
        QCOMPARE(plain.buttons, 1);
        platform::SetMessageHandler(recorder);
    }

    void escapedExceptionShowsTheErrorBoxAndTheProgramGoesOn()
    {
        TestEnvironment env;
        QTimer::singleShot(0, [] { throw std::runtime_error("something failed"); });
        QTRY_COMPARE(env.errors, QStringList{QStringLiteral("something failed")});
        bool later = false;
        QTimer::singleShot(0, [&later] { later = true; });
        QTRY_VERIFY(later);
    }

    void badCoordinateAtLoadShowsTheErrorBoxAndKeepsTheDataFile()
    {
        TestEnvironment env;
        const std::string data = "MiniGesetzt=0\nMiniTop=abc\nMiniLeft=20\nMaxiTop=30\nMaxiLeft=40\n"
                                 "[Kurznotiz]\nkeep\n{----------}\n\n[Alpha]\nline\n";
        env.writeDataFile(data);
        env.createMainWindow();
        Form1->show();
        // The load runs from its timer inside the loop; its error reaches the application.
        QTRY_COMPARE(env.errors.size(), 1);
        QVERIFY(env.errors.first().contains(QLatin1String("abc")));
        QVERIFY(Form1->isVisible());
        QVERIFY(!Form1->Timer1->isActive());
        // Longer than the load timer's 100 ms: a load tried again would have failed again.
        QTest::qWait(150);
        QCOMPARE(env.errors.size(), 1);
        delete Form1;
        Form1 = nullptr;
        QCOMPARE(env.readDataFile(), data);
    }

    void closingTheWindowEndsTheLoopWithTheExitSave()
    {
        TestEnvironment env;
        startWindows(env, kLoadedData);
        Form1->FlatMemo2->SetLines({QStringLiteral("typed")});
        QTimer::singleShot(0, Form1, &QWidget::close);
        QCOMPARE(QApplication::exec(), 0);
        QVERIFY(!Form1->isVisible());
        delete Form1;
        Form1 = nullptr;
        QVERIFY(env.readDataFile().find("[Kurznotiz]\ntyped\n{----------}\n\n[Alpha]\nline\n") !=
                std::string::npos);
    }

    void terminationRequestsEndTheLoop_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
        QTest::newRow("end of the session") << 0;
    }

    void terminationRequestsEndTheLoop()
    {
        QFETCH(int, signal);
        platform::QuitOnTerminationRequests();
        TestEnvironment env;
        startWindows(env, kLoadedData);
        Form3->show();
        QTimer::singleShot(20, [signal] {
            if (signal != 0) {
                ::raise(signal);
            } else {
                // What the session manager's last word becomes in the toolkit.
                QEvent quit(QEvent::Quit);
                QCoreApplication::sendEvent(qApp, &quit);
            }
        });
        QTimer watchdog;
        watchdog.setSingleShot(true);
        bool timedOut = false;
        connect(&watchdog, &QTimer::timeout, this, [&timedOut] {
            timedOut = true;
            QCoreApplication::exit(1);
        });
        watchdog.start(10000);
        QCOMPARE(QApplication::exec(), 0);
        QVERIFY(!timedOut);
        QVERIFY(!Form1->isVisible());
    }

    void realProgramEndsWithItsExitSave_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }

    void realProgramEndsWithItsExitSave()
    {
        QFETCH(int, signal);
        const QString program = qEnvironmentVariable("SCRIVA_EXECUTABLE");
        QVERIFY2(QFile::exists(program), "SCRIVA_EXECUTABLE names no program");
        TestEnvironment env;
        // Mini mode, the header on one line, line feeds only: loadable, but not the form the
        // program writes. A load in mini mode leaves "Scriva.tmp" behind, which tells that the
        // load has run.
        const std::string original = "MiniGesetzt=1 MiniTop=40 MiniLeft=30 MaxiTop=7 MaxiLeft=9 [Kurznotiz]\n"
                                     "quick\n{----------}\n\n[Alpha]\nline\n";
        env.writeRaw(QStringLiteral("ScrivaIt.ini"), original);

        QProcess scriva;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        scriva.setProcessEnvironment(environment);
        scriva.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        scriva.start(program, {});
        QVERIFY(scriva.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(env.exists(QStringLiteral("Scriva.tmp")), 20000);
        QCOMPARE(env.readRaw(QStringLiteral("ScrivaIt.ini")), original);

        ::kill(pid_t(scriva.processId()), signal);
        QVERIFY(scriva.waitForFinished(20000));
        QCOMPARE(scriva.exitStatus(), QProcess::NormalExit);
        QCOMPARE(scriva.exitCode(), 0);
        QCOMPARE(env.readRaw(QStringLiteral("Scriva.bak")), original);
        QCOMPARE(env.readRaw(QStringLiteral("ScrivaIt.ini")),
                 toDisk("MiniGesetzt=1\nMiniTop=40\nMiniLeft=30\nMaxiTop=7\nMaxiLeft=9\n[Kurznotiz]\n"
                        "quick\n{----------}\n\n[Alpha]\nline\n"));
        QVERIFY(!env.exists(QStringLiteral("Scriva.tmp")));
    }

    // The window's pictures are all PNG: a start that asks Qt's image reader for them first has
    // it look through every installed image plugin (SVG, JPEG, GIF...), at every start.
    void realProgramStartsWithoutLookingThroughImagePlugins()
    {
        TestEnvironment env;
        env.writeRaw(QStringLiteral("ScrivaIt.ini"), kLoadedData);
        QProcess scriva;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("QT_DEBUG_PLUGINS"), QStringLiteral("1"));
        scriva.setProcessEnvironment(environment);
        scriva.start(qEnvironmentVariable("SCRIVA_EXECUTABLE"), {});
        QVERIFY(scriva.waitForStarted());
        QVERIFY(WaitUntilIdle(scriva.processId()));
        ::kill(pid_t(scriva.processId()), SIGTERM);
        QVERIFY(scriva.waitForFinished(20000));
        const QString told = QString::fromLocal8Bit(scriva.readAllStandardError());
        // The platform plugins are looked for in any case: proof that the lookups are reported.
        QVERIFY2(told.contains(QStringLiteral("/platforms")), qPrintable(told));
        QVERIFY2(!told.contains(QStringLiteral("/imageformats")), qPrintable(told));
    }
};

int main(int argc, char** argv)
{
    platform::Application app(argc, argv);
    TestProgram test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_program.moc"
