// The real program on a notebook of 100,000 entries, killed (SIGKILL) at random moments of
// its start (the backup, the load) and of its exit save: the data file is always exactly
// the old or the new version, and Scriva.bak the previous backup or a whole copy of the
// data file, never a part. SCRIVA_CRASH_ROUNDS sets the number of kills (50 by default),
// SCRIVA_CRASH_SEED the random sequence (printed at the start, to repeat a run).
#include "support/realprogram.h"
#include "support/storefixture.h"
#include "support/testenv.h"

#include <QRandomGenerator>
#include <QThread>
#include <QtTest>
#include <csignal>

namespace
{

constexpr int kEntries = 100000;
constexpr int kDefaultRounds = 50;
const QByteArray kPreviousBackup = diskForm(plainDataFile("an older backup\n{----------}\n\n[old]\n"));

/// The notebook before the run. Its quick note ends with empty lines, which the exit save
/// drops, so that the saved version differs from it.
QByteArray oldNotebook()
{
    QByteArray text = "MiniGesetzt=0\nMiniTop=0\nMiniLeft=0\nMaxiTop=30\nMaxiLeft=40\n[Kurznotiz]\n"
                      "keep me\n\n\n{----------}\n";
    text.reserve(kEntries * 48);
    for (int i = 0; i < kEntries; ++i)
        text += "\n[entry " + QByteArray::number(i) + "]\nthe lines of entry " + QByteArray::number(i) + "\n";
    return diskForm(text);
}

} // namespace

class TestCrash : public QObject
{
    Q_OBJECT
private slots:
    void killedAtAnyMoment();
};

void TestCrash::killedAtAnyMoment()
{
    QVERIFY2(QFile::exists(qEnvironmentVariable("SCRIVA_EXECUTABLE")), "SCRIVA_EXECUTABLE names no program");
    const int rounds = qEnvironmentVariableIsSet("SCRIVA_CRASH_ROUNDS")
                           ? qEnvironmentVariableIntValue("SCRIVA_CRASH_ROUNDS")
                           : kDefaultRounds;
    const quint32 seed = qEnvironmentVariableIsSet("SCRIVA_CRASH_SEED")
                             ? quint32(qEnvironmentVariableIntValue("SCRIVA_CRASH_SEED"))
                             : QRandomGenerator::global()->generate();
    qInfo("%d kills, SCRIVA_CRASH_SEED=%u", rounds, seed);
    QRandomGenerator random(seed);

    TestEnvironment env;
    const QByteArray old = oldNotebook();
    auto reset = [&] {
        env.writeRaw(QStringLiteral("ScrivaIt.ini"), old.toStdString());
        env.writeRaw(QStringLiteral("Scriva.bak"), kPreviousBackup.toStdString());
        // A copy killed while it made its single-instance guard leaves an empty guard file,
        // which keeps the next copy from starting for a few seconds; that is the guard's
        // own matter, not this test's.
        const QDir runtime(qEnvironmentVariable("XDG_RUNTIME_DIR"));
        for (const QString& name : runtime.entryList(QDir::Files | QDir::Hidden))
            QFile::remove(runtime.filePath(name));
    };

    // A run that is not killed: how long the start and the end take, and the new version.
    reset();
    qint64 startMs = 0;
    qint64 endMs = 0;
    {
        RealProgram scriva;
        QVERIFY(scriva.started());
        QVERIFY2(scriva.waitUntilIdle(), "the program did not come to rest after its load");
        startMs = scriva.sinceStart() - 500;
        QElapsedTimer end;
        end.start();
        scriva.signal(SIGTERM);
        QVERIFY(scriva.waitForEnd());
        endMs = end.elapsed();
    }
    const QByteArray saved = rawDataFile(env);
    QVERIFY(saved != old);
    QVERIFY(saved.endsWith("\r\n[entry 99999]\r\nthe lines of entry 99999\r\n"));
    QCOMPARE(rawFile(env, QStringLiteral("Scriva.bak")), old);
    qInfo("start %lld ms, end %lld ms", startMs, endMs);

    int outcomes[2][2] = {}; // [kill at the end][data file new], and at the start [backup new]
    for (int round = 0; round < rounds; ++round) {
        reset();
        const bool atEnd = round % 2 == 1;
        const QByteArray label = QByteArray(atEnd ? "kill in the exit save" : "kill in the start") +
                                 ", round " + QByteArray::number(round) + ", seed " +
                                 QByteArray::number(seed);
        {
            RealProgram scriva;
            QVERIFY2(scriva.started(), label);
            if (atEnd) {
                QVERIFY2(scriva.waitUntilIdle(), label);
                scriva.signal(SIGTERM);
                QThread::usleep(random.bounded(quint32(endMs * 1000 + 1)));
            } else {
                QThread::usleep(random.bounded(quint32(startMs * 1000 + 1)));
            }
            scriva.signal(SIGKILL);
            QVERIFY2(scriva.waitForEnd(), label);
        }
        const QByteArray data = rawDataFile(env);
        const QByteArray backup = rawFile(env, QStringLiteral("Scriva.bak"));
        QVERIFY2(data == old || data == saved, label + ": the data file is neither version");
        QVERIFY2(backup == kPreviousBackup || backup == old, label + ": Scriva.bak is a part");
        ++outcomes[atEnd][atEnd ? data == saved : backup == old];
    }
    qInfo("killed in the start: %d before the backup was in place, %d after; in the exit save: %d before "
          "the new version was in place, %d after",
          outcomes[0][0], outcomes[0][1], outcomes[1][0], outcomes[1][1]);
}

QTEST_MAIN(TestCrash)
#include "tst_crash.moc"
