// Opening an entry: which lines of the data file the pane shows for a name, and which list
// item a click opens.
#include "main/u_Scriva.h"
#include "store/notestore.h"
#include "store/sectionindex.h"
#include "support/storefixture.h"
#include "support/testenv.h"
#include "widgets/TFlatListBox.h"
#include "widgets/TFlatMemo.h"

#include <QLabel>
#include <QtTest>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

const QString kWarning = QStringLiteral("Warning! I was not able to open my INI-file!!!");
// Put into the memo before an open, so that a pane left untouched can be told from one that was
// emptied or filled. No file in these tests holds these lines.
const QStringList kPrevious{QStringLiteral("lines of"), QStringLiteral("the entry before")};

/// Gives a file the modification time `time`, as an editor that keeps time stamps does.
void setModified(const QString& path, const timespec& time)
{
    // The first element is the access time, which UTIME_OMIT leaves as it is; the second is the
    // modification time, set to the nanosecond.
    const timespec times[2] = {{0, UTIME_OMIT}, time};
    QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0);
}

// Keeps the nanoseconds, so that setModified() can later put back exactly the same time. The
// struct starts zeroed.
timespec modifiedOf(const QString& path)
{
    struct stat info {
    };
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_mtim;
}

/// A file last written an hour ago: settled, so opening an entry may use the section index.
void settle(const QString& path)
{
    // An hour in the past, with no fraction of a second.
    setModified(path, timespec{::time(nullptr) - 3600, 0});
}

// Opens without O_TRUNC and without O_CREAT: the file stays the same inode and must already exist.
// Bytes shorter than the file would leave its old tail standing, so callers pass exactly as many
// as it holds. The write itself moves the modification time, so a time to be kept has to be set
// afterwards.
void writeInPlace(const QString& path, const QByteArray& bytes)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY);
    QVERIFY(fd >= 0);
    QCOMPARE(::write(fd, bytes.constData(), static_cast<std::size_t>(bytes.size())), ssize_t(bytes.size()));
    ::close(fd);
}

/// How another program changes the data file between two clicks.
enum class Edit { InPlaceNewTime, InPlaceTimeKept, ReplacedTimeKept, GrownTimeKept };

} // namespace

// Lets the enum be a column of a test table, whose values travel as QVariant. The macro
// specializes a Qt template and so has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Edit)

class TestReadEntry : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls a slot with the suffix _data first, then its namesake once for each row.
    void readEntryContents_data();
    void readEntryContents();
    void selectedEntryIndex_data();
    void selectedEntryIndex();
    void clickShowsTheFileAsAnotherProgramLeftIt_data();
    void clickShowsTheFileAsAnotherProgramLeftIt();
    void clickOnTheLastOf300EntriesOpensIt();
    void largeEntryShowsWholeAtEveryOpen();
    void clickOnEmptyListDoesNothing();
    void missingDataFileLeavesPaneAndLabel();
};

