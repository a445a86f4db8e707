// The single-instance guard: in one process through the tray component, and with the real
// program started as separate processes on the offscreen platform.
#include "support/desktopsession.h"
#include "support/realprogram.h"
#include "support/testenv.h"
#include "widgets/TTrayIcon.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <map>
#include <memory>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace
{

/// Puts environment variables back as they were when the scope ends.
class RestoredOnExit
{
public:
    // Reads the values at construction, so an instance has to be made before the test changes the
    // variables, as both users of it do.
    RestoredOnExit(std::initializer_list<const char*> names)
    {
        for (const char* name : names)
            m_saved.emplace_back(name, qgetenv(name));
    }
    ~RestoredOnExit()
    {
        for (const auto& [name, value] : m_saved)
            qputenv(name, value);
    }

private:
    // Holds the names as bare pointers without copying them, so callers must pass strings that
    // outlive the object, such as literals. The values are copies and stay valid when the
    // environment changes.
    std::vector<std::pair<const char*, QByteArray>> m_saved;
};

// The empty lines before the separator are there on purpose: since a save drops them, a copy that
// loads and saves this file changes its bytes, and a byte comparison shows it even though no note
// was edited.
const std::string kDataFile = "MiniGesetzt=0\nMiniTop=0\nMiniLeft=0\nMaxiTop=0\nMaxiLeft=0\n[Kurznotiz]\n"
                              "a quick note\nwith trailing empty lines that a save drops\n\n\n{----------}\n"
                              "\n[entry]\nline\n";

// Looks up the effective user, because Qt names its fallback runtime folder after that user; the
// name built from this must match Qt's exactly. Gives an empty string if the user has no account
// entry.
QString userName()
{
    const passwd* user = ::getpwuid(::geteuid());
    return user ? QString::fromLocal8Bit(user->pw_name) : QString();
}

// Reads the variable anew at each call, so the result, and guardPath() with it, follows a test
// that changes XDG_RUNTIME_DIR midway.
QString runtimeFolder()
{
    return qEnvironmentVariable("XDG_RUNTIME_DIR");
}

// The file name is the IDMessage that the in-process tests set, plus ".lock". The two must stay
// the same, or the tests would plant and look for a guard that the tray component does not use.
QString guardPath()
{
    return runtimeFolder() + QStringLiteral("/Scriva(1).lock");
}

/// The process number that the guard file names; 0 without a readable guard.
qint64 guardHolder()
{
    qint64 pid = 0;
    QString host;
    QString application;
    // getLockInfo() just reads the file. This temporary QLockFile does not take the lock, so
    // polling neither disturbs the holder nor removes the file when the object ends.
    if (!QLockFile(guardPath()).getLockInfo(&pid, &host, &application))
        return 0;
    return pid;
}

void setModified(const QString& path, const QDateTime& when)
{
    QFile file(path);
    // ReadWrite keeps the contents, where WriteOnly alone would truncate them. Call this after the
    // last write to the file, since a later write would set the time back to now.
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(when, QFileDevice::FileModificationTime));
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(file.write(bytes), bytes.size());
}

/// The contents of a guard file as a copy with this process's number writes it.
QByteArray guardContentsOfThisProcess()
{
    // The probe lives in a folder of its own so that it does not touch the guard under test. The
    // bytes are read while the probe still holds its lock, because releasing it deletes the file.
    // Failure gives a null array, which the caller tells apart from a guard that is meant to be
    // empty.
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("probe.lock"));
    QLockFile probe(path);
    if (!probe.tryLock(0))
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

/// Every file of a folder: its bytes and its modification time.
using FolderSnapshot = std::map<QString, std::pair<QByteArray, QDateTime>>;

// Takes in hidden files but does not enter subfolders, and leaves out a file it cannot open. The
// time is kept next to the bytes so that a rewrite with identical contents still counts as a
// change.
FolderSnapshot snapshot(const QString& folder)
{
    FolderSnapshot files;
    const QDir dir(folder);
    for (const QFileInfo& info : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        QFile file(info.filePath());
        if (file.open(QIODevice::ReadOnly))
            files[info.fileName()] = {file.readAll(), info.lastModified()};
    }
    return files;
}

// Gives name, size and time per file for a failure message; the contents are left out, so a
// difference in bytes alone shows here just if the size or time differs too.
QString describe(const FolderSnapshot& files)
{
    QString text;
    for (const auto& [name, contents] : files)
        text += name + QLatin1Char(' ') + QString::number(contents.first.size()) + QLatin1Char(' ') +
                contents.second.toString(Qt::ISODateWithMs) + QLatin1Char('\n');
    return text;
}

