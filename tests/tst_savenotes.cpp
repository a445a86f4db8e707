// The save of the header and the quick note: its exact output, and the cases in which it
// must leave the data file alone.
#include "main/u_Scriva.h"
#include "platform/filefaults.h"
#include "platform/textfile.h"
#include "store/notestore.h"
#include "support/storefixture.h"
#include "support/testenv.h"
#include "widgets/TDFSToolBar.h"
#include "widgets/TFlatMemo.h"

#include <QtTest>
#include <atomic>
#include <sys/stat.h>

namespace
{

// Compared as the entire message list, so a second message or a change in wording fails the tests
// that expect it.
const QString kWarning = QStringLiteral("Warning! I was not able to open my INI-file!!!");

/// Puts the main window into a mode, a position and a quick note, with the remembered
/// positions as given, and the data file as given (null: none), without saving anything.
void prepare(TestEnvironment& env, bool mini, QPoint window, const QList<int>& remembered,
             const QString& memo, const QByteArray& old)
{
    // The folder is made before the window because the roll-up below already saves into it.
    env.createDataFolder();
    env.createMainWindow();
    if (mini)
        Form1->DFSToolBar1->SetMaximized(false); // its roll-up saves; the file is set below
    // The list runs top before left, while the window's QPoint runs x before y: QPoint(30, 20) is
    // saved as MaxiTop=20 and MaxiLeft=30. These are set after the mode switch, so that its save
    // has no hand in the values the test starts from.
    MiniTop = remembered.at(0);
    MiniLeft = remembered.at(1);
    MaxiTop = remembered.at(2);
    MaxiLeft = remembered.at(3);
    Form1->move(window);
    Form1->FlatMemo2->setPlainText(memo);
    // Clears away what the roll-up's save may have left, so that any file found after the test's
    // own save comes from that save.
    QFile::remove(env.filePath(QStringLiteral("Scriva.tmp")));
    QFile::remove(env.dataFilePath());
    // Null and empty differ here: QByteArray() leaves no data file at all, while QByteArray("")
    // writes a file of no bytes.
    if (!old.isNull())
        env.writeDataFile(old.toStdString());
}

} // namespace

// The tests that start from a given state go through prepare(); the two that depend on what a load
// remembers write the file first and call env.load() instead.
class TestSaveNotes : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test pairs the slots by name: save() runs once for each row that save_data() adds, so a
    // renamed test needs its _data slot renamed with it.
    void save_data();
    void save();
    void entryAreaWithOtherLineEnds_data();
    void entryAreaWithOtherLineEnds();
    void loadThenExitSaveKeepsTheFile_data();
    void loadThenExitSaveKeepsTheFile();
    void saveAfterTheLoadReadsEntriesOnlyToChangeThem_data();
    void saveAfterTheLoadReadsEntriesOnlyToChangeThem();
    void heldOpenDataFileIsNotReplaced_data();
    void heldOpenDataFileIsNotReplaced();
    void unreadableDataFileIsNotReplaced();
    void temporaryFileCannotBeOpened_data();
    void temporaryFileCannotBeOpened();
};