void TestReadEntry::readEntryContents_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("name");
    // The memo's lines afterwards; a missing section empties it.
    QTest::addColumn<QStringList>("shown");

    // The closing empty string has two sources. For b it is the blank line before [c], which
    // counts as part of the section; for c, the last entry, it is the empty rest after the file's
    // last line end.
    const QByteArray three = plainDataFile("q\n{----------}\n\n[a]\nx\n\n[b]\n1\n2\n\n[c]\ny\n");
    QTest::newRow("entry between others") << three << "b" << QStringList{"1", "2", ""};
    QTest::newRow("last entry") << three << "c" << QStringList{"y", ""};
    // One empty line, the blank before [b], and not an empty list: that is what tells an entry
    // without contents from a missing one.
    QTest::newRow("no content lines")
        << plainDataFile("{----------}\n\n[a]\n\n[b]\nx\n") << "a" << QStringList{""};
    QTest::newRow("last match wins") << plainDataFile("{----------}\n\n[x]\na\n\n[y]\nb\n\n[x]\nc\n") << "x"
                                     << QStringList{"c", ""};
    // The bracket line that ends a match is not tried as a match itself, so the second [x] is
    // passed over and "a" stays. In the row above, [y] ends the first match, and the later [x] is
    // then found and replaces it.
    QTest::newRow("adjacent sections of one name: the first")
        << plainDataFile("{----------}\n\n[x]\na\n[x]\nb\n") << "x" << QStringList{"a"};
    QTest::newRow("exact case: lower") << plainDataFile("{----------}\n\n[ABC]\nupper\n\n[abc]\nlower\n")
                                       << "abc" << QStringList{"lower", ""};
    QTest::newRow("exact case: upper") << plainDataFile("{----------}\n\n[abc]\nlower\n\n[ABC]\nupper\n")
                                       << "ABC" << QStringList{"upper", ""};
    // A header matches only if the whole line is the name in brackets. A blank after the bracket
    // or inside it makes it another line, so neither section is x.
    QTest::newRow("blanks count") << plainDataFile("{----------}\n\n[x] \na\n\n[ x]\nb\n") << "x"
                                  << QStringList();
    // Even "[]" ends a section: "b" is no longer part of x.
    QTest::newRow("bracket line inside the contents")
        << plainDataFile("{----------}\n\n[x]\na\n[]\nb\n") << "x" << QStringList{"a"};
    QTest::newRow("missing section empties the pane")
        << plainDataFile("{----------}\n\n[a]\nx\n") << "b" << QStringList();
    QTest::newRow("Kurznotiz: the quick note up to the first entry")
        << plainDataFile("q1\n\nq2\n{----------}\n\n[a]\n1\n") << "Kurznotiz"
        << QStringList{"q1", "", "q2", "{----------}", ""};
    // The quick note is matched first and ended by [a]; the later section of that name then
    // replaces it. In the next row the section of that name is itself the line that ends the first
    // match, so the quick note stays.
    QTest::newRow("Kurznotiz: a later section replaces it")
        << plainDataFile("q\n{----------}\n\n[a]\n1\n\n[Kurznotiz]\nk\n") << "Kurznotiz"
        << QStringList{"k", ""};
    QTest::newRow("Kurznotiz: the first section ends the first match")
        << plainDataFile("q\n{----------}\n\n[Kurznotiz]\nk\n") << "Kurznotiz"
        << QStringList{"q", "{----------}", ""};
    // The search does not treat the quick note's lines differently: "[x]" typed there starts a
    // match, which runs over the {----------} line up to [y].
    QTest::newRow("quick-note line equal to a header line")
        << plainDataFile("[x]\n{----------}\n\n[y]\n1\n") << "x" << QStringList{"{----------}", ""};
    QTest::newRow("quick-note match replaced by the section")
        << plainDataFile("[x]\n{----------}\n\n[y]\n1\n\n[x]\n2\n") << "x" << QStringList{"2", ""};
    // The name runs to the last bracket of the line, not to the first closing one.
    QTest::newRow("name with brackets")
        << plainDataFile("{----------}\n\n[a]b]\nx\n") << "a]b" << QStringList{"x", ""};
    QTest::newRow("empty name") << plainDataFile("{----------}\n\n[]\nx\n") << "" << QStringList{"x", ""};
    QTest::newRow("last line without line end")
        << plainDataFile("{----------}\n\n[x]\na\nb") << "x" << QStringList{"a", "b"};
    // The line of 998 letters ends in "[z]" but does not begin with a bracket, so it is content
    // and does not end the section.
    QTest::newRow("lines and names longer than the old buffers")
        << plainDataFile("{----------}\n\n[" + QByteArray(600, 'n') + "]\n" + QByteArray(1500, 'l') + "\n" +
                         QByteArray(998, 'm') + "[z]\n")
        << QString(600, 'n') << QStringList{QString(1500, 'l'), QString(998, 'm') + "[z]", ""};

    // The file is read in pieces of a mebibyte; this header line starts two bytes before one ends.
    QByteArray padded = plainDataFile("{----------}\n\n[a]\n");
    // 99 bytes here, 100 on disk, where the line end is CR LF; hence the size() + 1 in the
    // division below.
    const QByteArray padding = QByteArray(98, 'p') + "\n";
    // Whole padding lines until 200 to 299 bytes are missing to the mebibyte. The reserve of 200
    // keeps the length of the last padding line positive.
    padded += padding.repeated(((1 << 20) - 200 - diskForm(padded).size()) / (padding.size() + 1));
    // Fills the rest: the first 2 is the distance wanted before the border, the second the CR LF
    // of this line itself. The text then takes 1048574 bytes on disk, so "[x" ends the first piece
    // and "]" begins the next.
    padded += QByteArray((1 << 20) - 2 - diskForm(padded).size() - 2, 'p') + "\n";
    QTest::newRow("header line across a piece of the read") << padded + "[x]\ny\n\n[z]\n"
                                                            << "x" << QStringList{"y", ""};

    // An open reads only the header line, a little at a time, then its section in pieces of
    // a mebibyte counted from the line after the header.
    const QByteArray piece(1 << 20, 'l');
    QTest::newRow("header line longer than a read of it")
        << plainDataFile("{----------}\n\n[" + QByteArray(5000, 'n') + "]\nx\n\n[z]\n") << QString(5000, 'n')
        << QStringList{"x", ""};
    // After 1048575 letters, \xc3 is the last byte of the first piece and \xa9 the first of the
    // second. Decoding each piece by itself would lose the letter they form together.
    QTest::newRow("letter cut between two pieces")
        << plainDataFile("{----------}\n\n[x]\n" + piece.left(piece.size() - 1) + "\xc3\xa9!\n\n[z]\n") << "x"
        << QStringList{QString(piece.size() - 1, u'l') + QStringLiteral("\u00e9!"), ""};
    // Here the CR is the last byte of the first piece and the LF the first of the second. They
    // must still count as one line end, with no stray CR and no extra empty line.
    QTest::newRow("CR LF cut between two pieces")
        << plainDataFile("{----------}\n\n[x]\n" + piece.left(piece.size() - 1) + "\nafter\n\n[z]\n") << "x"
        << QStringList{QString(piece.size() - 1, u'l'), "after", ""};
    QTest::newRow("line longer than a piece, to the end of the file")
        << plainDataFile("{----------}\n\n[x]\n" + piece + piece + "\n") << "x"
        << QStringList{QString(2 * piece.size(), u'l'), ""};
}

