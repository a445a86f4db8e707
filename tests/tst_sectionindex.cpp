// The section index over a session: built by the load's read, kept true by the program's own
// saves without a new read, and built again after another program's change while opens still
// find what the file holds.
#include "platform/textfile.h"
#include "store/datafile.h"
#include "store/datafilewrites.h"
#include "store/entrylines.h"
#include "store/knownfile.h"
#include "store/readnotes.h"
#include "store/sectionindex.h"
#include "support/settledfile.h"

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
    void savesKeepTheIndex_data();
    void savesKeepTheIndex();
    void outsideChangeIsFoundAndIndexedAgain();
};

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

QTEST_GUILESS_MAIN(TestSectionIndex)
#include "tst_sectionindex.moc"