void TestSaveNotes::save_data()
{
    QTest::addColumn<bool>("mini");
    QTest::addColumn<QPoint>("window");
    // MiniTop, MiniLeft, MaxiTop, MaxiLeft before the save.
    QTest::addColumn<QList<int>>("remembered");
    // The quick-note memo's text on screen.
    QTest::addColumn<QString>("memo");
    // Null means that there is no data file before the save. The texts here use plain LF, and
    // save() brings the expected one to CR LF before it compares.
    QTest::addColumn<QByteArray>("old");
    QTest::addColumn<QByteArray>("expected");
    // The save also puts the trimmed note back into the memo, so the text on screen can be shorter
    // after it than before.
    QTest::addColumn<QString>("memoAfter");

    // Four different values, so that a swapped or wrongly refreshed field shows in the output.
    const QList<int> some{1, 2, 3, 4};
    const QByteArray entries = "\n[Shopping]\nbread\nmilk\n\n[Books]\nfirst title\n";
    const QByteArray old = plainDataFile("old note\n{----------}\n" + entries);
    // What a save in maxi mode makes of `some` and a window at (30, 20): the mini pair keeps 1 and
    // 2, and the maxi pair 3 and 4 gives way to top 20 and left 30.
    const QByteArray maxiHeader =
        "MiniGesetzt=0\nMiniTop=1\nMiniLeft=2\nMaxiTop=20\nMaxiLeft=30\n[Kurznotiz]\n";

    QTest::newRow("maxi: the window is the maxi position")
        << false << QPoint(30, 20) << some << "call the garage\nbuy stamps" << old
        << maxiHeader + "call the garage\nbuy stamps\n{----------}\n" + entries
        << "call the garage\nbuy stamps";
    // The reverse of the row above: the window at (40, 10) becomes MiniTop=10 and MiniLeft=40, and
    // the maxi pair stays at 3 and 4.
    QTest::newRow("mini: the window is the mini position")
        << true << QPoint(40, 10) << some << "q" << old
        << "MiniGesetzt=1\nMiniTop=10\nMiniLeft=40\nMaxiTop=3\nMaxiLeft=4\n[Kurznotiz]\nq\n{----------}\n" +
               entries
        << "q";
    // The lowest int is written as a subtraction because 2147483648 by itself does not fit an int.
    // It must come out with all its digits and its sign.
    QTest::newRow("negative coordinates")
        << false << QPoint(-40, -10) << QList<int>{-5, -2147483647 - 1, 0, 0} << "" << old
        << "MiniGesetzt=0\nMiniTop=-5\nMiniLeft=-2147483648\nMaxiTop=-10\nMaxiLeft=-40\n[Kurznotiz]\n{-------"
           "---}\n" +
               entries
        << "";
    // An empty note writes no line at all: the separator follows [Kurznotiz] directly.
    QTest::newRow("empty quick note")
        << false << QPoint(30, 20) << some << "" << old << maxiHeader + "{----------}\n" + entries << "";
    QTest::newRow("text and two empty lines") << false << QPoint(30, 20) << some << "a\n\n\n"
                                              << old << maxiHeader + "a\n{----------}\n" + entries << "a";
    // Trimming stops at one line break: three become one, which is saved as a single empty line
    // and stays in the memo. This keeps the note distinct from an empty one.
    QTest::newRow("only empty lines") << false << QPoint(30, 20) << some << "\n\n\n"
                                      << old << maxiHeader + "\n{----------}\n" + entries << "\n";
    QTest::newRow("a single line break") << false << QPoint(30, 20) << some << "\n"
                                         << old << maxiHeader + "\n{----------}\n" + entries << "\n";
    // Only empty lines at the end are dropped. The empty line in the middle and the spaces around
    // "b" are part of the note.
    QTest::newRow("empty lines inside stay")
        << false << QPoint(30, 20) << some << "a\n\n b \n\n"
        << old << maxiHeader + "a\n\n b \n{----------}\n" + entries << "a\n\n b ";
    // Text like this would be taken for conversions if the note were ever passed as a printf
    // format.
    QTest::newRow("percent signs written literally")
        << false << QPoint(30, 20) << some << "100%\n%s%s%n\n%d %x %%" << old
        << maxiHeader + "100%\n%s%s%n\n%d %x %%\n{----------}\n" + entries << "100%\n%s%s%n\n%d %x %%";

    // An area full of lines that mean something in the head, with a very long line and no final
    // line end. After the first separator none of it may be interpreted, cut or completed.
    const QByteArray oddArea = "\n[x]\n[Kurznotiz]\n{----------}\nMiniGesetzt=1\n  indented \n" +
                               QByteArray(5000, 'l') + "\n\n\n[y]\nno line end";
    QTest::newRow("entry area copied unchanged")
        << false << QPoint(30, 20) << some << "q" << plainDataFile("{----------}\n" + oddArea)
        << maxiHeader + "q\n{----------}\n" + oddArea << "q";
    // The first separator line ends the old note, so "b" and the second separator count as entry
    // area and are carried over behind the new note.
    QTest::newRow("old quick note with a separator line")
        << false << QPoint(30, 20) << some << "q"
        << plainDataFile("a\n{----------}\nb\n{----------}\n\n[e]\n")
        << maxiHeader + "q\n{----------}\nb\n{----------}\n\n[e]\n"
        << "q";
    QTest::newRow("no data file") << false << QPoint(30, 20) << some << "q" << QByteArray()
                                  << maxiHeader + "q\n{----------}\n"
                                  << "q";
    // Without a separator no entry area is found, so the result ends after the new head and the
    // [e] section is not carried over.
    QTest::newRow("data file without separator")
        << false << QPoint(30, 20) << some << "q" << plainDataFile("a\n\n[e]\nx\n")
        << maxiHeader + "q\n{----------}\n"
        << "q";
    // A separator that ends the file still counts as one. The area after it is empty, and the new
    // separator gets its line end.
    QTest::newRow("separator as the last line without line end")
        << false << QPoint(30, 20) << some << "q" << plainDataFile("a\n{----------}")
        << maxiHeader + "q\n{----------}\n"
        << "q";
    QTest::newRow("empty data file") << false << QPoint(30, 20) << some << "q" << QByteArray("")
                                     << maxiHeader + "q\n{----------}\n"
                                     << "q";
}