// Opens the same entry with a label, without one, and through the section index, and expects the
// same lines each time. The entry list is never loaded, since ReadEntryContents() takes the name
// directly.
void TestReadEntry::readEntryContents()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, name);
    QFETCH(QStringList, shown);

    TestEnvironment env;
    env.writeDataFile(file.toStdString());
    env.createMainWindow();
    Form1->FlatMemo1->SetLines(kPrevious);

    ReadEntryContents(name, Form1->FlatMemo1, Form1->Label1);
    QVERIFY(env.messages.isEmpty());
    QCOMPARE(Form1->Label1->text(), name);
    QCOMPARE(Form1->FlatMemo1->Lines(), shown);

    // Without a label only the memo changes.
    Form1->Label1->setText(QStringLiteral("contents:"));
    // Put back so that the next comparison can't pass on the lines of the open before.
    Form1->FlatMemo1->SetLines(kPrevious);
    ReadEntryContents(name, Form1->FlatMemo1, nullptr);
    QCOMPARE(Form1->Label1->text(), QStringLiteral("contents:"));
    QCOMPARE(Form1->FlatMemo1->Lines(), shown);

    // A file written long ago is read through the section index, with the same result.
    settle(env.dataFilePath());
    // Built here explicitly, so that the index is ready for the opens below.
    QVERIFY(store::DataFileSectionIndex().Build(env.dataFilePath().toStdString()));
    Form1->FlatMemo1->SetLines(kPrevious);
    ReadEntryContents(name, Form1->FlatMemo1, nullptr);
    QCOMPARE(Form1->FlatMemo1->Lines(), shown);
    // Opened over its own lines, this time without resetting the memo: nothing may be appended or
    // doubled.
    ReadEntryContents(name, Form1->FlatMemo1, nullptr);
    QCOMPARE(Form1->FlatMemo1->Lines(), shown);
}

