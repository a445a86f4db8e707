// Another program writes the data file while the program runs: a sync tool's rename, an
// editor's rewrite in place, a truncation, a deletion, other line ends and code pages, a
// replaced link target, a sync tool's conflict copy. What the window shows afterwards, what is
// on disk, and that every entry and every quick note typed on either side is still in a file.
#include "main/u_Scriva.h"
#include "store/datafile.h"
#include "store/knownfile.h"
#include "store/notestore.h"
#include "store/outsidechange.h"
#include "support/storefixture.h"
#include "support/testenv.h"
#include "widgets/TFlatListBox.h"
#include "widgets/TFlatMemo.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

#include <thread>
#include <unistd.h>

namespace
{

// Cut at its middle, the entry "beta" is gone; "alpha" stays whole.
const std::string kLoaded = std::string(kPlainHeader) +
                            "base\n{----------}\n\n[alpha]\na1\n\n[beta]\nb1 with a line long enough to "
                            "lie beyond the middle of the file\n";
// The other side: its own window place, its own quick note, one entry more.
const std::string kOther = "MiniGesetzt=0\nMiniTop=0\nMiniLeft=0\nMaxiTop=99\nMaxiLeft=98\n[Kurznotiz]\n"
                           "theirs\n{----------}\n\n[alpha]\na1\n\n[beta]\nb1\n\n[gamma]\ng1\n";

std::string withCrLf(const std::string& text)
{
    return toDisk(text);
}

void writeFile(const QString& path, const std::string& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

/// What a sync tool or an editor's safe save does: a new file renamed over the old one.
void replaceByRename(const QString& path, const std::string& bytes)
{
    const QString temporary = path + QStringLiteral(".syncing");
    writeFile(temporary, bytes);
    QVERIFY(::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) == 0);
}

/// A window over `loaded`, by default kLoaded. Its saves take the entry area over without
/// reading the file: a large notebook's from the file itself, a small one's from the bytes
/// held in memory.
struct NotebookWindow {
    TestEnvironment env;
    explicit NotebookWindow(bool large, const std::string& loaded = kLoaded)
    {
        store::SetSeenBytesInMemoryLimitForTesting(large ? 16 : 0);
        env.writeDataFile(loaded);
        env.createMainWindow();
        env.load();
        WaitForBackgroundSaves();
    }
    ~NotebookWindow() { store::SetSeenBytesInMemoryLimitForTesting(0); }
    NotebookWindow(const NotebookWindow&) = delete;
    NotebookWindow& operator=(const NotebookWindow&) = delete;
};

QStringList sorted(QStringList names)
{
    names.sort();
    return names;
}

} // namespace

class TestOtherWriters : public QObject
{
    Q_OBJECT
private slots:
    void writers_data();
    void writers();
    void sameBytesAfterLargeSavesAreNoChange_data();
    void sameBytesAfterLargeSavesAreNoChange();
    void changeDuringTheSavesCopyIsKept_data();
    void changeDuringTheSavesCopyIsKept();
    void changeRightAfterTheSavesRenameIsKept_data();
    void changeRightAfterTheSavesRenameIsKept();
    void entryWritersWorkOnTheFileAsItIsNow_data();
    void entryWritersWorkOnTheFileAsItIsNow();
    void conflictCopyNames_data();
    void conflictCopyNames();
};

