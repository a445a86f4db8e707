// The section index over a session: built by the load's read, kept true by the program's own
// saves without a new read, and built again after another program's change while opens still
// find what the file holds.
#include "platform/textfile.h"
#include "store/datafile.h"
#include "store/datafilewrites.h"
#include "store/entrylines.h"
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
    QTest::addColumn<QString>("oldQuickNote");
    QTest::addColumn<QStringList>("quickNotes");
    QTest::addColumn<bool>("keptThroughout");
    QTest::newRow("quick note grows") << "x" << QStringList{"x\nlonger\nand longer"} << true;
    QTest::newRow("quick note shrinks") << "a long\nquick note" << QStringList{""} << true;
    QTest::newRow("several saves in a row") << "" << QStringList{"1", "1\n2", "", "333333"} << true;
    // The quick note's own bracket lines are found before the area's: "[b]" there shows the
    // lines after it up to "[a]" unless the area's "[b]" comes later.
    QTest::newRow("quick note with a bracket line") << "" << QStringList{"[b]\nnoted", "[Kurznotiz]"} << true;
    // A separator line in the quick note: the next save copies from there, so its index is
    // built again rather than followed.
    QTest::newRow("quick note with a separator line")
        << "" << QStringList{"{----------}\nafter", "plain"} << false;
}

void TestSectionIndex::savesKeepTheIndex()
{
    QFETCH(QString, oldQuickNote);
    QFETCH(QStringList, quickNotes);
    QFETCH(bool, keptThroughout);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const std::string path = folder.filePath(QStringLiteral("ScrivaIt.ini")).toStdString();
    auto noteLines = [](const QString& note) {
        std::vector<std::string> lines;
        for (const QString& line : note.split('\n'))
            lines.push_back(line.toStdString());
        return lines;
    };
    const std::string first =
        store::HeaderAndQuickNoteText(store::Header{}, noteLines(oldQuickNote)) + kEntries;
    QVERIFY(WriteSettledFile(path, diskForm(first)));
    QVERIFY(store::ReadNotes(path).has_value());
    store::SectionIndex& index = store::DataFileSectionIndex();
    QVERIFY2(index.Find(path, {"a"}).has_value(), "the load's read indexes the file");

    for (const QString& note : quickNotes) {
        const std::string header = store::HeaderAndQuickNoteText(store::Header{}, noteLines(note));
        QVERIFY(store::SaveDataFile(path, [&] { return header; }).Replaced());
        const std::optional<std::string> text = platform::ReadTextFileForUpdate(path);
        QVERIFY(text);
        // The separator in a quick note carries the old quick note's tail into the area.
        if (keptThroughout)
            QCOMPARE(*text, header + kEntries);
        for (const char* name : {"a", "b", "c", "Kurznotiz", "none"}) {
            const auto indexed = index.Find(path, {name});
            if (indexed)
                QCOMPARE(*indexed, store::FindEntryLines(*text, name));
            const auto read = store::ReadEntryLines(path, {name});
            QVERIFY(read.has_value());
            QCOMPARE(*read, store::FindEntryLines(*text, name));
        }
    }
}

void TestSectionIndex::outsideChangeIsFoundAndIndexedAgain()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const std::string path = folder.filePath(QStringLiteral("ScrivaIt.ini")).toStdString();
    const std::string header = store::HeaderAndQuickNoteText(store::Header{}, {"q"});
    QVERIFY(WriteSettledFile(path, diskForm(header + kEntries)));
    QVERIFY(store::ReadNotes(path).has_value());
    store::SectionIndex& index = store::DataFileSectionIndex();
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
