// A data file that is there but that the load cannot read whole is never replaced in that
// run: not by the autosave, a mode switch, an entry writer or the exit save. Its bytes, its
// mode, its owner and, for a link, the link stay as they were; every entry writer says that
// it could not write. The read-only file and another user's file are tried as an unprivileged
// user, since root may open any file: the test runs itself again under setpriv.
#include "main/u_Scriva.h"
#include "store/notestore.h"
#include "support/realprogram.h"
#include "support/storefixture.h"
#include "support/testenv.h"
#include "widgets/TDFSToolBar.h"
#include "widgets/TFlatMemo.h"

#include <QApplication>
#include <QProcess>
#include <QtTest>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

const QString kWarning = QStringLiteral("Warning! I was not able to open my INI-file!!!");
const QByteArray kStored = diskForm(plainDataFile("the quick note\n{----------}\n\n[a]\n1\n"));
// The environment variable that tells this program to run as the unprivileged child.
constexpr const char* kChildHome = "SCRIVA_FAILED_LOAD_HOME";
constexpr uid_t kSpareId = 65534;

/// The load (with `loadFault` on its file steps), then every writer as the user reaches it:
/// typing and the autosave, a roll-up, an add, an erase, a change, the end. Returns the
/// messages shown.
QStringList loadThenTryEveryWriter(TestEnvironment& env, const platform::FileFaultHook& loadFault = {})
{
    env.createMainWindow();
    {
        FileFaults faults(loadFault);
        env.load();
    }
    Form1->FlatMemo2->setPlainText(QStringLiteral("typed after the warning"));
    Form1->Timer3Timer();
    Form1->DFSToolBar1->SetMaximized(false);
    TFlatMemo dialogMemo;
    dialogMemo.setPlainText(QStringLiteral("new"));
    AppendEntry(QStringLiteral("x"), &dialogMemo);
    RemoveEntry(QStringLiteral("a"));
    ChangeEntry(QStringLiteral("a"), &dialogMemo);
    delete Form1;
    return env.messages;
}

/// One warning from the load and one from each entry writer; the saves, which come only on
/// the way out after such a load, add none.
const QStringList kEveryWriterWarned(4, kWarning);

/// What stands at `path`, as far as a replacement could change it.
QString describe(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info {
    };
    if (::lstat(name.constData(), &info) != 0)
        return QStringLiteral("nothing");
    QString text = QStringLiteral("mode %1, owner %2").arg(info.st_mode, 0, 8).arg(info.st_uid);
    if (S_ISLNK(info.st_mode))
        return text + QStringLiteral(", a link to ") + QFile::symLinkTarget(path) + QStringLiteral(": ") +
               describe(QFile::symLinkTarget(path));
    if (S_ISREG(info.st_mode))
        text += QStringLiteral(", bytes ") + QString::fromLatin1(rawFileAt(path).toHex());
    return text;
}

/// The child: the same writers as the unprivileged user, on the data home the parent made.
int runAsChild(int argc, char** argv)
{
    QApplication app(argc, argv);
    TestEnvironment env;
    qputenv("XDG_DATA_HOME", qgetenv(kChildHome));
    const QStringList messages = loadThenTryEveryWriter(env);
    if (messages == kEveryWriterWarned)
        return 0;
    std::fprintf(stderr, "messages shown: %s\n", qPrintable(messages.join(QStringLiteral(" | "))));
    return 1;
}

} // namespace

class TestFailedLoad : public QObject
{
    Q_OBJECT
private slots:
    void unreadableFileStays_data();
    void unreadableFileStays();
    void unprivilegedUser_data();
    void unprivilegedUser();
    void realProgramWithAFifoEnds();
};

void TestFailedLoad::unreadableFileStays_data()
{
    QTest::addColumn<QString>("cause");
    for (const char* cause : {"read error", "read error half-way", "open error", "out of memory", "a FIFO",
                              "a dangling link", "a link to another user's file"})
        QTest::newRow(cause) << cause;
}