void TestOtherWriters::writers_data()
{
    QTest::addColumn<QString>("writer");
    QTest::addColumn<bool>("editHere");
    QTest::addColumn<QString>("memoAfter");
    QTest::addColumn<QStringList>("listAfter");
    QTest::addColumn<int>("told");
    QTest::addColumn<QByteArray>("theirQuickNote"); // in some file at the end; empty: none
    // This program's conflict copies ("*.conflict-*") afterwards: in the data folder, and
    // beside the file that the data file links to (a synced folder).
    QTest::addColumn<int>("copiesInDataFolder");
    QTest::addColumn<int>("copiesBesideTarget");
    // A large file's last-seen bytes are read back from the open file, or from the start-up
    // backup or a kept version once another program rewrote it in place.
    QTest::addColumn<bool>("large");

    const QStringList two{"alpha", "beta"};
    const QStringList three{"alpha", "beta", "gamma"};
    for (const bool edit : {false, true}) {
        const char* here = edit ? "edited here" : "not edited here";
        const QString mine = QStringLiteral("mine");
        // The other side's whole file over this one's: its quick note is taken in unless this
        // side edited its own, and then both are kept, the other's as a conflict copy.
        for (const char* writer : {"rename", "in place", "LF", "BOM"})
            QTest::addRow("%s, %s", writer, here)
                << writer << edit << (edit ? mine : "theirs") << three << (edit ? 1 : 0)
                << QByteArray("theirs") << (edit ? 1 : 0) << 0 << false;
        // In a synced folder the copy goes beside the linked file, so that the other machine gets it.
        QTest::addRow("link target replaced, %s", here)
            << "link target replaced" << edit << (edit ? mine : "theirs") << three << (edit ? 1 : 0)
            << QByteArray("theirs") << 0 << (edit ? 1 : 0) << false;
        QTest::addRow("cp1252, %s", here)
            << "cp1252" << edit << (edit ? mine : QString::fromUtf8("th\u00e9irs")) << three << (edit ? 1 : 0)
            << QByteArray("th\xe9irs") << (edit ? 1 : 0) << 0 << false;
        QTest::addRow("append an entry, %s", here)
            << "append" << edit << (edit ? mine : "base") << three << 0 << QByteArray() << 0 << 0 << false;
        // Entries that vanish without an erase here come back, and the user is told.
        for (const char* writer : {"truncate to nothing", "truncate to half", "delete", "drop an entry"})
            QTest::addRow("%s, %s", writer, here)
                << writer << edit << (edit ? mine : "base") << two << 1 << QByteArray() << 0 << 0 << false;
        QTest::addRow("a conflict copy appears, %s", here)
            << "conflict copy" << edit << (edit ? mine : "base") << two << 1 << QByteArray("theirs") << 0 << 0
            << false;
        // The program on the other machine kept its conflict copy beside the synced file: the
        // side whose quick note lost the race learns of it here.
        QTest::addRow("another program's conflict copy beside the linked file, %s", here)
            << "conflict copy beside link target" << edit << (edit ? mine : "base") << two << 1
            << QByteArray("theirs") << 0 << 1 << false;
        // One this program kept in an earlier run was told then.
        QTest::addRow("an earlier run's conflict copy in the data folder, %s", here)
            << "earlier conflict copy" << edit << (edit ? mine : "base") << two << 0 << QByteArray("theirs")
            << 1 << 0 << false;
        QTest::addRow("large, rename, %s", here)
            << "rename" << edit << (edit ? mine : "theirs") << three << (edit ? 1 : 0) << QByteArray("theirs")
            << (edit ? 1 : 0) << 0 << true;
        QTest::addRow("large, in place, %s", here)
            << "in place" << edit << (edit ? mine : "theirs") << three << (edit ? 1 : 0)
            << QByteArray("theirs") << (edit ? 1 : 0) << 0 << true;
        QTest::addRow("large, append an entry, %s", here)
            << "append" << edit << (edit ? mine : "base") << three << 0 << QByteArray() << 0 << 0 << true;
        for (const char* writer : {"truncate to half", "delete", "drop an entry"})
            QTest::addRow("large, %s, %s", writer, here)
                << writer << edit << (edit ? mine : "base") << two << 1 << QByteArray() << 0 << 0 << true;
    }
    // The quick note typed here was saved before the other side rewrote the file: the state
    // with it is kept before the other side's is taken in.
    for (const bool large : {false, true})
        QTest::addRow("%sin place after a save here", large ? "large, " : "")
            << "in place after a save" << true << "theirs" << three << 0 << QByteArray("theirs") << 0 << 0
            << large;
}

