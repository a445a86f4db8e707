// The data folder and the files beside the data file: where the folder is, the folder and
// file of a first start, and the backup that every start makes.
#include "main/u_Scriva.h"
#include "platform/filefaults.h"
#include "store/notestore.h"
#include "store/storeaccess.h"
#include "support/storefixture.h"
#include "support/testenv.h"
#include "widgets/TDFSToolBar.h"
#include "widgets/TFlatListBox.h"

#include <QtTest>
#include <atomic>
#include <sys/stat.h>
#include <thread>

namespace
{

mode_t permissions(const QString& path)
{
    struct stat info {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

} // namespace

class TestDataFile : public QObject
{
    Q_OBJECT
private slots:
    void dataFolderFollowsTheDataHome();
    void firstStartCreatesPrivateFolderWithEmptyNotebook();
    void existingFolderWithoutDataFileGetsNoFile();
    void startupBackup_data();
    void startupBackup();
    void startupBackupKeepsAFullerOneAsAVersion_data();
    void startupBackupKeepsAFullerOneAsAVersion();
    void startupBackupAbandonedOnlyWhenNothingWaitsForIt_data();
    void startupBackupAbandonedOnlyWhenNothingWaitsForIt();
};

void TestDataFile::dataFolderFollowsTheDataHome()
{
    TestEnvironment env;
    QCOMPARE(QString::fromStdString(GetDataFolder("ScrivaIt")), env.dataFolder());
    QVERIFY(env.dataFolder().endsWith(QLatin1Char('/')));

    // Built anew at every call, never cached.
    QTemporaryDir other;
    qputenv("XDG_DATA_HOME", QFile::encodeName(other.path()));
    QCOMPARE(QString::fromStdString(DataFilePath("ScrivaIt.ini")),
             other.path() + "/Velbrook/ScrivaIt/ScrivaIt.ini");
}

void TestDataFile::firstStartCreatesPrivateFolderWithEmptyNotebook()
{
    TestEnvironment env;
    QVERIFY(!QFileInfo::exists(env.dataFolder()));
    env.createMainWindow();

    QCOMPARE(permissions(env.dataFolder()), mode_t(0700));
    QCOMPARE(permissions(QFileInfo(env.dataFolder() + "..").canonicalFilePath()), mode_t(0700));
    QCOMPARE(rawDataFile(env), diskForm("MiniGesetzt=0\nMiniTop=0\nMiniLeft=0\nMaxiTop=0\nMaxiLeft=0\n"
                                        "[Kurznotiz]\n{----------}\n"));
    QVERIFY(!env.exists(QStringLiteral("Scriva.tmp")));

    env.load();
    QVERIFY(env.messages.isEmpty());
    QVERIFY(Form1->DFSToolBar1->Maximized());
    QCOMPARE(QPoint(Form1->Left(), Form1->Top()), QPoint(0, 0));
    QCOMPARE(Form1->FlatListBox1->Count(), 0);
}

void TestDataFile::existingFolderWithoutDataFileGetsNoFile()
{
    TestEnvironment env;
    env.createDataFolder();
    env.createMainWindow();
    // The load's warning and the end of the program come next (the loader's tests); the
    // folder someone made is not filled behind the user's back.
    QVERIFY(!env.exists(QStringLiteral("ScrivaIt.ini")));
    QVERIFY(!env.exists(QStringLiteral("Scriva.bak")));
}

void TestDataFile::startupBackup_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("olderBackup");
    QTest::addColumn<QByteArray>("backupAfter");

    const QByteArray mini =
        diskForm("MiniGesetzt=1\nMiniTop=3\nMiniLeft=4\nMaxiTop=5\nMaxiLeft=6\n[Kurznotiz]\n"
                 "quick\n{----------}\n\n[a]\nb\n");
    QTest::newRow("copy of the data file before the start") << mini << QByteArray("older\r\n") << mini;
    QTest::newRow("bytes copied as they are")
        << QByteArray("MiniGesetzt=0\nMiniTop=0\nMiniLeft=0\nMaxiTop=0\nMaxiLeft=0\n[Kurznotiz]\na\rb\n{-----"
                      "-----}\n")
        << QByteArray()
        << QByteArray("MiniGesetzt=0\nMiniTop=0\nMiniLeft=0\nMaxiTop=0\nMaxiLeft=0\n[Kurznotiz]\na\rb\n"
                      "{----------}\n");
    QTest::newRow("no data file: older backup survives")
        << QByteArray() << QByteArray("older\r\n") << QByteArray("older\r\n");
    QTest::newRow("no data file, no backup") << QByteArray() << QByteArray() << QByteArray();
}

void TestDataFile::startupBackupKeepsAFullerOneAsAVersion_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("olderBackup"); // its bytes, or "->" and where it links to
    QTest::addColumn<bool>("keptAsVersion");

