// The section index over a session: built by the load's read, kept true by the program's own
// saves without a new read, indexed by the read that takes in another program's change, and
// built again when that read could not be taken while opens still find what the file holds.
#include "main/u_Scriva.h"
#include "platform/filefaults.h"
#include "platform/textfile.h"
#include "store/datafile.h"
#include "store/datafilewrites.h"
#include "store/entrylines.h"
#include "store/knownfile.h"
#include "store/outsidechange.h"
#include "store/readnotes.h"
#include "store/sectionindex.h"
#include "support/settledfile.h"
#include "support/testenv.h"
#include "widgets/TFlatListBox.h"
#include "widgets/TFlatMemo.h"

#include <QTemporaryDir>
#include <QtTest>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

std::string diskForm(const std::string& text)
{
    std::string disk;
    for (const char c : text) {
        if (c == '\n')
            disk += '\r';
        disk += c;
    }
    return disk;
}

const char* const kEntries = "\n[a]\none\n\n[b]\ntwo\n[b]\n\n[c]\nthree\n";

std::vector<std::string> noteLines(const QString& note)
{
    std::vector<std::string> lines;
    for (const QString& line : note.split('\n'))
        lines.push_back(line.toStdString());
    return lines;
}

/// A data file's bytes: the program's own head, then the separator line, then `area` as it
/// stands on disk.
QByteArray withArea(const char* area, int areaSize = -1)
{
    const std::string head = diskForm(store::HeaderAndQuickNoteText(store::Header{}, {"q"}));
    return QByteArray::fromStdString(head).append(area,
                                                  areaSize < 0 ? static_cast<int>(qstrlen(area)) : areaSize);
}

/// What a save makes of a file's text: its new head, then all after the first separator line.
std::string savedText(const std::string& head, const std::string& before)
{
    const std::optional<std::size_t> area = store::EntryAreaStart(before);
    return head + (area ? before.substr(*area) : std::string());
}

} // namespace

class TestSectionIndex : public QObject
{
    Q_OBJECT
private slots:
    void readInAnyPiecesIndexesTheSame_data();
    void readInAnyPiecesIndexesTheSame();
    void savesKeepTheIndex_data();
    void savesKeepTheIndex();
    void outsideChangeIsFoundAndIndexedAgain();
    void takeInIndexesWhatItRead_data();
    void takeInIndexesWhatItRead();
    void sameBytesWrittenAgainKeepTheIndex_data();
    void sameBytesWrittenAgainKeepTheIndex();
};

void TestSectionIndex::readInAnyPiecesIndexesTheSame_data()
{
    // The file's bytes as they stand on disk, and the names opened in it.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("names");

    const QStringList ab{"a", "b", "none"};
    QTest::newRow("CR LF lines") << QByteArray(diskForm("x\n[a]\none\n\n[b]\ntwo\n").c_str()) << ab;
    QTest::newRow("LF lines") << QByteArray("x\n[a]\none\n\n[b]\ntwo\n") << ab;
    QTest::newRow("the program's own head and area")
        << QByteArray(
               diskForm(store::HeaderAndQuickNoteText(store::Header{}, {"[a]", "q"}) + kEntries).c_str())
        << QStringList{"a", "b", "c", "Kurznotiz"};
    QTest::newRow("empty CR LF lines around headers")
        << QByteArray("\r\n\r\n[a]\r\n\r\n\r\n[b]\r\n\r\n") << ab;
    QTest::newRow("a CR before a header") << QByteArray("x\r\n\r[a]\r\none\r\n\r\r[b]\r\n") << ab;
    QTest::newRow("a CR inside a header") << QByteArray("x\n[a\r]\none\n[\rb]\r\n") << ab;
    QTest::newRow("CR CR LF") << QByteArray("[a]\r\r\none\r\r\n\r\r\n[b]\r\r\ntwo") << ab;
    // A lone CR ends no line: each of these files is one or two lines long.
    QTest::newRow("CR-only lines") << QByteArray("[a]\rone\r[b]\rtwo\r")
                                   << QStringList{"a", "a]one[b", "none"};
    QTest::newRow("CR-only lines, then a line feed")
        << QByteArray("x\r[a]\r\n[a]\rone\r[b]\n") << QStringList{"a", "a]one[b", "none"};
    QTest::newRow("a byte order mark before the first header")
        << QByteArray("\xEF\xBB\xBF[a]\r\none\r\n[b]\r\ntwo\r\n") << ab;
    QTest::newRow("a byte order mark before a later header")
        << QByteArray("[a]\r\none\r\n\xEF\xBB\xBF[b]\r\ntwo\r\n[b]\r\nthree\r\n") << ab;
    QTest::newRow("a header on the last line, no line end") << QByteArray("[a]\r\none\r\n[b]") << ab;
    QTest::newRow("a header on the last line, then a CR") << QByteArray("[a]\r\none\r\n[b]\r") << ab;
    QTest::newRow("a section to the end, no line end") << QByteArray("[b]\r\n[a]\r\none") << ab;
    QTest::newRow("duplicate sections") << QByteArray("[a]\r\none\r\n[b]\r\n[a]\r\nagain\r\n") << ab;
    QTest::newRow("a name longer than a step")
        << QByteArray("[a]\r\n[a name of more than sixteen bytes, and then some]\r\nlong\r\n[b]\r\n")
        << QStringList{"a name of more than sixteen bytes, and then some", "a", "b"};
    QTest::newRow("bracket lines that head nothing")
        << QByteArray("[a]\r\n[\r\n[x\r\none\r\n[]\r\n[b]\r\n") << QStringList{"a", "", "b"};
}