void TestOtherWriters::writers()
{
    QFETCH(QString, writer);
    QFETCH(bool, editHere);
    QFETCH(QString, memoAfter);
    QFETCH(QStringList, listAfter);
    QFETCH(int, told);
    QFETCH(QByteArray, theirQuickNote);
    QFETCH(int, copiesInDataFolder);
    QFETCH(int, copiesBesideTarget);
    QFETCH(bool, large);

    TestEnvironment env;
    store::SetSeenBytesInMemoryLimitForTesting(large ? 16 : 0);
    const auto limitBack = qScopeGuard([] { store::SetSeenBytesInMemoryLimitForTesting(0); });
    QTemporaryDir synced;
    const QString path = env.dataFilePath();
    QString written = path; // the file the other side writes
    env.writeDataFile(kLoaded);
    if (writer.contains(QLatin1String("link target"))) {
        written = synced.filePath(QStringLiteral("notes.ini"));
        QVERIFY(QFile::rename(path, written));
        QVERIFY(QFile::link(written, path));
    }
    env.createMainWindow();
    env.load();
    Form1->FlatListBox1->SetItemIndex(Form1->FlatListBox1->Items().indexOf(QStringLiteral("alpha")));
    Form1->FlatListBox1Click();
    if (editHere)
        Form1->FlatMemo2->setPlainText(QStringLiteral("mine"));
    const QByteArray before = rawDataFile(env);

    std::string other; // what the data file holds right after the other side wrote it
    if (writer == QLatin1String("rename") || writer == QLatin1String("link target replaced")) {
        other = withCrLf(kOther);
        replaceByRename(written, other);
    } else if (writer == QLatin1String("in place")) {
        other = withCrLf(kOther);
        writeFile(path, other);
    } else if (writer == QLatin1String("in place after a save")) {
        Form1->Timer3Timer();
        WaitForBackgroundSaves();
        other = withCrLf(kOther);
        writeFile(path, other);
    } else if (writer == QLatin1String("LF")) {
        other = kOther;
        replaceByRename(path, other);
    } else if (writer == QLatin1String("BOM")) {
        other = "\xEF\xBB\xBF" + withCrLf(kOther);
        replaceByRename(path, other);
    } else if (writer == QLatin1String("cp1252")) {
        std::string text = kOther;
        text.replace(text.find("theirs"), 6, "th\xe9irs");
        other = withCrLf(text);
        replaceByRename(path, other);
    } else if (writer == QLatin1String("append")) {
        other = before.toStdString() + withCrLf("\n[gamma]\ng1\n");
        writeFile(path, other);
    } else if (writer == QLatin1String("truncate to nothing")) {
        QVERIFY(::truncate(QFile::encodeName(path).constData(), 0) == 0);
    } else if (writer == QLatin1String("truncate to half")) {
        QVERIFY(::truncate(QFile::encodeName(path).constData(), before.size() / 2) == 0);
    } else if (writer == QLatin1String("drop an entry")) {
        other = withCrLf(kLoaded.substr(0, kLoaded.find("\n[beta]") + 1));
        replaceByRename(path, other);
    } else if (writer == QLatin1String("delete")) {
        QVERIFY(QFile::remove(path));
    } else if (writer == QLatin1String("conflict copy")) {
        writeFile(env.filePath(QStringLiteral("ScrivaIt.sync-conflict-20261216-044501-ABCDEFG.ini")),
                  withCrLf(kOther));
    } else if (writer == QLatin1String("conflict copy beside link target")) {
        writeFile(synced.filePath(QStringLiteral("notes.conflict-2026-12-16-044501.ini")), withCrLf(kOther));
    } else if (writer == QLatin1String("earlier conflict copy")) {
        other = before.toStdString();
        writeFile(env.filePath(QStringLiteral("ScrivaIt.conflict-2026-12-16-044501.ini")), withCrLf(kOther));
    }

    // The watch notices it without any write from here.
    QElapsedTimer noticed;
    noticed.start();
    if (told > 0)
        QTRY_COMPARE_WITH_TIMEOUT(env.messages.size(), told, 5000);
    else if (listAfter.contains(QStringLiteral("gamma")))
        QTRY_VERIFY_WITH_TIMEOUT(Form1->FlatListBox1->Items().contains(QStringLiteral("gamma")), 5000);
    else
        QTest::qWait(1000); // well past the watch's settling
    qInfo("taken in after %lld ms", static_cast<long long>(noticed.elapsed()));
    QTest::qWait(400); // nothing more follows once the program has settled
    QCOMPARE(env.messages.size(), told);

    QCOMPARE(Form1->FlatMemo2->toPlainText(), memoAfter);
    QCOMPARE(sorted(Form1->FlatListBox1->Items()), listAfter);
    const QStringList copies{QStringLiteral("*.conflict-*")};
    QCOMPARE(QDir(env.dataFolder()).entryList(copies, QDir::Files).size(), copiesInDataFolder);
    QCOMPARE(QDir(synced.path()).entryList(copies, QDir::Files).size(), copiesBesideTarget);
    // The opened entry stays open, with its lines as they are now.
    QCOMPARE(Form1->FlatListBox1->Item(Form1->FlatListBox1->ItemIndex()), QStringLiteral("alpha"));
    QCOMPARE(Form1->FlatMemo1->toPlainText(), QStringLiteral("a1\n\n"));
    if (!editHere && told == 0) // nothing is written because of the change alone
        QCOMPARE(rawDataFile(env).toStdString(), other);
    if (told > 0 && !writer.startsWith(QLatin1String("conflict copy")))
        QVERIFY2(env.messages.first().contains(QStringLiteral(".conflict-")) ||
                     env.messages.first().contains(QStringLiteral("disappeared")) ||
                     env.messages.first().contains(QStringLiteral("cut the notes file short")) ||
                     env.messages.first().contains(QStringLiteral("without being erased here")),
                 qPrintable(env.messages.first()));
    // A copy beside the linked file is named with its folder: it is not where the program keeps its files.
    if (copiesBesideTarget > 0 && told > 0)
        QVERIFY2(env.messages.first().contains(QFileInfo(synced.path()).canonicalFilePath()),
                 qPrintable(env.messages.first()));

    // The autosave and the exit save, then everything is somewhere in the folders.
    Form1->Timer3Timer();
    delete Form1;
    const std::string all =
        everyFileIn({env.dataFolder(), env.filePath(QStringLiteral("ScrivaIt.versions")), synced.path()});
    for (const char* entry : {"[alpha]\na1\n", "[beta]\nb1"})
        QVERIFY2(all.find(entry) != std::string::npos, entry);
    if (listAfter.contains(QStringLiteral("gamma")))
        QVERIFY(all.find("[gamma]\ng1\n") != std::string::npos);
    if (editHere)
        QVERIFY(all.find("\nmine\n{----------}") != std::string::npos);
    if (!theirQuickNote.isEmpty())
        QVERIFY(all.find("\n" + theirQuickNote.toStdString() + "\n{----------}") != std::string::npos);
    // The data file is this program's again: its own window place, a quick note, the entries it lists.
    const std::string data = env.readDataFile();
    QVERIFY2(data.find("MaxiTop=99") == std::string::npos, data.c_str());
    const std::string quickNote =
        memoAfter == QString::fromUtf8("th\u00e9irs") ? "th\xe9irs" : memoAfter.toStdString();
    QVERIFY2(data.find("[Kurznotiz]\n" + quickNote + "\n{----------}") != std::string::npos, data.c_str());
    for (const QString& name : listAfter)
        QVERIFY2(data.find("[" + name.toStdString() + "]") != std::string::npos, data.c_str());
}