    const QByteArray three = diskForm(plainDataFile("q\n{----------}\n\n[a]\n1\n\n[b]\n2\n\n[c]\n3\n"));
    const QByteArray one = diskForm(plainDataFile("q\n{----------}\n\n[a]\n1\n"));
    const QByteArray otherTwo = diskForm(plainDataFile("q\n{----------}\n\n[x]\n1\n\n[y]\n2\n"));
    // The story that lost the entries: the file went, or was cut short, and a run wrote it again.
    QTest::newRow("data file written again without its entries")
        << diskForm(plainDataFile("q\n{----------}\n")) << QString::fromLatin1(three) << true;
    QTest::newRow("data file cut short before its entries")
        << QByteArray("MiniGesetzt=0\r\nMini") << QString::fromLatin1(three) << true;
    QTest::newRow("fewer entries in the data file") << one << QString::fromLatin1(three) << true;
    // Bracket lines in the quick note are no entries; LF line ends count as CR LF ones.
    QTest::newRow("bracket lines before the separator")
        << one << QString::fromLatin1(diskForm(plainDataFile("[p]\n[q]\n{----------}\n\n[a]\n1\n"))) << false;
    QTest::newRow("LF line ends") << one
                                  << QString::fromLatin1(plainDataFile("q\n{----------}\n\n[a]\n\n[b]\n"))
                                  << true;
    QTest::newRow("as many entries, other names")
        << otherTwo << QString::fromLatin1(diskForm(plainDataFile("q\n{----------}\n\n[a]\n1\n\n[b]\n2\n")))
        << false;
    QTest::newRow("more entries in the data file") << three << QString::fromLatin1(one) << false;
    QTest::newRow("no older backup") << three << QString() << false;
    // A backup that cannot be read is replaced all the same, and what it stands for stays.
    QTest::newRow("backup that is a link to a folder") << one << QStringLiteral("->folder") << false;
    QTest::newRow("backup whose read fails") << one << QStringLiteral("->/proc/self/mem") << false;
}

void TestDataFile::startupBackupKeepsAFullerOneAsAVersion()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, olderBackup);
    QFETCH(bool, keptAsVersion);

    TestEnvironment env;
    env.createDataFolder();
    env.writeRaw(QStringLiteral("ScrivaIt.ini"), data.toStdString());
    QTemporaryDir elsewhere;
    const QString bak = env.filePath(QStringLiteral("Scriva.bak"));
    if (olderBackup.startsWith(QLatin1String("->"))) {
        QString target = olderBackup.mid(2);
        if (QDir::isRelativePath(target)) {
            target = elsewhere.filePath(target);
            QVERIFY(QDir().mkpath(target + QStringLiteral("/inside")));
        }
        QVERIFY(QFile::link(target, bak));
    } else if (!olderBackup.isNull()) {
        env.writeRaw(QStringLiteral("Scriva.bak"), olderBackup.toStdString());
    }

    env.createMainWindow();

    QCOMPARE(rawFile(env, QStringLiteral("Scriva.bak")), data);
    const QStringList versions = QDir(env.filePath(QStringLiteral("ScrivaIt.versions")))
                                     .entryList({QStringLiteral("ScrivaIt-*.ini")}, QDir::Files);
    QCOMPARE(versions.size(), keptAsVersion ? 1 : 0);
    if (keptAsVersion)
        QCOMPARE(rawFile(env, QStringLiteral("ScrivaIt.versions/") + versions.first()),
                 olderBackup.toLatin1());
    if (olderBackup == QLatin1String("->folder"))
        QVERIFY(QFileInfo::exists(elsewhere.filePath(QStringLiteral("folder/inside"))));
}