/// The real program, started with the test's private data and runtime folders.
std::unique_ptr<QProcess> startScriva()
{
    auto process = std::make_unique<QProcess>();
    // Copies this process's environment at the moment of the call, so the folders set up by the
    // TestEnvironment reach the program. That object therefore has to exist before the start.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process->setProcessEnvironment(environment);
    process->setProgram(qEnvironmentVariable("SCRIVA_EXECUTABLE"));
    // Returns without waiting for the program to be up. The caller owns the process, and since
    // QProcess kills a running program when it is destroyed, a test that stops at a failed check
    // leaves no copy behind.
    process->start();
    return process;
}

/// How long a wait here may take: a copy that starts while others end may wait that long.
constexpr int kGuardWaitMs = 30000;

bool running(const QProcess& process)
{
    // A process that is still Starting does not count, so callers that count copies wait for the
    // starts first.
    return process.state() == QProcess::Running;
}

/// Ends a copy as the desktop would (SIGTERM): its exit save runs, the exit code is 0.
void endNormally(QProcess& process)
{
    process.terminate();
    QVERIFY(process.waitForFinished(20000));
    // NormalExit shows that the program handled the signal and left by itself; a program simply
    // cut down by SIGTERM would be reported as CrashExit.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
}

} // namespace

// Qt Test runs the slots in order and calls the matching _data slot first to get the rows. The
// in-process half puts several tray components into one process, so they share a process number
// and the guard has to tell them apart by who holds the lock. The second half repeats the rule
// between separate programs.
class TestGuard : public QObject
{
    Q_OBJECT
private slots:
    // Runs before the tests, and a failure here stops the whole class, so the in-process tests
    // need SCRIVA_EXECUTABLE as well.
    void initTestCase()
    {
        const QString program = qEnvironmentVariable("SCRIVA_EXECUTABLE");
        QVERIFY2(QFileInfo(program).isExecutable(), "SCRIVA_EXECUTABLE names no program");
    }

    // --- in one process ---

    void secondHolderIsRefusedUntilTheFirstEnds()
    {
        TestEnvironment env;
        auto first = std::make_unique<TTrayIcon>();
        first->IDMessage = QStringLiteral("Scriva(1)");
        first->SetActive(true);
        QVERIFY(first->Loaded());
        QVERIFY(first->HoldsGuard());
        QCOMPARE(first->GuardPath(), guardPath());
        QCOMPARE(guardHolder(), QCoreApplication::applicationPid());

        TTrayIcon second;
        second.IDMessage = QStringLiteral("Scriva(1)");
        second.SetActive(true);
        QVERIFY(!second.Loaded());
        QVERIFY(!second.HoldsGuard());
        QVERIFY(!second.SystemTrayIcon()); // never an icon for a copy that ends
        QVERIFY(first->HoldsGuard());

        // Destroying the holder must remove its file. The refused second component still exists at
        // this point, which shows that a refused copy keeps no claim that would block the third.
        first.reset();
        QVERIFY(!QFile::exists(guardPath()));
        TTrayIcon third;
        third.IDMessage = QStringLiteral("Scriva(1)");
        QVERIFY(third.Loaded());
        QVERIFY(third.HoldsGuard());
    }