void TestOtherWriters::sameBytesAfterLargeSavesAreNoChange_data()
{
    QTest::addColumn<int>("saves");
    QTest::addColumn<bool>("sameBytes");
    for (const int saves : {1, 2})
        for (const bool same : {true, false})
            QTest::addRow("%d save(s), %s", saves, same ? "the same bytes" : "one byte other")
                << saves << same;
}

/// A large file's save copies its entry area without reading it, so the new file's hash is
/// worked out only when a comparison needs it: a sync tool that writes the very same bytes
/// again is no change, one other byte is.
void TestOtherWriters::sameBytesAfterLargeSavesAreNoChange()
{
    QFETCH(int, saves);
    QFETCH(bool, sameBytes);

    NotebookWindow window(true);
    TestEnvironment& env = window.env;
    for (int save = 0; save < saves; ++save) {
        Form1->FlatMemo2->setPlainText(QStringLiteral("typed %1").arg(save));
        SaveHeaderAndQuickNote();
    }
    QVERIFY(env.messages.isEmpty());
    QByteArray bytes = rawDataFile(env);
    QVERIFY(bytes.contains("typed " + QByteArray::number(saves - 1) + "\r\n{----------}\r\n\r\n[alpha]"));
    if (!sameBytes)
        bytes[bytes.size() - 3] = 'X';
    replaceByRename(env.dataFilePath(), bytes.toStdString());
    QCOMPARE(store::ChangedSinceLastSeen(DataFilePath(store::kDataFileName)), !sameBytes);
}

void TestOtherWriters::changeDuringTheSavesCopyIsKept_data()
{
    QTest::addColumn<bool>("large");
    QTest::addColumn<bool>("cutShort");
    for (const bool large : {false, true})
        for (const bool cutShort : {false, true})
            QTest::addRow("%s, %s", large ? "large" : "small",
                          cutShort ? "an entry cut off" : "an entry appended")
                << large << cutShort;
}