void TestReadEntry::clickShowsTheFileAsAnotherProgramLeftIt_data()
{
    QTest::addColumn<Edit>("edit");
    QTest::newRow("rewritten in place, same size, another time") << Edit::InPlaceNewTime;
    QTest::newRow("rewritten in place, same size, time put back") << Edit::InPlaceTimeKept;
    QTest::newRow("replaced by another file, same size and time") << Edit::ReplacedTimeKept;
    QTest::newRow("a line added, time put back") << Edit::GrownTimeKept;
}

void TestReadEntry::clickShowsTheFileAsAnotherProgramLeftIt()
{
    QFETCH(Edit, edit);
    // The same size before and after, but the section of b moves.
    const QByteArray before = plainDataFile("{----------}\n\n[a]\nxx\n\n[b]\nold b\n");
    // "xxxx" is two bytes longer than "xx" and "new" two shorter than "old b", so [b] starts two
    // bytes later in a file of equal size. Reading at the old position of b's contents would begin
    // at the CR LF of its header line and show an empty line before "new".
    const QByteArray after = plainDataFile("{----------}\n\n[a]\nxxxx\n\n[b]\nnew\n");
    TestEnvironment env;
    env.writeDataFile(before.toStdString());
    const QString path = env.dataFilePath();
    // Must come before the load and the first click, so that the click may use the index that the
    // edit below makes out of date.
    settle(path);
    env.createMainWindow();
    env.load();
    Form1->FlatListBox1->SetItemIndex(1);
    Form1->FlatListBox1Click();
    QCOMPARE(Form1->FlatMemo1->Lines(), (QStringList{"old b", ""}));

    const timespec written = modifiedOf(path);
    switch (edit) {
    case Edit::InPlaceNewTime:
        writeInPlace(path, diskForm(after));
        // A minute earlier, not later: the file still counts as settled, and a check for a newer
        // time only would miss the change.
        setModified(path, timespec{written.tv_sec - 60, 0});
        break;
    case Edit::InPlaceTimeKept:
        writeInPlace(path, diskForm(after));
        // Size, inode and modification time are now as before. The bytes differ, and so does the
        // inode's change time, which utimensat can't put back.
        setModified(path, written);
        break;
    case Edit::ReplacedTimeKept: {
        env.writeRaw(QStringLiteral("other"), diskForm(after).toStdString());
        // Set before the rename, which keeps a file's modification time. Only the inode then tells
        // the new file from the old one by size, time and identity.
        setModified(env.filePath(QStringLiteral("other")), written);
        QVERIFY(::rename(QFile::encodeName(env.filePath(QStringLiteral("other"))).constData(),
                         QFile::encodeName(path).constData()) == 0);
        break;
    }
    case Edit::GrownTimeKept: {
        QFile file(path);
        QVERIFY(file.open(QIODevice::Append));
        // Written in the disk form, since QFile opened this way does not translate line ends. It
        // lands at the end of the file and so in b, the last section.
        file.write("and more\r\n");
        // Closed before the time is put back: QFile buffers, and a later flush would move the time
        // again.
        file.close();
        setModified(path, written);
        break;
    }
    }
    const QStringList shown =
        edit == Edit::GrownTimeKept ? QStringList{"old b", "and more", ""} : QStringList{"new", ""};
    // The same item is still marked, and its old lines are in the pane; the click has to read the
    // file again all the same.
    Form1->FlatListBox1Click();
    QCOMPARE(Form1->FlatMemo1->Lines(), shown);
}