    // In the contents column, "this process" and "gone" are markers that the test replaces with
    // real guard bytes; other texts are written as they stand. An age of 0 leaves the file's time
    // at the moment of writing.
    void guardLeftBehindIsJudgedByWhetherAnyoneHoldsIt_data()
    {
        QTest::addColumn<QString>("contents");
        QTest::addColumn<int>("ageSeconds");
        QTest::addColumn<bool>("stillHeld");
        QTest::addColumn<bool>("takenOver");
        // A copy killed long ago whose process number came round to this copy.
        QTest::newRow("names this process") << "this process" << 0 << false << true;
        // An hour old and naming this very process, yet locked: neither the age nor the number may
        // free a guard that somebody holds.
        QTest::newRow("names this process, still held") << "this process" << 3600 << true << false;
        QTest::newRow("names a process that is gone") << "gone" << 0 << false << true;
        // A copy that died between creating the file and filling it.
        QTest::newRow("empty, old") << "" << 3600 << false << true;
        // Contents that name no process leave the age as evidence: after 3600 seconds the guard is
        // taken over, while an empty one of age 0 is left alone.
        QTest::newRow("unreadable, old") << "not a guard\n" << 3600 << false << true;
        // A copy that is starting right now has created it and is about to fill it.
        QTest::newRow("empty, just created") << "" << 0 << false << false;
    }
    void guardLeftBehindIsJudgedByWhetherAnyoneHoldsIt()
    {
        QFETCH(QString, contents);
        QFETCH(int, ageSeconds);
        QFETCH(bool, stillHeld);
        QFETCH(bool, takenOver);
        TestEnvironment env;

        QByteArray bytes = contents.toUtf8();
        // The number for "gone", 2147483000, still fits a signed 32-bit process number but lies
        // far above 4194304, the highest limit Linux allows, so no running process can have it.
        if (contents == QLatin1String("this process"))
            bytes = guardContentsOfThisProcess();
        else if (contents == QLatin1String("gone"))
            bytes = "2147483000\nscriva\n\n\n\n";
        // A null array means that the probe guard could not be made or read. The second condition
        // lets the rows with empty contents through.
        QVERIFY(!bytes.isNull() || contents.isEmpty());

        // A holder that is alive keeps its file locked, whatever the file says.
        int heldOpen = -1;
        writeFile(guardPath(), bytes);
        std::unique_ptr<QFile> holder;
        if (stillHeld) {
            holder = std::make_unique<QFile>(guardPath());
            QVERIFY(holder->open(QIODevice::ReadWrite));
            heldOpen = holder->handle();
            // flock() ties the lock to this opening of the file, not to the process. The tray
            // component opens the file separately and so meets the lock as it would another
            // program's. The holder is declared before the tray and outlives the checks.
            QCOMPARE(::flock(heldOpen, LOCK_EX | LOCK_NB), 0);
        }
        // Comes after the write, which would otherwise reset the time. The flock() does not hinder
        // it, being advisory.
        if (ageSeconds > 0)
            setModified(guardPath(), QDateTime::currentDateTime().addSecs(-ageSeconds));

        TTrayIcon tray;
        tray.IDMessage = QStringLiteral("Scriva(1)");
        QCOMPARE(tray.Loaded(), takenOver);
        QCOMPARE(tray.HoldsGuard(), takenOver);
        if (takenOver)
            QCOMPARE(guardHolder(), QCoreApplication::applicationPid());
        else
            QCOMPARE(QFile(guardPath()).size(), qint64(bytes.size()));
        // QLockFile uses a second lock file with this suffix while it clears away a stale one; a
        // leftover could get in the way of a later takeover.
        QVERIFY(!QFile::exists(guardPath() + QStringLiteral(".rmlock")));
    }

    void guardThatCannotBeMadeLetsTheCopyRun_data()
    {
        QTest::addColumn<QString>("obstacle");
        QTest::newRow("a folder holds the guard's name") << "folder";
        QTest::newRow("runtime folder open to others, no fallback") << "open runtime folder";
    }
    void guardThatCannotBeMadeLetsTheCopyRun()
    {
        QFETCH(QString, obstacle);
        TestEnvironment env;
        QTemporaryDir temp;
        // Declared after the environment and the temporary folder, so it is destroyed before them
        // and the variables are back before those two clean up.
        const RestoredOnExit restore{"XDG_RUNTIME_DIR", "TMPDIR"};
        if (obstacle == QLatin1String("folder")) {
            // A folder under the guard's name makes it impossible to create the file, although the
            // runtime folder itself is fine.
            QVERIFY(QDir().mkdir(guardPath()));
        } else {
            // Others may write here; Qt then turns to $TMPDIR/runtime-<user>, which is open
            // to others as well.
            const QString open = temp.filePath(QStringLiteral("open"));
            QVERIFY(QDir().mkdir(open));
            // QFileDevice permissions are hexadecimal digits for owner, user, group and others,
            // not octal modes: 0x7777 gives everybody full access.
            QVERIFY(QFile::setPermissions(open, QFileDevice::Permissions(0x7777)));
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(open));
            const QString fallback = temp.filePath(QStringLiteral("runtime-") + userName());
            QVERIFY(QDir().mkdir(fallback));
            // With 0x7755 group and others may read and enter but not write. That is already too
            // open for Qt, which wants a runtime folder reserved for its owner, so no folder is
            // left for the guard.
            QVERIFY(QFile::setPermissions(fallback, QFileDevice::Permissions(0x7755)));
            qputenv("TMPDIR", QFile::encodeName(temp.path()));
        }