// An end that writes nothing gives up the start-up backup it would otherwise wait for; the
// older backup stays whole, no half copy is left, and nobody is told of a failure. A save
// queued behind the copy still finds it made.
void TestDataFile::startupBackupAbandonedOnlyWhenNothingWaitsForIt_data()
{
    QTest::addColumn<bool>("saveQueuedBehind");
    QTest::newRow("the copy alone: ended early") << false;
    QTest::newRow("a save queued behind it: made") << true;
}

void TestDataFile::startupBackupAbandonedOnlyWhenNothingWaitsForIt()
{
    QFETCH(bool, saveQueuedBehind);
    TestEnvironment env;
    env.createDataFolder();
    const QByteArray data = plainDataFile("note\n{----------}\n\n[a]\nx\n");
    const QByteArray older = plainDataFile("older\n{----------}\n");
    env.writeRaw(QStringLiteral("ScrivaIt.ini"), data.toStdString());
    env.writeRaw(QStringLiteral("Scriva.bak"), older.toStdString());

    // The copy is held at its first read until the test has asked for the end.
    const std::thread::id window = std::this_thread::get_id();
    std::atomic<bool> reading{false};
    std::atomic<bool> release{false};
    const platform::FileFaultHook previous = platform::SetFileFaultHook([&, window](platform::FileStep step) {
        if (step == platform::FileStep::Read && std::this_thread::get_id() != window &&
            !reading.exchange(true))
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 0;
    });
    QTest::failOnWarning(QRegularExpression(QStringLiteral("backup")));
    MakeStartupBackupInBackground();
    QTRY_VERIFY_WITH_TIMEOUT(reading, 30000);
    if (saveQueuedBehind)
        store::QueueBackgroundSave([] {});
    AbandonStartupBackup();
    release = true;
    WaitForBackgroundSaves();
    platform::SetFileFaultHook(previous);

    QCOMPARE(rawFile(env, QStringLiteral("Scriva.bak")), saveQueuedBehind ? data : older);
    QVERIFY(!env.exists(QStringLiteral("Scriva.bak.tmp")));
    QVERIFY(env.messages.isEmpty());
    // Given up once, not for good: the next start's copy is made.
    MakeStartupBackupInBackground();
    WaitForBackgroundSaves();
    QCOMPARE(rawFile(env, QStringLiteral("Scriva.bak")), data);
}

void TestDataFile::startupBackup()
{
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, olderBackup);
    QFETCH(QByteArray, backupAfter);

    TestEnvironment env;
    env.createDataFolder();
    if (!data.isNull())
        env.writeRaw(QStringLiteral("ScrivaIt.ini"), data.toStdString());
    if (!olderBackup.isNull())
        env.writeRaw(QStringLiteral("Scriva.bak"), olderBackup.toStdString());

    env.createMainWindow();
    QCOMPARE(env.exists(QStringLiteral("Scriva.bak")), !backupAfter.isNull());
    QCOMPARE(rawFile(env, QStringLiteral("Scriva.bak")), backupAfter);

    // The whole run, with its saves, leaves the backup as the start made it.
    try {
        env.load();
    } catch (const std::exception&) {
    }
    delete Form1;
    QCOMPARE(rawFile(env, QStringLiteral("Scriva.bak")), backupAfter);
}

QTEST_MAIN(TestDataFile)
#include "tst_datafile.moc"