void TestSectionIndex::readInAnyPiecesIndexesTheSame()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, names);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const std::string path = (folder.path() + QStringLiteral("/Scriva.ini")).toStdString();
    // A first line of every length up to a step and a half puts each line at every place of the
    // search's 16-byte steps.
    for (int pad = 0; pad <= 24; ++pad) {
        const std::string file =
            std::string(static_cast<std::size_t>(pad), 'p') + (pad > 0 ? "\r\n" : "") + bytes.toStdString();
        QVERIFY(WriteSettledFile(path, file));
        const std::optional<platform::FileIdentity> identity = platform::IdentityOfPath(path);
        QVERIFY(identity);
        const std::optional<std::string> text = platform::ReadTextFileForUpdate(path);
        QVERIFY(text);
        // Two pieces cut at every byte, then pieces of a few sizes throughout.
        std::vector<std::vector<std::size_t>> cuts;
        for (std::size_t cut = 0; cut <= file.size(); ++cut)
            cuts.push_back({cut, file.size() - cut});
        for (const std::size_t piece : {1, 2, 3, 17}) {
            cuts.emplace_back();
            for (std::size_t at = 0; at < file.size(); at += piece)
                cuts.back().push_back(std::min(piece, file.size() - at));
        }
        for (const std::vector<std::size_t>& pieces : cuts) {
            store::SectionIndex::Scan scan;
            std::size_t at = 0;
            for (const std::size_t size : pieces) {
                scan.Feed(std::string_view(file).substr(at, size));
                at += size;
            }
            scan.Finish();
            store::SectionIndex index;
            QVERIFY(index.Adopt(path, *identity, std::move(scan)));
            for (const QString& name : names) {
                const auto found = index.Find(path, {name.toStdString()});
                QVERIFY2(found && *found == store::FindEntryLines(*text, name.toStdString()),
                         qPrintable(QStringLiteral("pad %1, first piece %2, name %3")
                                        .arg(pad)
                                        .arg(pieces.front())
                                        .arg(name)));
            }
        }
    }
}