/// The entry area goes over to the new file without being read here: a large file's from the
/// file, a small one's from the bytes last seen. Another program that writes the file in place
/// meanwhile must still find its change kept, and the user no failed save.
void TestOtherWriters::changeDuringTheSavesCopyIsKept()
{
    QFETCH(bool, large);
    QFETCH(bool, cutShort);
    // A last entry of several pages: cut off, the part of the file that a large save maps for
    // its copy ends pages past the file's new end.
    const std::string longEntry = "[long]\n" + std::string(5 * 4096, 'x') + "\n";
    const std::string loaded = kLoaded + "\n" + longEntry;
    // Appended, the copy, which takes as many bytes as the area had, would go without it.
    const QByteArray theirs =
        diskForm(QByteArray::fromStdString(cutShort ? kLoaded : loaded + "\n[gamma]\ng1\n"));

    NotebookWindow window(large, loaded);
    TestEnvironment& env = window.env;
    Form1->FlatMemo2->setPlainText(QStringLiteral("mine"));

    // A large save's first read is the copy of the entry area. A small one reads nothing: the
    // other program writes after the save's look, as its new file is opened.
    const platform::FileStep when = large ? platform::FileStep::Read : platform::FileStep::Open;
    const std::thread::id windowThread = std::this_thread::get_id();
    bool written = false;
    const platform::FileFaultHook previous = platform::SetFileFaultHook([&](platform::FileStep step) {
        if (step == when && !written && std::this_thread::get_id() == windowThread) {
            written = true;
            writeFile(env.dataFilePath(), theirs.toStdString());
        }
        return 0;
    });
    SaveHeaderAndQuickNote();
    platform::SetFileFaultHook(previous);
    QVERIFY(written);

    const std::string data = env.readDataFile();
    QVERIFY2(data.find("[Kurznotiz]\nmine\n{----------}") != std::string::npos, data.c_str());
    if (cutShort) {
        // Taken in as another program's change: the file is written whole again, and the user
        // is told of that, not of a save that failed.
        QCOMPARE(env.messages.size(), 1);
        QVERIFY2(env.messages.first().contains(QStringLiteral("cut the notes file short")),
                 qPrintable(env.messages.first()));
        QVERIFY2(data.find(longEntry) != std::string::npos, data.c_str());
        return;
    }
    QVERIFY2(env.messages.isEmpty(), qPrintable(env.messages.join(QStringLiteral(" | "))));
    const std::string entries = data.substr(data.find("{----------}\n"));
    const QByteArray theirText = QByteArray(theirs).replace("\r\n", "\n");
    QCOMPARE(entries, theirText.toStdString().substr(theirText.indexOf("{----------}\n")));
}

void TestOtherWriters::changeRightAfterTheSavesRenameIsKept_data()
{
    QTest::addColumn<bool>("large");
    QTest::addColumn<bool>("byRename");
    for (const bool large : {false, true})
        for (const bool byRename : {false, true})
            QTest::addRow("%s, %s", large ? "large" : "small", byRename ? "by rename" : "in place")
                << large << byRename;
}

/// Another program writes the file just after the save renamed its new file into place, while
/// the save syncs the folder. The save must remember its own file, not theirs: the next save
/// then finds their change and keeps it, instead of writing the entries it saw last over it.
void TestOtherWriters::changeRightAfterTheSavesRenameIsKept()
{
    QFETCH(bool, large);
    QFETCH(bool, byRename);

    NotebookWindow window(large);
    TestEnvironment& env = window.env;
    Form1->FlatMemo2->setPlainText(QStringLiteral("mine"));
    const std::thread::id windowThread = std::this_thread::get_id();
    bool written = false;
    const platform::FileFaultHook previous = platform::SetFileFaultHook([&](platform::FileStep step) {
        if (step == platform::FileStep::SyncFolder && !written &&
            std::this_thread::get_id() == windowThread) {
            written = true;
            if (byRename)
                replaceByRename(env.dataFilePath(), withCrLf(kOther));
            else
                writeFile(env.dataFilePath(), withCrLf(kOther));
        }
        return 0;
    });
    SaveHeaderAndQuickNote();
    platform::SetFileFaultHook(previous);
    QVERIFY(written);

    Form1->FlatMemo2->setPlainText(QStringLiteral("mine again"));
    SaveHeaderAndQuickNote();
    const std::string data = env.readDataFile();
    QVERIFY2(data.find("{----------}\n\n[alpha]\na1\n\n[beta]\nb1\n\n[gamma]\ng1\n") != std::string::npos,
             data.c_str());
}