void TestSaveNotes::save()
{
    QFETCH(bool, mini);
    QFETCH(QPoint, window);
    QFETCH(QList<int>, remembered);
    QFETCH(QString, memo);
    QFETCH(QByteArray, old);
    QFETCH(QByteArray, expected);
    QFETCH(QString, memoAfter);

    TestEnvironment env;
    prepare(env, mini, window, remembered, memo, old);
    SaveHeaderAndQuickNote();

    QVERIFY(env.messages.isEmpty());
    QCOMPARE(rawDataFile(env), diskForm(expected));
    QCOMPARE(Form1->FlatMemo2->toPlainText(), memoAfter);
    // After a save that went through, the temporary file must not be left beside the data file.
    QVERIFY(!env.exists(QStringLiteral("Scriva.tmp")));
}

// A file whose line ends are not all CR LF (edited elsewhere) is copied as a text-mode read
// and write would: bare LFs become CR LF, a CR that stands before no LF is dropped.
void TestSaveNotes::entryAreaWithOtherLineEnds_data()
{
    QTest::addColumn<QByteArray>("oldRaw");
    QTest::addColumn<QByteArray>("expectedArea");
    QTest::newRow("bare line feeds") << QByteArray("{----------}\n\n[x]\na\n") << QByteArray("\n[x]\na\n");
    // The CR inside "a\rb" has no LF after it and goes, which joins the line to "ab".
    QTest::newRow("a lone carriage return")
        << QByteArray("{----------}\r\n\r\n[x]\r\na\rb\r\n") << QByteArray("\n[x]\nab\n");
    QTest::newRow("mixed, separator with a bare line feed")
        << QByteArray("{----------}\n\r\n[x]\r\na\n") << QByteArray("\n[x]\na\n");
    // Nothing follows the last CR, so it is dropped, and the result ends in "[x]" with no line end
    // added.
    QTest::newRow("carriage return at the very end")
        << QByteArray("{----------}\r\n\r\n[x]\r") << QByteArray("\n[x]");
}

void TestSaveNotes::entryAreaWithOtherLineEnds()
{
    QFETCH(QByteArray, oldRaw);
    QFETCH(QByteArray, expectedArea);
    TestEnvironment env;
    prepare(env, false, QPoint(30, 20), {1, 2, 3, 4}, QStringLiteral("q"), QByteArray());
    // Written raw, since writeDataFile() would bring the line ends to CR LF and take away what the
    // rows are about.
    env.writeRaw(QStringLiteral("ScrivaIt.ini"), QByteArray(kPlainHeader).append(oldRaw).toStdString());
    SaveHeaderAndQuickNote();
    QCOMPARE(
        rawDataFile(env),
        diskForm(
            "MiniGesetzt=0\nMiniTop=1\nMiniLeft=2\nMaxiTop=20\nMaxiLeft=30\n[Kurznotiz]\nq\n{----------}\n" +
            expectedArea));
}

void TestSaveNotes::loadThenExitSaveKeepsTheFile_data()
{
    QTest::addColumn<QByteArray>("file");

    // Each file here must already be in the form a save writes, with no surplus empty lines at the
    // end of the note. The negative position must survive being given to the window and read back
    // from it.
    QTest::newRow("maxi") << QByteArray(
        "MiniGesetzt=0\nMiniTop=-7\nMiniLeft=-1200\nMaxiTop=40\nMaxiLeft=30\n"
        "[Kurznotiz]\ncall the garage\n\n100% %s\n{----------}\n\n[a]\nx\n\n[b]\n");
    QTest::newRow("mini") << QByteArray(
        "MiniGesetzt=1\nMiniTop=12\nMiniLeft=90\nMaxiTop=-300\nMaxiLeft=-2000\n"
        "[Kurznotiz]\n\n{----------}\n\n[a]\n" +
        QByteArray(3000, 'l') + "\n[b]\n{----------}\n");
    QTest::newRow("no entries") << QByteArray("MiniGesetzt=0\nMiniTop=0\nMiniLeft=0\nMaxiTop=0\nMaxiLeft=0\n"
                                              "[Kurznotiz]\n{----------}\n");
}