void TestSectionIndex::savesKeepTheIndex_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("quickNotes");
    // Whether the index answers right after each save, without a read of the whole file.
    QTest::addColumn<bool>("carried");
    const QByteArray entries = withArea(diskForm(kEntries).c_str());
    QTest::newRow("quick note grows") << entries << QStringList{"x\nlonger\nand longer"} << true;
    QTest::newRow("quick note shrinks") << entries << QStringList{""} << true;
    QTest::newRow("several saves in a row") << entries << QStringList{"1", "1\n2", "", "333333"} << true;
    // The quick note's own bracket lines are found before the area's: "[b]" there shows the
    // lines after it up to "[a]" unless the area's "[b]" comes later.
    QTest::newRow("quick note with a bracket line")
        << entries << QStringList{"[b]\nnoted", "[Kurznotiz]"} << true;
    // The next save copies from the quick note's separator line: the area is not where the
    // copy put it.
    QTest::newRow("quick note with a separator line")
        << entries << QStringList{"{----------}\nafter", "plain", "again"} << false;
    QTest::newRow("NUL bytes in the area")
        << withArea("\r\n[a]\r\no\0ne\r\n[b]\r\n\0\r\n", 22) << QStringList{"x", "y"} << true;
    QTest::newRow("no line end after the last line")
        << withArea("\r\n[a]\r\none\r\n[b]\r\ntwo") << QStringList{"x", "y"} << true;
    QTest::newRow("empty area") << withArea("") << QStringList{"x", "y"} << true;
    // A separator line with a stray CR in it is the separator to the copy and to the index alike.
    QTest::newRow("separator line with a CR in it")
        << QByteArray("MiniGesetzt=0\r\n[Kurznotiz]\r\n{-----\r-----}\r\n\r\n[a]\r\none\r\n")
        << QStringList{"x"} << true;
    // Line ends the copy writes anew move every place after them.
    QTest::newRow("stray CR in the area")
        << withArea("\r\n[a]\r\none\r\r\n[b]\r\ntwo\r\n") << QStringList{"x"} << false;
    QTest::newRow("lone LF in the area")
        << withArea("\r\n[a]\r\none\n[b]\r\ntwo\r\n") << QStringList{"x"} << false;
    // As long as before, the places in between moved: a size check alone takes it for a copy.
    QTest::newRow("as many lone LFs as stray CRs")
        << withArea("\n[a]\r\r\none\r\n[b]\r\ntwo\r\n") << QStringList{"x", "y"} << false;
    QTest::newRow("CR at the very end") << withArea("\r\n[a]\r\none\r") << QStringList{"x"} << false;
    QTest::newRow("LF line ends throughout") << withArea(kEntries) << QStringList{"x", "y"} << false;
    QTest::newRow("no separator line")
        << QByteArray("MiniGesetzt=0\r\n[Kurznotiz]\r\n\r\n[a]\r\none\r\n") << QStringList{"x", "y"} << false;
    QTest::newRow("separator line without a line end")
        << QByteArray("MiniGesetzt=0\r\n[a]\r\none\r\n{----------}") << QStringList{"x"} << false;
}

void TestSectionIndex::savesKeepTheIndex()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, quickNotes);
    QFETCH(bool, carried);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const std::string path = folder.filePath(QStringLiteral("ScrivaIt.ini")).toStdString();
    QVERIFY(WriteSettledFile(path, file.toStdString()));
    QVERIFY(store::ReadNotes(path).has_value());
    store::SectionIndex& index = store::DataFileSectionIndex();
    QVERIFY2(index.Find(path, {"a"}).has_value(), "the load's read indexes the file");

    std::optional<std::string> text = platform::ReadTextFileForUpdate(path);
    QVERIFY(text);
    int save = 0;
    for (const QString& note : quickNotes) {
        const QByteArray label = "save " + QByteArray::number(++save);
        const std::string head =
            store::HeaderAndQuickNoteText(store::Header{false, save, 2 * save, 0, 0}, noteLines(note));
        QVERIFY2(store::SaveDataFile(path, [&] { return head; }).Replaced(), label);
        const std::string before = *text;
        text = platform::ReadTextFileForUpdate(path);
        QVERIFY2(text, label);
        QCOMPARE(*text, savedText(head, before));
        for (const char* name : {"a", "b", "c", "Kurznotiz", "none"}) {
            const QByteArray at = label + ", " + name;
            // Asked at once: a build in the background has had no time to read the file.
            const auto indexed = index.Find(path, {name});
            if (carried)
                QVERIFY2(indexed.has_value(), at);
            if (indexed)
                QVERIFY2(*indexed == store::FindEntryLines(*text, name), at);
            const auto read = store::ReadEntryLines(path, {name});
            QVERIFY2(read.has_value(), at);
            QVERIFY2(*read == store::FindEntryLines(*text, name), at);
        }
    }
}