        TTrayIcon first;
        first.IDMessage = QStringLiteral("Scriva(1)");
        QVERIFY(first.Loaded());
        QVERIFY(!first.HoldsGuard());
        // Without a guard a second copy cannot be noticed, so it runs too: failing to make the
        // guard must not keep the user from the program.
        TTrayIcon second;
        second.IDMessage = QStringLiteral("Scriva(1)");
        QVERIFY(second.Loaded());
        if (obstacle != QLatin1String("folder")) {
            QCOMPARE(first.GuardPath(), QString());
            // Nothing was put where others could reach it.
            QDirIterator shared(temp.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                                QDirIterator::Subdirectories);
            while (shared.hasNext())
                QVERIFY2(!shared.next().contains(QLatin1String("Scriva")), qPrintable(shared.filePath()));
        }
    }

    void guardFolderIsPrivateToTheUser_data()
    {
        QTest::addColumn<bool>("runtimeDirSet");
        QTest::newRow("XDG_RUNTIME_DIR set") << true;
        QTest::newRow("XDG_RUNTIME_DIR unset") << false;
    }
    void guardFolderIsPrivateToTheUser()
    {
        QFETCH(bool, runtimeDirSet);
        TestEnvironment env;
        QTemporaryDir temp;
        const RestoredOnExit restore{"XDG_RUNTIME_DIR", "TMPDIR"};
        if (!runtimeDirSet) {
            // The fallback folder is not created here, so the checks below apply to one made
            // during the test inside the temporary folder.
            qunsetenv("XDG_RUNTIME_DIR");
            qputenv("TMPDIR", QFile::encodeName(temp.path()));
        }

        TTrayIcon tray;
        tray.IDMessage = QStringLiteral("Scriva(1)");
        QVERIFY(tray.Loaded());
        QVERIFY(tray.HoldsGuard());
        const QFileInfo guard(tray.GuardPath());
        QVERIFY(guard.isFile());
        const QFileInfo folder(guard.absolutePath());
        // With the variable set, the guard lies directly in the runtime folder. Without it, the
        // guard lies one level deeper, in a folder under TMPDIR, so there the parent is compared.
        if (runtimeDirSet)
            QCOMPARE(folder.absoluteFilePath(), QFileInfo(runtimeFolder()).absoluteFilePath());
        else
            QCOMPARE(folder.absolutePath(), QFileInfo(temp.path()).absoluteFilePath());
        QVERIFY(!folder.isSymLink());
        QCOMPARE(folder.ownerId(), uint(::geteuid()));
        QCOMPARE(int(folder.permissions() & 0x0077), 0); // nothing for group and others
    }

    // --- the real program ---

    void secondStartEndsAtOnceAndTouchesNothing()
    {
        TestEnvironment env;
        env.writeDataFile(kDataFile);
        auto holder = startScriva();
        QVERIFY(holder->waitForStarted());
        // guardHolder() gives 0 until the file can be read, which does not match a running
        // process's number, so the wait covers the time before the guard is filled.
        QVERIFY2(WaitUntil([&] { return guardHolder() == holder->processId(); }, kGuardWaitMs),
                 "the guard does not name the copy");
        QVERIFY2(WaitUntil([&] { return env.exists(QStringLiteral("Scriva.bak")); }, kGuardWaitMs),
                 "no start-up backup");
        // The snapshot has to wait for this: a file the first copy was still writing would look
        // like the work of the second.
        QVERIFY2(WaitUntilIdle(holder->processId(), kGuardWaitMs),
                 "the copy did not come to rest after its load");
        QVERIFY(running(*holder));
        // A backup made by the second copy would replace this one.
        env.writeRaw(QStringLiteral("Scriva.bak"), "the backup of an earlier start\r\n");
        const FolderSnapshot before = snapshot(env.dataFolder());
        const FolderSnapshot runtimeBefore = snapshot(runtimeFolder());

        QElapsedTimer clock;
        clock.start();
        auto second = startScriva();
        QVERIFY(second->waitForFinished(20000));
        const qint64 took = clock.elapsed();
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        // The wait above allows 20 seconds, more than the 5 accepted here, so a slow exit is
        // reported with its measured time.
        QVERIFY2(took < 5000, qPrintable(QString::number(took)));
        // Silent: no message and no complaint about a missing notification area.
        QCOMPARE(QString::fromLocal8Bit(second->readAllStandardError()), QString());

        // Time for anything the second copy set off in the running one to reach the folders.
        QTest::qWait(300);
        const FolderSnapshot after = snapshot(env.dataFolder());
        QVERIFY2(after == before, qPrintable(describe(before) + QStringLiteral("---\n") + describe(after)));
        QVERIFY(snapshot(runtimeFolder()) == runtimeBefore);
        QVERIFY(running(*holder));
        QCOMPARE(guardHolder(), holder->processId());
        endNormally(*holder);
    }

    void nextStartAfterTheHolderEndedRuns_data()
    {
        QTest::addColumn<bool>("killed");
        QTest::newRow("holder ended normally") << false;
        QTest::newRow("holder killed (kill -9)") << true;
    }
    void nextStartAfterTheHolderEndedRuns()
    {
        QFETCH(bool, killed);
        TestEnvironment env;
        env.writeDataFile(kDataFile);
        auto holder = startScriva();
        QVERIFY(holder->waitForStarted());
        QVERIFY2(WaitUntil([&] { return guardHolder() == holder->processId(); }, kGuardWaitMs),
                 "the guard does not name the copy");
        if (killed) {
            // SIGKILL gives the program no chance to clean up, so its guard file stays while the
            // system drops the lock. The next start has to see past the file.
            holder->kill();
            QVERIFY(holder->waitForFinished(20000));
            QCOMPARE(holder->exitStatus(), QProcess::CrashExit);
            QVERIFY(QFile::exists(guardPath())); // left behind
        } else {
            endNormally(*holder);
            QVERIFY(!QFile::exists(guardPath()));
        }
        // Removes the first copy's backup before the next start; otherwise the wait for Scriva.bak
        // below would be met at once by the old file.
        QFile::remove(env.filePath(QStringLiteral("Scriva.bak")));

        auto next = startScriva();
        QVERIFY(next->waitForStarted());
        QVERIFY2(WaitUntil([&] { return guardHolder() == next->processId(); }, kGuardWaitMs),
                 "the guard does not name the copy");
        QVERIFY2(WaitUntil([&] { return env.exists(QStringLiteral("Scriva.bak")); }, kGuardWaitMs),
                 "no start-up backup");
        QVERIFY(running(*next));
        endNormally(*next);
        QVERIFY(!QFile::exists(guardPath()));
    }

    void simultaneousStartsLeaveExactlyOneRunning_data()
    {
        QTest::addColumn<bool>("staleGuard");
        QTest::newRow("no guard yet") << false;
        QTest::newRow("guard of a killed copy") << true;
    }
    void simultaneousStartsLeaveExactlyOneRunning()
    {
        QFETCH(bool, staleGuard);
        constexpr int kCopies = 8;
        TestEnvironment env;
        env.writeDataFile(kDataFile);
        if (staleGuard) {
            auto killed = startScriva();
            QVERIFY2(WaitUntil([&] { return guardHolder() == killed->processId(); }, kGuardWaitMs),
                     "the guard does not name the copy");
            killed->kill();
            QVERIFY(killed->waitForFinished(20000));
            QVERIFY(QFile::exists(guardPath()));
        }

        std::vector<std::unique_ptr<QProcess>> copies;
        for (int i = 0; i < kCopies; ++i)
            copies.push_back(startScriva());
        // Waits for the starts before counting: copies still Starting would not be counted, and
        // the condition of at most one running could be met too early.
        for (auto& copy : copies)
            QVERIFY(copy->waitForStarted());

        const auto stillRunning = [&copies] {
            int count = 0;
            for (const auto& copy : copies)
                count += running(*copy) ? 1 : 0;
            return count;
        };
        // Waits for at most one instead of exactly one, so that if all eight quit the wait ends at
        // once and the comparison below reports 0. In a good run seven of the eight leave.
        QVERIFY2(WaitUntil([&] { return stillRunning() <= 1; }, kGuardWaitMs),
                 qPrintable(QString::number(stillRunning())));
        QCOMPARE(stillRunning(), 1);
        QProcess* survivor = nullptr;
        for (auto& copy : copies) {
            if (running(*copy)) {
                survivor = copy.get();
            } else {
                // The losers must leave in the orderly way, with code 0; a crash would also bring
                // the count down to one.
                QCOMPARE(copy->exitStatus(), QProcess::NormalExit);
                QCOMPARE(copy->exitCode(), 0);
            }
        }
        // Past its guard and its load once it rests in its loop: it stays.
        QVERIFY2(WaitUntilIdle(survivor->processId(), kGuardWaitMs), "the survivor did not come to rest");
        QCOMPARE(guardHolder(), survivor->processId());
        endNormally(*survivor);
    }
};

QTEST_MAIN(TestGuard)
#include "tst_guard.moc"
