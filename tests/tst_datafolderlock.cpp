// Two copies of the program on one data folder, each with a runtime folder of its own (two
// sessions of one user, or two machines sharing the home folder): the folder's lock keeps the
// second copy away, so neither overwrites the other's quick note, and a copy that ended in
// any way leaves the folder to the next one.
#include "main/u_Scriva.h"
#include "store/notestore.h"
#include "support/storefixture.h"
#include "support/testenv.h"
#include "widgets/TFlatMemo.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace
{

const QByteArray kDataFile = diskForm(plainDataFile("theirs\n{----------}\n\n[entry]\nline\n"));

/// The real program on the offscreen platform with the test's data folder and a runtime
/// folder of its own.
std::unique_ptr<QProcess> startCopy(const QString& runtimeFolder)
{
    QDir().mkpath(runtimeFolder);
    QFile::setPermissions(runtimeFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder);
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(qEnvironmentVariable("SCRIVA_EXECUTABLE"), {});
    process->waitForStarted(20000);
    return process;
}

/// Waits until the copy has made its start-up backup, the sign that it holds the folder.
bool waitForBackup(const TestEnvironment& env, const QProcess& copy)
{
    QElapsedTimer waited;
    waited.start();
    while (!env.exists(QStringLiteral("Scriva.bak"))) {
        if (copy.state() != QProcess::Running || waited.elapsed() > 30000)
            return false;
        QTest::qWait(50);
    }
    return true;
}

} // namespace

class TestDataFolderLock : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY2(QFileInfo(qEnvironmentVariable("SCRIVA_EXECUTABLE")).isExecutable(),
                 "SCRIVA_EXECUTABLE names no program");
    }

    void secondCopyEndsAndLosesNoEdit()
    {
        TestEnvironment env;
        env.writeRaw(QStringLiteral("ScrivaIt.ini"), kDataFile.toStdString());
        env.createMainWindow();
        env.load();
        Form1->FlatMemo2->setPlainText(QStringLiteral("typed here"));
        SaveHeaderAndQuickNote();
        const QByteArray saved = rawDataFile(env);
        const QByteArray backup = rawFile(env, QStringLiteral("Scriva.bak"));

        QTemporaryDir otherSession;
        const std::unique_ptr<QProcess> second = startCopy(otherSession.filePath(QStringLiteral("runtime")));
        // A copy that ran would sit in its event loop until ended, and its exit save would
        // write the quick note it loaded over the one typed here.
        QVERIFY2(second->waitForFinished(30000), "the second copy kept running");
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        QCOMPARE(rawDataFile(env), saved);
        QCOMPARE(rawFile(env, QStringLiteral("Scriva.bak")), backup);

        Form1->FlatMemo2->setPlainText(QStringLiteral("typed here\nand more"));
        delete Form1;
        QVERIFY(rawDataFile(env).contains("typed here\r\nand more\r\n"));
    }

    void folderFreedWhenTheHolderEnds_data()
    {
        QTest::addColumn<bool>("killed");
        QTest::newRow("ended by the desktop") << false;
        // The kernel drops the lock with the process: nothing stale is left behind.
        QTest::newRow("killed") << true;
    }

    void folderFreedWhenTheHolderEnds()
    {
        QFETCH(bool, killed);

        TestEnvironment env;
        env.writeRaw(QStringLiteral("ScrivaIt.ini"), kDataFile.toStdString());
        QTemporaryDir sessions;
        const std::unique_ptr<QProcess> first = startCopy(sessions.filePath(QStringLiteral("first")));
        QVERIFY(waitForBackup(env, *first));
        if (killed)
            first->kill();
        else
            first->terminate();
        QVERIFY(first->waitForFinished(30000));
        QFile::remove(env.filePath(QStringLiteral("Scriva.bak")));

        const std::unique_ptr<QProcess> next = startCopy(sessions.filePath(QStringLiteral("next")));
        QVERIFY2(waitForBackup(env, *next), "the next copy did not take the folder");
        next->terminate();
        QVERIFY(next->waitForFinished(30000));
        QCOMPARE(next->exitCode(), 0);
        QVERIFY(rawDataFile(env).contains("[entry]\r\nline\r\n"));
    }
};

QTEST_MAIN(TestDataFolderLock)
#include "tst_datafolderlock.moc"
