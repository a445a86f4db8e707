// The autosave's file work on the save worker: the window's thread is free while it runs,
// every other writer comes after it, and its failures are told on the window's thread.
#include "main/u_Scriva.h"
#include "platform/messagebox.h"
#include "store/notestore.h"
#include "support/storefixture.h"
#include "support/testenv.h"
#include "widgets/TDFSToolBar.h"
#include "widgets/TFlatListBox.h"
#include "widgets/TFlatMemo.h"

#include <QSemaphore>
#include <QtTest>
#include <atomic>
#include <cerrno>
#include <optional>
#include <thread>

namespace
{

const QString kWarning = QStringLiteral("Warning! I was not able to open my INI-file!!!");
const QString kTemporary = QStringLiteral("Scriva.tmp");
const QByteArray kOld = diskForm(plainDataFile("old\n{----------}\n\n[a]\n1\n\n[b]\n2\n"));

bool onWindowThread()
{
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

/// A loaded main window over kOld that has moved, with a quick note typed since.
void prepare(TestEnvironment& env)
{
    env.writeRaw(QStringLiteral("ScrivaIt.ini"), kOld.toStdString());
    env.createMainWindow();
    env.load();
    Form1->move(10, 20);
    Form1->FlatMemo2->setPlainText(QStringLiteral("autosaved"));
}

/// Holds the save worker at the first `step` it makes until released; the window's thread
/// passes every step, and the steps it makes are counted.
class WorkerGate
{
public:
    explicit WorkerGate(platform::FileStep step)
        : m_faults([this, step](platform::FileStep at) {
              if (onWindowThread()) {
                  ++m_stepsOnWindowThread;
              } else if (at == step && !m_used.exchange(true)) {
                  m_held.release();
                  m_open.acquire();
              }
              return 0;
          })
    {
    }
    ~WorkerGate() { release(); }
    WorkerGate(const WorkerGate&) = delete;
    WorkerGate& operator=(const WorkerGate&) = delete;

    /// Whether the worker came to the step. A save made on the window's thread never does.
    bool waitUntilHeld() { return m_held.tryAcquire(1, 10000); }
    void release()
    {
        if (!m_released.exchange(true))
            m_open.release();
    }
    int stepsOnWindowThread() const { return m_stepsOnWindowThread; }

private:
    QSemaphore m_held;
    QSemaphore m_open;
    std::atomic<bool> m_used{false};
    std::atomic<bool> m_released{false};
    std::atomic<int> m_stepsOnWindowThread{0};
    FileFaults m_faults;
};

/// Another writer, run as the user runs it, with the quick note changed once more.
void actAfterwards(const QString& writer, TFlatMemo* dialogMemo)
{
    Form1->FlatMemo2->setPlainText(QStringLiteral("later"));
    if (writer == QLatin1String("mode switch"))
        Form1->DFSToolBar1->SetMaximized(false);
    else if (writer == QLatin1String("exit save"))
        delete Form1;
    else if (writer == QLatin1String("append"))
        AppendEntry(QStringLiteral("x"), dialogMemo);
    else if (writer == QLatin1String("remove"))
        RemoveEntry(QStringLiteral("a"));
    else if (writer == QLatin1String("change"))
        ChangeEntry(QStringLiteral("b"), dialogMemo);
}

} // namespace

class TestBackgroundSave : public QObject
{
    Q_OBJECT
private slots:
    void autosaveReturnsWhileTheWorkerWrites();
    void keysTypedWhileTheAutosaveWritesGoToTheNextSave();
    void laterWritersComeAfterTheAutosave_data();
    void laterWritersComeAfterTheAutosave();
    void failureIsToldOnTheWindowThread_data();
    void failureIsToldOnTheWindowThread();
    void windowComesUpWhileTheBackupIsCopied();
    void failedBackupIsToldOnceTheWindowIsUp();
};

void TestBackgroundSave::autosaveReturnsWhileTheWorkerWrites()
{
    TestEnvironment env;
    prepare(env);
    WorkerGate gate(platform::FileStep::Open);
    Form1->Timer3Timer();
    QVERIFY(gate.waitUntilHeld());
    // The tick is over, the worker has not even made the temporary file.
    QCOMPARE(Form1->FlatMemo2->Tag, 0);
    QCOMPARE(rawDataFile(env), kOld);
    QVERIFY(!env.exists(kTemporary));

    gate.release();
    WaitForBackgroundSaves();
    QCOMPARE(rawDataFile(env),
             diskForm("MiniGesetzt=0\nMiniTop=0\nMiniLeft=0\nMaxiTop=20\nMaxiLeft=10\n[Kurznotiz]\n"
                      "autosaved\n{----------}\n\n[a]\n1\n\n[b]\n2\n"));
    QCOMPARE(gate.stepsOnWindowThread(), 0);
    QVERIFY(env.messages.isEmpty());
}

void TestBackgroundSave::keysTypedWhileTheAutosaveWritesGoToTheNextSave()
{
    TestEnvironment env;
    prepare(env);
    TFlatMemo* note = Form1->FlatMemo2;
    note->moveCursor(QTextCursor::End);
    QTest::keyClicks(note, QStringLiteral("!"));
    WorkerGate gate(platform::FileStep::Open);
    Form1->Timer3Timer();
    QVERIFY(gate.waitUntilHeld());
    // The worker holds the note as the tick took it; the user types on.
    note->moveCursor(QTextCursor::Start);
    QTest::keyClicks(note, QStringLiteral("late "));
    QTest::keyClick(note, Qt::Key_Return);
    gate.release();
    WaitForBackgroundSaves();
    QVERIFY(rawDataFile(env).contains(diskForm("[Kurznotiz]\nautosaved!\n{----------}\n")));

    // The exit save writes the last key.
    note->moveCursor(QTextCursor::End);
    QTest::keyClick(note, Qt::Key_Backspace);
    delete Form1;
    QVERIFY(rawDataFile(env).contains(diskForm("[Kurznotiz]\nlate \nautosaved\n{----------}\n")));
    QVERIFY(env.messages.isEmpty());
}

void TestBackgroundSave::laterWritersComeAfterTheAutosave_data()
{
    QTest::addColumn<QString>("writer");
    for (const char* writer : {"mode switch", "exit save", "append", "remove", "change"})
        QTest::newRow(writer) << writer;
}

void TestBackgroundSave::laterWritersComeAfterTheAutosave()
{
    QFETCH(QString, writer);
    TFlatMemo dialogMemo;
    dialogMemo.setPlainText(QStringLiteral("new"));

    // What the two writes leave when one is made after the other on the window's thread.
    QByteArray oneAfterTheOther;
    {
        TestEnvironment env;
        prepare(env);
        SaveHeaderAndQuickNote();
        actAfterwards(writer, &dialogMemo);
        oneAfterTheOther = rawDataFile(env);
        QVERIFY(env.messages.isEmpty());
    }

    // The autosave held on the worker with its temporary file complete, just before the
    // rename: the later writer must wait for it, and is let go while it waits.
    TestEnvironment env;
    prepare(env);
    WorkerGate gate(platform::FileStep::Rename);
    Form1->FlatMemo2->Tag = 1;
    Form1->Timer3Timer();
    QVERIFY(gate.waitUntilHeld());
    // A writer that did not wait would have written in this time.
    std::thread releaser([&gate] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        gate.release();
    });
    actAfterwards(writer, &dialogMemo);
    releaser.join();
    WaitForBackgroundSaves();