void TestOtherWriters::entryWritersWorkOnTheFileAsItIsNow_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QByteArray>("expectedEntries");
    QTest::newRow("add") << "add" << QByteArray("\n[alpha]\na1\n\n[beta]\nb1\n\n[gamma]\ng1\n\n[new]\nn\n");
    QTest::newRow("change") << "change" << QByteArray("\n[beta]\nb1\n\n[gamma]\ng1\n\n[alpha]\nn\n");
    QTest::newRow("erase") << "erase" << QByteArray("\n[alpha]\na1\n\n[beta]\nb1\n");
}

void TestOtherWriters::entryWritersWorkOnTheFileAsItIsNow()
{
    QFETCH(QString, operation);
    QFETCH(QByteArray, expectedEntries);

    TestEnvironment env;
    env.writeDataFile(kLoaded);
    env.createMainWindow();
    env.load();
    // Written and at once followed by the writer, before the watch has said anything.
    replaceByRename(env.dataFilePath(), withCrLf(kOther));
    TFlatMemo dialogMemo;
    dialogMemo.setPlainText(QStringLiteral("n"));
    if (operation == QLatin1String("add"))
        QVERIFY(AppendEntry(QStringLiteral("new"), &dialogMemo));
    else if (operation == QLatin1String("change"))
        QVERIFY(ChangeEntry(QStringLiteral("alpha"), &dialogMemo));
    else
        RemoveEntry(QStringLiteral("gamma"));

    QVERIFY(env.messages.isEmpty());
    const std::string data = env.readDataFile();
    QCOMPARE(data.substr(data.find("{----------}\n") + 13), expectedEntries.toStdString());
    QVERIFY(data.find("\ntheirs\n{----------}") != std::string::npos);
    QVERIFY(QDir(env.dataFolder()).entryList({QStringLiteral("*conflict*")}).isEmpty());
}

void TestOtherWriters::conflictCopyNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("dataFile");
    QTest::addColumn<bool>("isSyncCopy");
    QTest::addColumn<bool>("isOwnCopy");
    QTest::newRow("Syncthing") << "ScrivaIt.sync-conflict-20261216-044501-ABCDEFG.ini"
                               << "ScrivaIt.ini" << true << false;
    QTest::newRow("conflicted copy") << "ScrivaIt (Anna's conflicted copy 2026-12-16).ini"
                                     << "ScrivaIt.ini" << true << false;
    QTest::newRow("(Conflict)") << "ScrivaIt (Conflict 2026-12-16).ini"
                                << "ScrivaIt.ini" << true << false;
    QTest::newRow("beside a link's target") << "notes.sync-conflict-20261216-044501-ABCDEFG.ini"
                                            << "notes.ini" << true << false;
    QTest::newRow("our own conflict copy") << "ScrivaIt.conflict-2026-12-16-044501.ini"
                                           << "ScrivaIt.ini" << false << true;
    QTest::newRow("our own, numbered") << "ScrivaIt.conflict-2026-12-16-044501-2.ini"
                                       << "ScrivaIt.ini" << false << true;
    QTest::newRow("our own, beside a link's target") << "notes.conflict-2026-12-16-044501.ini"
                                                     << "notes.ini" << false << true;
    QTest::newRow("the data file") << "ScrivaIt.ini"
                                   << "ScrivaIt.ini" << false << false;
    QTest::newRow("the backup") << "Scriva.bak"
                                << "ScrivaIt.ini" << false << false;
    QTest::newRow("the temporary file") << "Scriva.tmp"
                                        << "Scriva.ini" << false << false;
    QTest::newRow("another program's file") << "other.sync-conflict-20261216-044501-ABCDEFG.ini"
                                            << "ScrivaIt.ini" << false << false;
    QTest::newRow("another program's own kind") << "other.conflict-2026-12-16-044501.ini"
                                                << "ScrivaIt.ini" << false << false;
}

void TestOtherWriters::conflictCopyNames()
{
    QFETCH(QString, name);
    QFETCH(QString, dataFile);
    QFETCH(bool, isSyncCopy);
    QFETCH(bool, isOwnCopy);
    QCOMPARE(store::IsSyncConflictCopy(name.toStdString(), dataFile.toStdString()), isSyncCopy);
    QCOMPARE(store::IsOwnConflictCopy(name.toStdString(), dataFile.toStdString()), isOwnCopy);
}

QTEST_MAIN(TestOtherWriters)
#include "tst_otherwriters.moc"