void TestSaveNotes::loadThenExitSaveKeepsTheFile()
{
    QFETCH(QByteArray, file);

    TestEnvironment env;
    env.writeDataFile(file.toStdString());
    const QString path = env.dataFilePath();
    const QFileInfo before(path);
    env.createMainWindow();
    env.load();
    delete Form1;
    QVERIFY(env.messages.isEmpty());
    QCOMPARE(rawDataFile(env), diskForm(file));
    // Not even rewritten: a synced folder sends nothing.
    const QFileInfo after(path);
    QCOMPARE(after.fileTime(QFileDevice::FileMetadataChangeTime),
             before.fileTime(QFileDevice::FileMetadataChangeTime));
    QCOMPARE(after.fileTime(QFileDevice::FileModificationTime),
             before.fileTime(QFileDevice::FileModificationTime));
}

// A save that would write the file as it stands knows it from the file's identity and head: it
// reads none of the entries. Nor does a save of a new head: a small file's entries, already CR
// LF, go over from the bytes last seen. Only entries whose line ends must be brought to CR LF
// are read from the file.
void TestSaveNotes::saveAfterTheLoadReadsEntriesOnlyToChangeThem_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QString>("typed"); // the quick note after the load; null: left alone
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<bool>("readsEntries");

    const QByteArray head(
        "MiniGesetzt=0\nMiniTop=-7\nMiniLeft=-1200\nMaxiTop=40\nMaxiLeft=30\n[Kurznotiz]\n");
    const QByteArray note("call the garage\n");
    const QByteArray entries("{----------}\n\n[a]\nx\n\n[b]\n");
    const QByteArray file = diskForm(head + note + entries);
    QTest::newRow("as loaded") << file << QString() << file << false;
    // What counts is the text at the time of the save, not whether the memo was edited.
    QTest::newRow("typed, and typed back") << file << QStringLiteral("call the garage") << file << false;
    QTest::newRow("typed") << file << QStringLiteral("call the bank")
                           << diskForm(head + "call the bank\n" + entries) << false;
    QTest::newRow("a bare LF among the entries")
        << diskForm(head + note + "{----------}\n\n[a]\n") + "x\n" + diskForm("\n[b]\n") << QString() << file
        << true;
    QTest::newRow("a CR at the very end") << file + "\r" << QString() << file << true;
    // The entries are CR LF already, yet a read is expected here too: one bare LF in the head is
    // enough.
    QTest::newRow("a bare LF in the quick note")
        << diskForm(head) + "call the garage\n" + diskForm(entries) << QString() << file << true;
}

void TestSaveNotes::saveAfterTheLoadReadsEntriesOnlyToChangeThem()
{
    QFETCH(QByteArray, raw);
    QFETCH(QString, typed);
    QFETCH(QByteArray, after);
    QFETCH(bool, readsEntries);

    TestEnvironment env;
    env.createDataFolder();
    env.writeRaw(QStringLiteral("ScrivaIt.ini"), raw.toStdString());
    env.createMainWindow();
    env.load();
    if (!typed.isNull())
        Form1->FlatMemo2->setPlainText(typed);
    struct stat before {
    };
    QCOMPARE(::stat(QFile::encodeName(env.dataFilePath()).constData(), &before), 0);

    // Atomic, so that reads made on another thread would be counted correctly too.
    std::atomic<int> reads{0};
    // Set only after the load, whose own reads must not count. Returning 0 lets the step go ahead.
    const platform::FileFaultHook previous = platform::SetFileFaultHook([&reads](platform::FileStep step) {
        if (step == platform::FileStep::Read)
            ++reads;
        return 0;
    });
    SaveHeaderAndQuickNote();
    // Taken out before the checks: a failing check returns from the function, and the hook would
    // be left with a reference to a counter that is gone.
    platform::SetFileFaultHook(previous);

    QVERIFY(env.messages.isEmpty());
    QCOMPARE(rawDataFile(env), after);
    QCOMPARE(reads > 0, readsEntries);
    struct stat now {
    };
    QCOMPARE(::stat(QFile::encodeName(env.dataFilePath()).constData(), &now), 0);
    // A changed file is a new one put in the old one's place, so its inode differs; where the
    // bytes stay the same, the file itself must stay.
    QCOMPARE(now.st_ino == before.st_ino, after == raw);
}