void TestFailedLoad::unreadableFileStays()
{
    QFETCH(QString, cause);

    TestEnvironment env;
    env.writeRaw(QStringLiteral("ScrivaIt.ini"), kStored.toStdString());
    QVERIFY(
        QFile::setPermissions(env.dataFilePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    platform::FileFaultHook loadFault;
    if (cause == QLatin1String("read error")) {
        loadFault = [](platform::FileStep step) {
            return step == platform::FileStep::Read ? EIO : 0;
        };
    } else if (cause == QLatin1String("read error half-way")) {
        // A file larger than one read, whose second read fails: what was read of it before
        // must not count as the notebook.
        QByteArray large = plainDataFile("the quick note\n{----------}\n");
        for (int i = 0; large.size() < (3 << 20); ++i)
            large += "\n[entry " + QByteArray::number(i) + "]\nsome line of the entry\n";
        env.writeRaw(QStringLiteral("ScrivaIt.ini"), diskForm(large).toStdString());
        auto reads = std::make_shared<int>(0);
        loadFault = [reads](platform::FileStep step) {
            return step == platform::FileStep::Read && ++*reads == 2 ? EIO : 0;
        };
    } else if (cause == QLatin1String("open error")) {
        loadFault = [](platform::FileStep step) {
            return step == platform::FileStep::Open ? EIO : 0;
        };
    } else if (cause == QLatin1String("out of memory")) {
        loadFault = [](platform::FileStep step) -> int {
            if (step == platform::FileStep::Read)
                throw std::bad_alloc();
            return 0;
        };
    } else if (cause == QLatin1String("a FIFO")) {
        QVERIFY(QFile::remove(env.dataFilePath()));
        QCOMPARE(::mkfifo(QFile::encodeName(env.dataFilePath()).constData(), 0600), 0);
    } else if (cause == QLatin1String("a dangling link")) {
        QVERIFY(QFile::remove(env.dataFilePath()));
        QVERIFY(QFile::link(env.filePath(QStringLiteral("synced/ScrivaIt.ini")), env.dataFilePath()));
    } else {
        if (::geteuid() != 0)
            QSKIP("making a file owned by another user needs root");
        const QString elsewhere = env.filePath(QStringLiteral("theirs.ini"));
        QVERIFY(QFile::rename(env.dataFilePath(), elsewhere));
        QCOMPARE(::chown(QFile::encodeName(elsewhere).constData(), kSpareId, kSpareId), 0);
        QVERIFY(QFile::link(elsewhere, env.dataFilePath()));
    }
    const QString before = describe(env.dataFilePath());

    QCOMPARE(loadThenTryEveryWriter(env, loadFault), kEveryWriterWarned);
    QCOMPARE(describe(env.dataFilePath()), before);
    QVERIFY(!env.exists(QStringLiteral("Scriva.tmp")));
}

void TestFailedLoad::unprivilegedUser_data()
{
    QTest::addColumn<bool>("ownFile"); // else the data file belongs to root
    QTest::newRow("read-only file (0444)") << true;
    QTest::newRow("another user's file") << false;
}

void TestFailedLoad::unprivilegedUser()
{
    QFETCH(bool, ownFile);

    TestEnvironment env;
    env.writeRaw(QStringLiteral("ScrivaIt.ini"), kStored.toStdString());
    if (::geteuid() != 0) {
        // Already unprivileged: the read-only file is tried right here.
        if (!ownFile)
            QSKIP("making a file owned by another user needs root; as root this case runs under setpriv");
        QVERIFY(QFile::setPermissions(env.dataFilePath(),
                                      QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        const QString before = describe(env.dataFilePath());
        QCOMPARE(loadThenTryEveryWriter(env), kEveryWriterWarned);
        QCOMPARE(describe(env.dataFilePath()), before);
        QVERIFY(!env.exists(QStringLiteral("Scriva.tmp")));
        return;
    }

    // The data home belongs to the spare user, as a home does; only the data file may not.
    const QString dataHome = QDir::cleanPath(env.dataFolder() + QStringLiteral("../.."));
    for (const QString& folder : {dataHome, dataHome + QStringLiteral("/Velbrook"), env.dataFolder()})
        QCOMPARE(::chown(QFile::encodeName(folder).constData(), kSpareId, kSpareId), 0);
    QCOMPARE(::chmod(QFile::encodeName(QFileInfo(dataHome).path()).constData(), 0755), 0);
    const QByteArray dataFile = QFile::encodeName(env.dataFilePath());
    if (ownFile) {
        QCOMPARE(::chown(dataFile.constData(), kSpareId, kSpareId), 0);
        QCOMPARE(::chmod(dataFile.constData(), 0444), 0);
    } else {
        QCOMPARE(::chmod(dataFile.constData(), 0644), 0);
    }
    const QString before = describe(env.dataFilePath());

    // A copy of this program where the spare user may run it, wherever the build lies.
    const QString self = QFileInfo(dataHome).path() + QStringLiteral("/tst_failedload");
    QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), self));
    QVERIFY(QFile::setPermissions(self, QFile::permissions(self) | QFile::ExeOther | QFile::ReadOther));

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildHome), dataHome);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("setpriv"),
                {QStringLiteral("--reuid=%1").arg(kSpareId), QStringLiteral("--regid=%1").arg(kSpareId),
                 QStringLiteral("--clear-groups"), QStringLiteral("--"),
                 QCoreApplication::applicationFilePath()});
    QVERIFY2(child.waitForFinished(60000), "the unprivileged copy of this test did not end");
    const QByteArray output = child.readAll();
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() == 127 || output.startsWith("setpriv"))
        QFAIL(qPrintable(
            "cannot run as the unprivileged user " + QString::number(kSpareId) +
            " with setpriv (util-linux), which this case needs: " + QString::fromLocal8Bit(output)));
    QVERIFY2(child.exitCode() == 0,
             qPrintable("as the unprivileged user, not every writer warned, or one crashed: " +
                        QString::fromLocal8Bit(output)));
    QCOMPARE(describe(env.dataFilePath()), before);
    QVERIFY(!env.exists(QStringLiteral("Scriva.tmp")));
}

void TestFailedLoad::realProgramWithAFifoEnds()
{
    QVERIFY2(QFile::exists(qEnvironmentVariable("SCRIVA_EXECUTABLE")), "SCRIVA_EXECUTABLE names no program");
    TestEnvironment env;
    env.createDataFolder();
    QCOMPARE(::mkfifo(QFile::encodeName(env.dataFilePath()).constData(), 0600), 0);
    const QString before = describe(env.dataFilePath());

    // Neither the backup nor the load waits for a writer to the FIFO: the program shows its
    // warning in a message loop, where an end signal reaches it, and the exit save that
    // follows shows nothing that would hold up the end.
    RealProgram scriva;
    QVERIFY(scriva.started());
    QVERIFY(scriva.waitUntilIdle());
    scriva.signal(SIGTERM);
    QVERIFY2(scriva.waitForEnd(20000), "the program hangs on a FIFO in place of its data file");
    QVERIFY(scriva.endedNormally());
    QCOMPARE(describe(env.dataFilePath()), before);
    QVERIFY(!env.exists(QStringLiteral("Scriva.tmp")));
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet(kChildHome))
        return runAsChild(argc, argv);
    QApplication app(argc, argv);
    TestFailedLoad test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_failedload.moc"