void TestReadEntry::selectedEntryIndex_data()
{
    QTest::addColumn<int>("items");
    QTest::addColumn<int>("entryCount");
    QTest::addColumn<int>("marked");
    QTest::addColumn<int>("index");

    QTest::newRow("nothing marked") << 5 << 5 << -1 << 0;
    QTest::newRow("first") << 5 << 5 << 0 << 0;
    QTest::newRow("middle") << 5 << 5 << 3 << 3;
    QTest::newRow("300th of 300") << 300 << 300 << 299 << 299;
    // EntryCount may be larger than the number of items in the list; the marked index is taken as
    // it is.
    QTest::newRow("duplicates counted") << 3 << 5 << 2 << 2;
    // Valid indexes run from 0 to EntryCount - 1. With 4 entries, index 4 is one too far and falls
    // back to 0, as an unmarked list (-1) does.
    QTest::newRow("beyond the loaded entries") << 5 << 4 << 4 << 0;
}

void TestReadEntry::selectedEntryIndex()
{
    QFETCH(int, items);
    QFETCH(int, entryCount);
    QFETCH(int, marked);
    QFETCH(int, index);

    TestEnvironment env;
    env.createMainWindow();
    QStringList names;
    for (int i = 0; i < items; ++i)
        names.append(QStringLiteral("e%1").arg(i, 3, 10, QLatin1Char('0')));
    Form1->FlatListBox1->AddMany(names);
    // Set by hand, because no load runs here to count the entries.
    EntryCount = entryCount;
    Form1->FlatListBox1->SetItemIndex(marked);
    QCOMPARE(SelectedEntryIndex(), index);
}

void TestReadEntry::largeEntryShowsWholeAtEveryOpen()
{
    // Megabytes of lines of every awkward kind, each with the text the pane shows for it.
    const std::vector<std::pair<QByteArray, QString>> kinds = {
        {"", ""},
        {"Gr\xc3\xbc\xc3\x9f"
         "e aus \xc3\x86r\xc3\xb8 \xe2\x82\xac",
         QStringLiteral("Gr\u00fc\u00dfe aus \u00c6r\u00f8 \u20ac")},
        {"caf\xe9 from an older system", QStringLiteral("caf\u00e9 from an older system")},
        {"one\xe2\x80\xa9line", QStringLiteral("one\u2028line")},
        {"", ""},
        {"", ""},
        {"[not a bracket line", QStringLiteral("[not a bracket line")},
        {QByteArray(70000, 'w') + "\xc3\xa9", QString(70000, u'w') + QStringLiteral("\u00e9")},
        {"an ordinary line of the entry", QStringLiteral("an ordinary line of the entry")},
    };
    // Two of the kinds look different in the pane than in the file: a lone \xe9, which is no valid
    // UTF-8, shows as é, and the paragraph separator U+2029 shows as U+2028, so that its line
    // stays one line.
    QByteArray large;
    QStringList shown;
    // One round adds 70115 bytes, so the loop ends after 43 rounds with about 3 million, well over
    // two of the pieces a section is read in.
    while (large.size() < 3'000'000) {
        for (const auto& [bytes, text] : kinds) {
            large += bytes + "\n";
            shown.append(text);
        }
    }
    // The twin differs from the large entry only in its last line, far past the start.
    const QByteArray twin = large + "the twin's last line\n";
    large += "the large entry's last line\n";
    // Copied before the last line is added, so that both lists share everything but their end.
    QStringList twinShown = shown;
    // The empty string is the blank line before the next header.
    shown << QStringLiteral("the large entry's last line") << QString();
    twinShown << QStringLiteral("the twin's last line") << QString();

    TestEnvironment env;
    env.writeDataFile(
        plainDataFile("{----------}\n\n[large]\n" + large + "\n[twin]\n" + twin + "\n[small]\nsmall\n")
            .toStdString());
    settle(env.dataFilePath());
    env.createMainWindow();
    env.load();
    TFlatMemo* pane = Form1->FlatMemo1;
    // The order matters, as each open meets what the one before left in the pane: the same entry
    // again, then one that differs only at its far end, then a very short one, then the large one
    // over the short one.
    const std::vector<std::pair<QString, QStringList>> opens = {{QStringLiteral("large"), shown},
                                                                {QStringLiteral("large"), shown},
                                                                {QStringLiteral("twin"), twinShown},
                                                                {QStringLiteral("small"), {"small", ""}},
                                                                {QStringLiteral("large"), shown}};
    for (const auto& [name, lines] : opens) {
        ReadEntryContents(name, pane, Form1->Label1);
        QCOMPARE(Form1->Label1->text(), name);
        QVERIFY2(pane->Lines() == lines, qPrintable(name));
    }

    // Opened for a change and changed without an edit, it moves to the end byte for byte.
    TFlatMemo memo;
    ReadEntryContents(QStringLiteral("large"), &memo, nullptr);
    QVERIFY(ChangeEntry(QStringLiteral("large"), &memo));
    // The bytes have to survive the way through the memo, including the lone \xe9 and U+2029 that
    // it shows differently. The blank line that separated the entry from [twin] is not written as
    // content: the file ends with the entry's last line.
    QVERIFY(rawDataFile(env).endsWith(diskForm("\n[large]\n" + large)));
    QVERIFY(env.messages.isEmpty());
}