void TestSectionIndex::outsideChangeIsFoundAndIndexedAgain()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const std::string path = folder.filePath(QStringLiteral("ScrivaIt.ini")).toStdString();
    QVERIFY(
        WriteSettledFile(path, diskForm(store::HeaderAndQuickNoteText(store::Header{}, {"q"}) + kEntries)));
    QVERIFY(store::ReadNotes(path).has_value());
    store::SectionIndex& index = store::DataFileSectionIndex();
    // The index carried across a save answers for the file the save made, and for that file only.
    const std::string header = store::HeaderAndQuickNoteText(store::Header{}, {"saved"});
    QVERIFY(store::SaveDataFile(path, [&] { return header; }).Replaced());
    QVERIFY(index.Find(path, {"a"}).has_value());

    // The same size, only a word changed in place: size and times tell it, the inode does not.
    std::string changed = header + kEntries;
    changed.replace(changed.find("one"), 3, "eno");
    QVERIFY(WriteSettledFile(path, diskForm(changed)));
    QVERIFY2(!index.Find(path, {"a"}).has_value(), "the index does not answer for a changed file");
    const auto lines = store::ReadEntryLines(path, {"a"});
    QVERIFY(lines && *lines);
    QCOMPARE(**lines, (std::vector<std::string>{"eno", ""}));
    QTRY_VERIFY2(index.Find(path, {"a"}).has_value(), "built again off the window's thread");
    QCOMPARE(*index.Find(path, {"a"}), store::FindEntryLines(changed, "a"));
}

void TestSectionIndex::takeInIndexesWhatItRead_data()
{
    // How the other program writes: a new file renamed over the old one, or the old one
    // rewritten in place.
    QTest::addColumn<bool>("byRename");
    // The other program's entry area, after its own quick note and the separator line.
    QTest::addColumn<QByteArray>("theirEntries");
    // The file changes once more while the take-in reads it: that read must not be indexed.
    QTest::addColumn<bool>("changedDuringRead");
    // Boxes the take-in shows: entries that vanish without an erase here are put back.
    QTest::addColumn<int>("told");

    const QByteArray changed("\n[alpha]\na1 changed\nand a line more\n\n[beta]\nb1\n");
    QTest::newRow("entry changed, by rename") << true << changed << false << 0;
    QTest::newRow("entry changed, in place") << false << changed << false << 0;
    QTest::newRow("entry added") << true << QByteArray("\n[alpha]\na1\n\n[beta]\nb1\n\n[gamma]\ng1\n")
                                 << false << 0;
    // Put back by a rewrite of this program's own, which the index follows too.
    QTest::newRow("entry removed") << true << QByteArray("\n[alpha]\na1\n") << false << 1;
    // The later section is the one an open shows.
    QTest::newRow("duplicate section after the old one, in place")
        << false << QByteArray("\n[alpha]\na1\n\n[beta]\nb1\n\n[alpha]\nsecond\n") << false << 0;
    QTest::newRow("changed again during the read") << true << changed << true << 0;
}

void TestSectionIndex::takeInIndexesWhatItRead()
{
    QFETCH(bool, byRename);
    QFETCH(QByteArray, theirEntries);
    QFETCH(bool, changedDuringRead);
    QFETCH(int, told);

    TestEnvironment env;
    env.createDataFolder();
    const std::string path = env.dataFilePath().toStdString();
    QVERIFY(WriteSettledFile(path, diskForm(store::HeaderAndQuickNoteText(store::Header{}, {"base"}) +
                                            "\n[alpha]\na1\n\n[beta]\nb1\n")));
    env.createMainWindow();
    env.load();
    store::SectionIndex& index = store::DataFileSectionIndex();
    QVERIFY(index.AnswersFor(path));

    const std::string theirs =
        diskForm(store::HeaderAndQuickNoteText(store::Header{}, {"theirs"}) + theirEntries.toStdString());
    if (byRename) {
        const std::string written = path + ".syncing";
        QVERIFY(WriteSettledFile(written, theirs));
        QVERIFY(::rename(written.c_str(), path.c_str()) == 0);
    } else {
        QVERIFY(WriteSettledFile(path, theirs));
    }
    const std::uint64_t wholeReads = index.WholeReadsAsked();
    {
        // Every read the take-in makes finds the file grown by one more entry since it opened it.
        int writes = 0;
        platform::SetFileFaultHook([&](platform::FileStep step) {
            if (changedDuringRead && step == platform::FileStep::Read) {
                const std::string grown = theirs + diskForm("\n[later]\n" + std::to_string(++writes) + "\n");
                if (!WriteSettledFile(path, grown))
                    return EIO;
            }
            return 0;
        });
        TakeInOutsideChange();
        platform::SetFileFaultHook({});
    }
    QCOMPARE(env.messages.size(), told);

    const std::optional<std::string> text = platform::ReadTextFileForUpdate(path);
    QVERIFY(text);
    const char* const names[] = {"alpha", "beta", "gamma", "later", "Kurznotiz", "none"};
    if (changedDuringRead) {
        // The read was not taken: a build of its own follows, and opens meanwhile stream the file.
        QCOMPARE(index.WholeReadsAsked(), wholeReads + 1);
        for (const char* name : names) {
            const auto read = store::ReadEntryLines(path, {name});
            QVERIFY2(read && *read == store::FindEntryLines(*text, name), name);
        }
        QTRY_VERIFY2(index.AnswersFor(path), "built again off the window's thread");
    } else {
        QCOMPARE(index.WholeReadsAsked(), wholeReads);
        QVERIFY2(index.AnswersFor(path), "the take-in's read indexed the file");
    }
    for (const char* name : names) {
        const auto indexed = index.Find(path, {name});
        QVERIFY2(indexed && *indexed == store::FindEntryLines(*text, name), name);
    }
    // The pane shows what the file holds, from the index.
    const std::uint64_t beforeClick = index.WholeReadsAsked();
    Form1->FlatListBox1->SetItemIndex(Form1->FlatListBox1->Items().indexOf(QStringLiteral("alpha")));
    Form1->FlatListBox1Click();
    const std::optional<std::vector<std::string>> alpha = store::FindEntryLines(*text, "alpha");
    QVERIFY(alpha);
    QStringList shown;
    for (const std::string& line : *alpha)
        shown.append(QString::fromStdString(line));
    QVERIFY2(Form1->FlatMemo1->toPlainText().startsWith(shown.join('\n')), qPrintable(shown.join('|')));
    QCOMPARE(index.WholeReadsAsked(), beforeClick);
}