    QCOMPARE(rawDataFile(env), oneAfterTheOther);
    QVERIFY(env.messages.isEmpty());
    QVERIFY(!env.exists(kTemporary));
}

void TestBackgroundSave::failureIsToldOnTheWindowThread_data()
{
    QTest::addColumn<bool>("programEnds");
    QTest::newRow("by the event loop") << false;
    QTest::newRow("by the exit save, before the program ends") << true;
}

void TestBackgroundSave::failureIsToldOnTheWindowThread()
{
    QFETCH(bool, programEnds);
    // Outlives the environment, which puts its own message handler away at its end.
    QList<bool> toldOnWindowThread;
    TestEnvironment env;
    prepare(env);
    platform::SetMessageHandler([&](const QString& text, bool) {
        env.messages.append(text);
        toldOnWindowThread.append(onWindowThread());
    });
    {
        // Only the worker's writes fail: the disk is full for the autosave alone.
        FileFaults faults([](platform::FileStep step) {
            return step == platform::FileStep::Write && !onWindowThread() ? ENOSPC : 0;
        });
        Form1->Timer3Timer();
        if (programEnds)
            delete Form1;
        else
            QTRY_COMPARE(env.messages.size(), 1);
        QCOMPARE(env.messages, QStringList{kWarning});
        QCOMPARE(toldOnWindowThread, QList<bool>{true});
    }
    // Told once, whoever showed it; nothing is left behind.
    QCoreApplication::processEvents();
    QCOMPARE(env.messages, QStringList{kWarning});
    QVERIFY(!env.exists(kTemporary));

    if (programEnds) {
        // The exit save after the failed autosave wrote the window's state.
        QVERIFY(rawDataFile(env).contains("autosaved"));
        return;
    }
    QCOMPARE(rawDataFile(env), kOld);
    // The failed autosave is not repeated until the quick note changes; the next save retries.
    Form1->Timer3Timer();
    WaitForBackgroundSaves();
    QCOMPARE(rawDataFile(env), kOld);
    Form1->FlatMemo2->setPlainText(QStringLiteral("autosaved again"));
    Form1->Timer3Timer();
    WaitForBackgroundSaves();
    QVERIFY(rawDataFile(env).contains("autosaved again"));
    QCOMPARE(env.messages, QStringList{kWarning});
}