void TestReadEntry::clickOnTheLastOf300EntriesOpensIt()
{
    QByteArray file = plainDataFile("{----------}\n");
    for (int i = 0; i < 300; ++i) {
        // Padded to three digits, e000 to e299, so that the order by text is also the order by
        // number and the last item is e299.
        const QByteArray name = "e" + QByteArray::number(i).rightJustified(3, '0');
        file += "\n[" + name + "]\nline of " + name + "\n";
    }
    TestEnvironment env;
    env.writeDataFile(file.toStdString());
    env.createMainWindow();
    env.load();
    QCOMPARE(Form1->FlatListBox1->Count(), 300);

    Form1->FlatListBox1->SetItemIndex(299);
    Form1->FlatListBox1Click();
    QCOMPARE(Form1->Label1->text(), QStringLiteral("e299"));
    QCOMPARE(Form1->FlatMemo1->Lines(), (QStringList{"line of e299", ""}));
    QCOMPARE(Form1->ActionList1->Tag, 0);
}

void TestReadEntry::clickOnEmptyListDoesNothing()
{
    TestEnvironment env;
    // The folder without a data file: an attempt to open it would give the warning that
    // missingDataFileLeavesPaneAndLabel() expects.
    env.createDataFolder();
    env.createMainWindow();
    Form1->FlatListBox1Click();
    // Not even the data file is looked for.
    QVERIFY(env.messages.isEmpty());
    QCOMPARE(Form1->Label1->text(), QStringLiteral("contents:"));
    QCOMPARE(Form1->ActionList1->Tag, 0);
}

void TestReadEntry::missingDataFileLeavesPaneAndLabel()
{
    TestEnvironment env;
    env.createDataFolder();
    env.createMainWindow();
    // Added to the list directly, since there is no file to load it from. No item is marked by the
    // test; the click falls back to index 0 and so tries to open "a".
    Form1->FlatListBox1->Add(QStringLiteral("a"));
    Form1->FlatMemo1->SetLines(kPrevious);
    Form1->FlatListBox1Click();
    QCOMPARE(env.messages, QStringList{kWarning});
    // Label and memo may be touched only once the file is open; otherwise the pane would carry the
    // name of an entry whose lines it does not show.
    QCOMPARE(Form1->Label1->text(), QStringLiteral("contents:"));
    QCOMPARE(Form1->FlatMemo1->Lines(), kPrevious);
    QCOMPARE(Form1->ActionList1->Tag, 0);
}

QTEST_MAIN(TestReadEntry)
#include "tst_readentry.moc"
