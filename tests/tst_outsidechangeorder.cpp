// Another program's change read on the save worker and taken in by the window afterwards: what
// may come between the read and the window (an autosave tick, an entry writer, the end, a
// click, another write of the other program), and that none of it loses a note or takes in a
// file that is no longer there.
#include "main/u_Scriva.h"
#include "platform/filefaults.h"
#include "store/datafile.h"
#include "store/entrylines.h"
#include "store/knownfile.h"
#include "store/notestore.h"
#include "store/outsidechange.h"
#include "store/sectionindex.h"
#include "store/storeaccess.h"
#include "support/settledfile.h"
#include "support/storefixture.h"
#include "support/testenv.h"
#include "widgets/TFlatListBox.h"
#include "widgets/TFlatMemo.h"

#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QtTest>
#include <atomic>
#include <cstdio>
#include <future>
#include <memory>
#include <optional>

namespace
{

const std::string kLoaded = std::string(kPlainHeader) + "base\n{----------}\n\n[alpha]\na1\n\n[beta]\nb1\n";
// The other program's file: its own quick note, alpha changed, one entry more.
const std::string kTheirs =
    std::string(kPlainHeader) + "theirs\n{----------}\n\n[alpha]\na1 theirs\n\n[beta]\nb1\n\n[gamma]\ng1\n";
// A file the other program has not finished with: beta is missing. Taken in, it would put beta
// back by a rewrite of this program's own.
const std::string kUnfinished = std::string(kPlainHeader) + "theirs\n{----------}\n\n[alpha]\na1 theirs\n";
// What the other program leaves once it is done.
const std::string kTheirsAgain =
    std::string(kPlainHeader) +
    "theirs again\n{----------}\n\n[alpha]\na1 again\n\n[beta]\nb1\n\n[gamma]\ng1\n";

void replaceByRename(const QString& path, const std::string& memoryText)
{
    const std::string temporary = QFile::encodeName(path).toStdString() + ".syncing";
    QVERIFY(WriteSettledFile(temporary, toDisk(memoryText)));
    QVERIFY(::rename(temporary.c_str(), QFile::encodeName(path).constData()) == 0);
}

QStringList sorted(QStringList names)
{
    names.sort();
    return names;
}

void clickEntry(const QString& name)
{
    Form1->FlatListBox1->SetItemIndex(Form1->FlatListBox1->Items().indexOf(name));
    Form1->FlatListBox1Click();
}

/// Holds the save worker at its first read of a file until release() (or the end of the
/// object): what the window does meanwhile runs beside a take-in that is still reading.
class WorkerHeldAtRead
{
public:
    WorkerHeldAtRead()
        : m_faults([state = m_state](platform::FileStep step) {
              // The worker may still be inside the hook, or about to call it, after this object
              // is gone: what it uses is shared with it.
              if (step == platform::FileStep::Read && store::OnSaveWorker() && !state->entered.exchange(true))
                  state->released.wait();
              return 0;
          })
    {
    }
    ~WorkerHeldAtRead() { release(); }
    WorkerHeldAtRead(const WorkerHeldAtRead&) = delete;
    WorkerHeldAtRead& operator=(const WorkerHeldAtRead&) = delete;