/// A main window made as the start makes it, without waiting for the backup it starts.
void startMainWindow()
{
    delete Form1;
    ResetScrivaUnitState();
    Form1 = new TForm1;
}

void TestBackgroundSave::windowComesUpWhileTheBackupIsCopied()
{
    TestEnvironment env;
    env.writeRaw(QStringLiteral("ScrivaIt.ini"), kOld.toStdString());
    env.writeRaw(QStringLiteral("Scriva.bak"), "the backup of an earlier start\r\n");
    {
        WorkerGate gate(platform::FileStep::Write);
        startMainWindow();
        QVERIFY(gate.waitUntilHeld());
        // Held in the middle of the copy: the window loads and shows its notes all the same.
        env.load();
        QCOMPARE(Form1->FlatListBox1->Count(), 2);
        QCOMPARE(env.readRaw(QStringLiteral("Scriva.bak")),
                 std::string("the backup of an earlier start\r\n"));
    }
    // The exit save waits for the copy, which is of the file as it was at the start.
    Form1->FlatMemo2->setPlainText(QStringLiteral("changed"));
    delete Form1;
    QCOMPARE(env.readRaw(QStringLiteral("Scriva.bak")), kOld.toStdString());
    QVERIFY(rawDataFile(env).contains("changed"));
    QVERIFY(env.messages.isEmpty());
}

void TestBackgroundSave::failedBackupIsToldOnceTheWindowIsUp()
{
    TestEnvironment env;
    env.writeRaw(QStringLiteral("ScrivaIt.ini"), kOld.toStdString());
    // A folder where the backup belongs: no file can replace it.
    QVERIFY(QDir().mkpath(env.filePath(QStringLiteral("Scriva.bak/kept"))));
    QTest::ignoreMessage(
        QtWarningMsg,
        "Scriva: the start-up backup Scriva.bak could not be written; the previous one is kept.");
    startMainWindow();
    WaitForBackgroundSaves();
    QCoreApplication::processEvents();
    // Failed already, and still not told: the window has not been shown with its notes yet.
    QVERIFY(env.messages.isEmpty());
    env.load();
    QTRY_COMPARE(env.messages.size(), 1);
    QVERIFY(env.messages.first().contains(QStringLiteral("Scriva.bak")));
    QCOMPARE(Form1->FlatListBox1->Count(), 2);
    // Once per run, however often it is asked.
    TellFailedStartupBackup();
    QCoreApplication::processEvents();
    QCOMPARE(env.messages.size(), 1);
    QVERIFY(QFileInfo(env.filePath(QStringLiteral("Scriva.bak/kept"))).exists());
    QCOMPARE(rawDataFile(env), kOld);
}

QTEST_MAIN(TestBackgroundSave)
#include "tst_backgroundsave.moc"