void TestSaveNotes::heldOpenDataFileIsNotReplaced_data()
{
    QTest::addColumn<bool>("inBackground");
    QTest::newRow("on the window's thread") << false;
    QTest::newRow("on the save worker") << true;
}

void TestSaveNotes::heldOpenDataFileIsNotReplaced()
{
    QFETCH(bool, inBackground);
    TestEnvironment env;
    const QByteArray old = plainDataFile("old\n{----------}\n\n[a]\n");
    prepare(env, false, QPoint(30, 20), {1, 2, 3, 4}, QStringLiteral("new"), old);
    {
        platform::HeldOpenFile held(env.dataFilePath().toStdString());
        if (inBackground) {
            // The wait keeps the file held until the queued save is done, and lets the checks
            // below see its result.
            SaveHeaderAndQuickNoteInBackground();
            WaitForBackgroundSaves();
        } else {
            SaveHeaderAndQuickNote();
        }
        QCOMPARE(rawDataFile(env), diskForm(old));
        // The new version waits in the temporary file; nothing is reported.
        QCOMPARE(rawFile(env, QStringLiteral("Scriva.tmp")),
                 diskForm("MiniGesetzt=0\nMiniTop=1\nMiniLeft=2\nMaxiTop=20\nMaxiLeft=30\n[Kurznotiz]\nnew\n"
                          "{----------}\n\n[a]\n"));
        QVERIFY(env.messages.isEmpty());
    }
    // With the file released, an ordinary save gets through and replaces it.
    SaveHeaderAndQuickNote();
    QCOMPARE(rawDataFile(env), diskForm("MiniGesetzt=0\nMiniTop=1\nMiniLeft=2\nMaxiTop=20\nMaxiLeft=30\n"
                                        "[Kurznotiz]\nnew\n{----------}\n\n[a]\n"));
}

void TestSaveNotes::unreadableDataFileIsNotReplaced()
{
    TestEnvironment env;
    prepare(env, false, QPoint(30, 20), {1, 2, 3, 4}, QStringLiteral("new"), QByteArray());
    // A directory in the data file's place exists but cannot be read as a file. The save must warn
    // and leave it, rather than treat it as a missing file and start a new one.
    QVERIFY(QDir().mkdir(env.dataFilePath()));
    env.writeRaw(QStringLiteral("ScrivaIt.ini/inside"), "something to lose");

    SaveHeaderAndQuickNote();
    QCOMPARE(env.messages, QStringList{kWarning});
    QVERIFY(QFileInfo(env.dataFilePath()).isDir());
    QVERIFY(QFileInfo::exists(env.dataFilePath() + "/inside"));
}

void TestSaveNotes::temporaryFileCannotBeOpened_data()
{
    QTest::addColumn<bool>("noFolder");
    QTest::newRow("no data folder") << true;
    QTest::newRow("a directory named like the temporary file") << false;
}

void TestSaveNotes::temporaryFileCannotBeOpened()
{
    QFETCH(bool, noFolder);

    TestEnvironment env;
    const QByteArray old = plainDataFile("old\n{----------}\n\n[a]\n");
    // Chosen so that a half-done save would show: the note has empty lines to trim, and the
    // window's position differs from the remembered 3 and 4.
    prepare(env, false, QPoint(30, 20), {1, 2, 3, 4}, QStringLiteral("new\n\n"), old);
    if (noFolder)
        QVERIFY(QDir(env.dataFolder()).removeRecursively());
    else
        QVERIFY(QDir().mkdir(env.filePath(QStringLiteral("Scriva.tmp"))));

    SaveHeaderAndQuickNote();
    QCOMPARE(env.messages, QStringList{kWarning});
    // Nothing else happened: no refreshed position, no trimmed memo, no file touched.
    QCOMPARE((QList<int>{MiniTop, MiniLeft, MaxiTop, MaxiLeft}), (QList<int>{1, 2, 3, 4}));
    QCOMPARE(Form1->FlatMemo2->toPlainText(), QStringLiteral("new\n\n"));
    // Without the folder there is no file to read, and the save must not have made one.
    QCOMPARE(rawDataFile(env), noFolder ? QByteArray() : diskForm(old));
}

QTEST_MAIN(TestSaveNotes)
#include "tst_savenotes.moc"