    bool waitUntilHeld() const
    {
        QElapsedTimer waited;
        waited.start();
        while (!m_state->entered && waited.elapsed() < 30000)
            QThread::msleep(1);
        return m_state->entered;
    }
    void release()
    {
        if (!m_state->releasedOnce.exchange(true))
            m_state->release.set_value();
    }

private:
    struct State {
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::atomic<bool> entered{false};
        std::atomic<bool> releasedOnce{false};
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
    FileFaults m_faults;
};

} // namespace

class TestOutsideChangeOrder : public QObject
{
    Q_OBJECT
private slots:
    void whatComesBetweenTheReadAndTheWindow_data();
    void whatComesBetweenTheReadAndTheWindow();
    void clickDuringTheTakeIn_data();
    void clickDuringTheTakeIn();
};

void TestOutsideChangeOrder::whatComesBetweenTheReadAndTheWindow_data()
{
    // What happens after the worker was asked to read the other program's change and before
    // the window has taken it in.
    QTest::addColumn<QString>("between");
    QTest::addColumn<bool>("editHere");
    // Boxes shown by the end: a conflict copy when both sides changed the quick note.
    QTest::addColumn<int>("told");

    for (const bool edit : {false, true}) {
        const char* here = edit ? "edited here" : "not edited here";
        const int conflict = edit ? 1 : 0;
        QTest::addRow("nothing, %s", here) << "nothing" << edit << conflict;
        // The end's save takes the change in first, then writes.
        QTest::addRow("the end, %s", here) << "the end" << edit << conflict;
        QTest::addRow("an entry added, %s", here) << "an entry added" << edit << conflict;
        // The file the worker read is not the one that stands when the window comes to it: the
        // window takes in the one that stands, and never the unfinished one.
        QTest::addRow("written again after the read, %s", here)
            << "written again after the read" << edit << conflict;
        QTest::addRow("written again during the read, %s", here)
            << "written again during the read" << edit << conflict;
    }
    // The tick's save would go over a change the window has not shown: it waits for the next tick.
    QTest::addRow("an autosave tick, edited here") << "an autosave tick" << true << 1;
}

void TestOutsideChangeOrder::whatComesBetweenTheReadAndTheWindow()
{
    QFETCH(QString, between);
    QFETCH(bool, editHere);
    QFETCH(int, told);

    TestEnvironment env;
    env.writeDataFile(kLoaded);
    env.createMainWindow();
    env.load();
    clickEntry(QStringLiteral("alpha"));
    if (editHere)
        Form1->FlatMemo2->setPlainText(QStringLiteral("mine"));
    const QString path = env.dataFilePath();

    const bool writtenAgain = between.startsWith(QLatin1String("written again"));
    const std::string& last = writtenAgain ? kTheirsAgain : kTheirs;
    replaceByRename(path, writtenAgain ? kUnfinished : kTheirs);
    std::optional<FileFaults> duringRead;
    if (between == QLatin1String("written again during the read")) {
        // In place, while the worker reads the file whole for the take-in (its second open:
        // the first only compares the bytes with those last seen).
        auto opens = std::make_shared<std::atomic<int>>(0);
        auto written = std::make_shared<std::atomic<bool>>(false);
        const std::string target = QFile::encodeName(path).toStdString();
        duringRead.emplace([opens, written, target](platform::FileStep step) {
            if (!store::OnSaveWorker())
                return 0;
            if (step == platform::FileStep::Open)
                ++*opens;
            if (step == platform::FileStep::Read && *opens == 2 && !written->exchange(true))
                return WriteSettledFile(target, toDisk(kTheirsAgain)) ? 0 : EIO;
            return 0;
        });
    }
    StartTakingInOutsideChange();
    QVERIFY(OutsideChangeBeingTakenIn());

    TFlatMemo dialogMemo;
    dialogMemo.setPlainText(QStringLiteral("n1"));
    if (between == QLatin1String("an autosave tick")) {
        Form1->Timer3Timer();
        WaitForBackgroundSaves();
        QCOMPARE(env.readDataFile(), kTheirs);
    } else if (between == QLatin1String("written again after the read")) {
        WaitForBackgroundSaves();
        replaceByRename(path, kTheirsAgain);
    } else if (between == QLatin1String("an entry added")) {
        QVERIFY(AppendEntry(QStringLiteral("new"), &dialogMemo));
        QVERIFY(!OutsideChangeBeingTakenIn());
    }

    const std::string theirQuickNote = writtenAgain ? "theirs again" : "theirs";
    const QString shownQuickNote = editHere ? QStringLiteral("mine") : QString::fromStdString(theirQuickNote);
    QStringList listed{"alpha", "beta", "gamma"};
    if (between == QLatin1String("an entry added"))
        listed.append(QStringLiteral("new"));

    if (between != QLatin1String("the end")) {
        QTRY_VERIFY_WITH_TIMEOUT(!OutsideChangeBeingTakenIn() &&
                                     Form1->FlatMemo2->toPlainText() == shownQuickNote &&
                                     sorted(Form1->FlatListBox1->Items()) == listed,
                                 20000);
        QTest::qWait(400); // the watch's own look at the same change finds nothing more
        duringRead.reset();
        QCOMPARE(env.messages.size(), told);
        QVERIFY2(env.errors.isEmpty(), qPrintable(env.errors.join('|')));
        QCOMPARE(Form1->FlatMemo2->toPlainText(), shownQuickNote);
        QCOMPARE(sorted(Form1->FlatListBox1->Items()), listed);
        // The opened entry shows its lines as the file holds them now.
        QCOMPARE(Form1->FlatMemo1->toPlainText(),
                 writtenAgain ? QStringLiteral("a1 again\n\n") : QStringLiteral("a1 theirs\n\n"));
        if (!editHere && between != QLatin1String("an entry added"))
            QCOMPARE(env.readDataFile(), last); // nothing written because of the change alone
        Form1->Timer3Timer();
    }
    delete Form1;
    QCOMPARE(env.messages.size(), told);

    // Every quick note and entry that either side wrote is in some file, and the data file is
    // this program's: its quick note, and every entry it lists.
    const std::string all =
        everyFileIn({env.dataFolder(), env.filePath(QStringLiteral("ScrivaIt.versions"))});
    for (const std::string& kept :
         {std::string("\n") + theirQuickNote + "\n{----------}", std::string("[gamma]\ng1\n")})
        QVERIFY2(all.find(kept) != std::string::npos, kept.c_str());
    const std::string data = env.readDataFile();
    QVERIFY2(data.find("[Kurznotiz]\n" + shownQuickNote.toStdString() + "\n{----------}") !=
                 std::string::npos,
             data.c_str());
    for (const QString& name : listed)
        QVERIFY2(data.find("[" + name.toStdString() + "]\n") != std::string::npos, data.c_str());
    QVERIFY2(data.find(writtenAgain ? "[alpha]\na1 again\n" : "[alpha]\na1 theirs\n") != std::string::npos,
             data.c_str());
}

void TestOutsideChangeOrder::clickDuringTheTakeIn_data()
{
    // Where the take-in stands when the click comes: the worker still reading the file, or done
    // reading with the window not yet having taken the change in.
    QTest::addColumn<bool>("workerDone");
    QTest::newRow("worker reading") << false;
    QTest::newRow("read, not yet taken in") << true;
}

void TestOutsideChangeOrder::clickDuringTheTakeIn()
{
    QFETCH(bool, workerDone);

    TestEnvironment env;
    env.createDataFolder();
    const std::string path = QFile::encodeName(env.dataFilePath()).toStdString();
    QVERIFY(WriteSettledFile(path, toDisk(kLoaded)));
    env.createMainWindow();
    env.load();
    store::SectionIndex& index = store::DataFileSectionIndex();
    QVERIFY(index.AnswersFor(path));
    replaceByRename(env.dataFilePath(), kTheirs);
    const std::uint64_t wholeReads = index.WholeReadsAsked();

    {
        WorkerHeldAtRead held;
        StartTakingInOutsideChange();
        if (workerDone) {
            held.release();
            WaitForBackgroundSaves();
            // The worker's read indexed the file: the click needs no read of its own.
            QVERIFY(index.AnswersFor(path));
        } else {
            QVERIFY(held.waitUntilHeld());
        }
        QVERIFY(OutsideChangeBeingTakenIn());
        clickEntry(QStringLiteral("alpha"));
        QCOMPARE(Form1->FlatMemo1->toPlainText(), QStringLiteral("a1 theirs\n\n"));
        clickEntry(QStringLiteral("beta"));
        QCOMPARE(Form1->FlatMemo1->toPlainText(), QStringLiteral("b1\n\n"));
        // gamma is not listed yet, but the pane never shows another entry's lines.
        ReadEntryContents(QStringLiteral("gamma"), Form1->FlatMemo1, Form1->Label1);
        QCOMPARE(Form1->FlatMemo1->toPlainText(), QStringLiteral("g1\n\n"));
        QVERIFY(OutsideChangeBeingTakenIn());
    }
    QTRY_VERIFY_WITH_TIMEOUT(!OutsideChangeBeingTakenIn() &&
                                 Form1->FlatListBox1->Items().contains(QStringLiteral("gamma")),
                             20000);
    QCOMPARE(Form1->FlatMemo2->toPlainText(), QStringLiteral("theirs"));
    clickEntry(QStringLiteral("alpha"));
    QCOMPARE(Form1->FlatMemo1->toPlainText(), QStringLiteral("a1 theirs\n\n"));
    QVERIFY(index.AnswersFor(path));
    // A click while the worker reads streams the file and asks for a build of the index of its
    // own; once the worker has read, nothing more reads the file whole.
    if (workerDone)
        QCOMPARE(index.WholeReadsAsked(), wholeReads);
    QVERIFY(env.messages.isEmpty());
}

QTEST_MAIN(TestOutsideChangeOrder)
#include "tst_outsidechangeorder.moc"
