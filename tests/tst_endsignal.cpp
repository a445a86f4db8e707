// An end signal that comes while the program ends for the restart after an edit: the exit
// save runs as after any end, and no new copy comes up (a logout in that second would
// otherwise leave a copy running in a dying session). The signals go through the program's
// own handlers; the end runs the steps that main() runs after its message loop.
#include "editor/u_ScrivaEinst.h"
#include "main/u_Scriva.h"
#include "platform/application.h"
#include "support/storefixture.h"
#include "support/testenv.h"
#include "widgets/TFlatMemo.h"

#include <QtTest>
#include <csignal>

class TestEndSignal : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { platform::QuitOnTerminationRequests(); }

    void endSignalCancelsThePendingRestart_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("restarts");
        QTest::newRow("no signal") << 0 << true;
        QTest::newRow("SIGTERM") << SIGTERM << false;
        QTest::newRow("SIGINT") << SIGINT << false;
        QTest::newRow("SIGHUP") << SIGHUP << false;
    }

    void endSignalCancelsThePendingRestart()
    {
        QFETCH(int, signal);
        QFETCH(bool, restarts);
        platform::ForgetEndSignal();
        TestEnvironment env;
        env.writeDataFile(std::string(plainDataFile("before\n{----------}\n\n[Books]\nx\n")));
        env.createMainWindow();
        env.load();
        Form3 = new TForm3;

        Form3->RestartAfterEdit();
        // Typed in the moment before the window went; the signal comes while the program ends.
        Form1->FlatMemo2->SetLines({QStringLiteral("typed last")});
        if (signal != 0)
            QCOMPARE(::raise(signal), 0);
        delete Form3;
        Form3 = nullptr;
        delete Form1;
        Form1 = nullptr;

        QCOMPARE(env.readDataFile(), std::string(plainDataFile("typed last\n{----------}\n\n[Books]\nx\n")));
        QCOMPARE(RestartRequested(), restarts);
        QVERIFY(env.messages.isEmpty());
    }
};

QTEST_MAIN(TestEndSignal)
#include "tst_endsignal.moc"