void TestSectionIndex::sameBytesWrittenAgainKeepTheIndex_data()
{
    // A sync tool writes the very bytes again: a new file renamed over the old one, or the old
    // one rewritten in place (new times).
    QTest::addColumn<bool>("byRename");
    // Taken in beside the window (the watch), or by a writer on the window's thread.
    QTest::addColumn<bool>("beside");
    QTest::newRow("by rename, beside the window") << true << true;
    QTest::newRow("in place, beside the window") << false << true;
    QTest::newRow("by rename, by a writer") << true << false;
}

void TestSectionIndex::sameBytesWrittenAgainKeepTheIndex()
{
    QFETCH(bool, byRename);
    QFETCH(bool, beside);

    TestEnvironment env;
    env.createDataFolder();
    const std::string path = env.dataFilePath().toStdString();
    const std::string bytes =
        diskForm(store::HeaderAndQuickNoteText(store::Header{}, {"base"}) + "\n[alpha]\na1\n\n[beta]\nb1\n");
    QVERIFY(WriteSettledFile(path, bytes));
    env.createMainWindow();
    env.load();
    store::SectionIndex& index = store::DataFileSectionIndex();
    QVERIFY(index.AnswersFor(path));

    if (byRename) {
        const std::string written = path + ".syncing";
        QVERIFY(WriteSettledFile(written, bytes));
        QVERIFY(::rename(written.c_str(), path.c_str()) == 0);
    } else {
        QVERIFY(WriteSettledFile(path, bytes));
    }
    QVERIFY(!index.AnswersFor(path));
    const std::uint64_t wholeReads = index.WholeReadsAsked();
    if (beside) {
        StartTakingInOutsideChange();
        QTRY_VERIFY(!OutsideChangeBeingTakenIn());
    } else {
        TakeInOutsideChange();
    }

    // Nothing taken in, nothing told; the read that found the same bytes indexed them, and
    // the file last seen is this one: neither the next open nor the next writer reads it whole.
    QVERIFY(env.messages.isEmpty());
    QVERIFY2(index.AnswersFor(path), "the index follows the file written again");
    QCOMPARE(index.WholeReadsAsked(), wholeReads);
    QVERIFY(!store::IdentityChangedSinceLastSeen(path));
    Form1->FlatListBox1->SetItemIndex(Form1->FlatListBox1->Items().indexOf(QStringLiteral("beta")));
    Form1->FlatListBox1Click();
    QCOMPARE(Form1->FlatMemo1->toPlainText(), QStringLiteral("b1\n\n"));
    QCOMPARE(index.WholeReadsAsked(), wholeReads);
}

QTEST_MAIN(TestSectionIndex)
#include "tst_sectionindex.moc"
