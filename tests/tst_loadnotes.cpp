// The load at start: what a data file puts into the main window, and that the load never
// changes the data file, not even when its mini mode makes the roll-up save run inside it.
#include "main/u_Scriva.h"
#include "store/datafile.h"
#include "store/notestore.h"
#include "support/storefixture.h"
#include "support/testenv.h"
#include "widgets/TDFSToolBar.h"
#include "widgets/TFlatListBox.h"
#include "widgets/TFlatMemo.h"

#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <memory>
#include <stdexcept>

namespace
{

const QString kWarning = QStringLiteral("Warning! I was not able to open my INI-file!!!");

// Stand for the window's position before the load, which a roll-up inside the load
// remembers as the maxi position.
constexpr int kStartTop = 1000001;
// Both numbers are placeholders in the expected coordinates. The real position is known only once
// the window exists, so load() puts it in their place.
constexpr int kStartLeft = 1000002;

// The order of the names in the list box is not under test, so both sides of a comparison are
// sorted first. Duplicates stay, so a name listed twice still fails.
QStringList sorted(QStringList names)
{
    names.sort();
    return names;
}

/// What a parse gives, for comparing two of them.
QStringList described(const store::LoadedNotes& notes)
{
    // The labels keep the parts apart: a line that slipped from the quick note into the names
    // would otherwise give the same list. Coordinates are compared as the text in the file, before
    // any conversion to numbers.
    QStringList text{notes.mini ? QStringLiteral("mini") : QStringLiteral("maxi")};
    for (const std::string& coordinate : notes.coordinateTexts)
        text << QStringLiteral("coordinate ") + QString::fromStdString(coordinate);
    for (const std::string& line : notes.quickNoteLines)
        text << QStringLiteral("quick note ") + QString::fromStdString(line);
    for (std::size_t i = 0; i < notes.entryNames.size(); ++i)
        text << QStringLiteral("name ") + QString::fromStdString(std::string(notes.entryNames[i]));
    return text;
}

// Gives the six header tokens with bare line feeds, up to and including the line [Kurznotiz]; the
// caller adds the quick note and the separator. The numbers are passed as text so that a row can
// hold one that does not convert.
QByteArray header(const char* first, const char* miniTop, const char* miniLeft, const char* maxiTop,
                  const char* maxiLeft)
{
    return QByteArray(first) + "\nMiniTop=" + miniTop + "\nMiniLeft=" + miniLeft + "\nMaxiTop=" + maxiTop +
           "\nMaxiLeft=" + maxiLeft + "\n[Kurznotiz]\n";
}

} // namespace

class TestLoadNotes : public QObject
{
    Q_OBJECT
private slots:
    void load_data();
    void load();
    void coordinate_data();
    void coordinate();
    void missingOrUnopenableDataFileEndsTheProgram_data();
    void missingOrUnopenableDataFileEndsTheProgram();
    void anyPiecesReadAsTheWholeText_data();
    void anyPiecesReadAsTheWholeText();
    void fileLargerThanOneReadLoadsWhole();
};

// These rows also feed anyPiecesReadAsTheWholeText, which uses just the "disk" column. A new row
// is therefore tested both through the window and through the parser alone.
void TestLoadNotes::load_data()
{
    QTest::addColumn<QByteArray>("disk");
    QTest::addColumn<bool>("mini");
    // MiniTop, MiniLeft, MaxiTop, MaxiLeft after the load.
    QTest::addColumn<QList<int>>("coordinates");
    QTest::addColumn<QStringList>("quickNote");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("entryCount");
    // The text of the conversion error that leaves the load; empty when the load succeeds.
    QTest::addColumn<QString>("error");

    const QByteArray written = header("MiniGesetzt=0", "12", "900", "120", "64") +
                               "call the garage\nbuy stamps\n{----------}\n\n[Shopping]\nbread\nmilk\n"
                               "\n[Books]\nfirst title\nsecond title\n";
    QTest::newRow("maxi, as written")
        << diskForm(written) << false << QList<int>{12, 900, 120, 64}
        << QStringList{"call the garage", "buy stamps"} << QStringList{"Books", "Shopping"} << 2 << QString();
    QTest::newRow("mini") << diskForm(header("MiniGesetzt=1", "30", "40", "120", "64") +
                                      "note\n{----------}\n\n[a]\nx\n")
                          << true << QList<int>{30, 40, 120, 64} << QStringList{"note"} << QStringList{"a"}
                          << 1 << QString();
    // The smallest int is written as -2147483647 - 1 because 2147483648 does not fit an int
    // literal. With negative maxi coordinates load() does not check where the window stands.
    QTest::newRow("negative coordinates")
        << diskForm(header("MiniGesetzt=0", "-5", "-2147483648", "-10", "-40") + "{----------}\n") << false
        << QList<int>{-5, -2147483647 - 1, -10, -40} << QStringList() << QStringList() << 0 << QString();
    // Blanks separate the header's tokens as well as line ends do. The quick note starts on the
    // line after the sixth token.
    QTest::newRow("one-line header") << diskForm("MiniGesetzt=1 MiniTop=5 MiniLeft=6 MaxiTop=7 MaxiLeft=8 "
                                                 "[Kurznotiz]\nq\n{----------}\n\n[a]\n")
                                     << true << QList<int>{5, 6, 7, 8} << QStringList{"q"} << QStringList{"a"}
                                     << 1 << QString();
    QTest::newRow("header across tabs and empty lines")
        << diskForm(
               "\n MiniGesetzt=0\t\tMiniTop=1\n\n\nMiniLeft=2 \t MaxiTop=3\nMaxiLeft=4\n\n[Kurznotiz]\nq\n"
               "{----------}\n")
        << false << QList<int>{1, 2, 3, 4} << QStringList{"q"} << QStringList() << 0 << QString();
    // The value is what follows as many characters as the usual key has: 8 for "MiniTop=", 9 for
    // "MiniLeft=". So "ABCDEFGH5" gives 5, "12345678+7" gives 7 and "123456789$8" gives hex 8. The
    // sixth token may be any word.
    QTest::newRow("key names are only counted")
        << diskForm(
               "MiniGesetzt=1\nABCDEFGH5\nabcdefghi6\n12345678+7\n123456789$8\nwhatever\nq\n{----------}\n")
        << true << QList<int>{5, 6, 7, 8} << QStringList{"q"} << QStringList() << 0 << QString();
    // Mini mode needs the exact token "MiniGesetzt=1", case included. Other spellings and values
    // are no error and mean maxi.
    for (const char* first :
         {"minigesetzt=1", "MINIGESETZT=1", "MiniGesetzt=2", "MiniGesetzt=1x", "MiniGesetzt=0"})
        QTest::addRow("first token %s means maxi", first)
            << diskForm(header(first, "1", "2", "3", "4") + "{----------}\n") << false
            << QList<int>{1, 2, 3, 4} << QStringList() << QStringList() << 0 << QString();
    // One blank after the sixth token is skipped, be it a space or a line end. Of the two spaces
    // here the second stays, and the rest of that line becomes the first line of the quick note.
    QTest::newRow("blanks after [Kurznotiz]")
        << diskForm(plainDataFile("").replace("[Kurznotiz]\n", "[Kurznotiz]  rest of line \n") +
                    "q\n{----------}\n")
        << false << QList<int>{0, 0, 0, 0} << QStringList{" rest of line ", "q"} << QStringList() << 0
        << QString();
    // A separator right after the header gives no line at all, while the next row's empty line
    // before the separator gives one empty line. The two must stay distinct.
    QTest::newRow("empty quick note")
        << diskForm(plainDataFile("{----------}\n\n[a]\n")) << false << QList<int>{0, 0, 0, 0}
        << QStringList() << QStringList{"a"} << 1 << QString();
    QTest::newRow("quick note of one empty line")
        << diskForm(plainDataFile("\n{----------}\n")) << false << QList<int>{0, 0, 0, 0} << QStringList{""}
        << QStringList() << 0 << QString();
    QTest::newRow("empty lines inside and at the end of the quick note")
        << diskForm(plainDataFile("a\n\n  b\t\n\n\n{----------}\n")) << false << QList<int>{0, 0, 0, 0}
        << QStringList{"a", "", "  b\t", "", ""} << QStringList() << 0 << QString();
    // Without a separator the text runs on as quick note to the end of the file, so "[x]" is a
    // note line and no entry. The final line end adds no empty line.
    QTest::newRow("no separator, final line end")
        << diskForm(plainDataFile("a\n\n[x]\nb\n")) << false << QList<int>{0, 0, 0, 0}
        << QStringList{"a", "", "[x]", "b"} << QStringList() << 0 << QString();
    QTest::newRow("no separator, no final line end")
        << diskForm(plainDataFile("a\n[x]")) << false << QList<int>{0, 0, 0, 0} << QStringList{"a", "[x]"}
        << QStringList() << 0 << QString();
    QTest::newRow("separator as the last line, no line end")
        << diskForm(plainDataFile("a\n{----------}")) << false << QList<int>{0, 0, 0, 0} << QStringList{"a"}
        << QStringList() << 0 << QString();
    // A separator in the place of [Kurznotiz] still ends the quick note, which is then empty, and
    // the entries after it are read.
    QTest::newRow("separator as sixth token")
        << diskForm("MiniGesetzt=0\nMiniTop=1\nMiniLeft=2\nMaxiTop=3\nMaxiLeft=4\n{----------}\n\n[a]\nx\n")
        << false << QList<int>{1, 2, 3, 4} << QStringList() << QStringList{"a"} << 1 << QString();
    // The first separator line ends the quick note. The second is ordinary entry content, so "[s]"
    // before it and "[a]" after it both count.
    QTest::newRow("quick-note line equal to the separator")
        << diskForm(plainDataFile("q\n{----------}\nr\n[s]\n{----------}\n\n[a]\n")) << false
        << QList<int>{0, 0, 0, 0} << QStringList{"q"} << QStringList{"a", "s"} << 2 << QString();
    // The list takes a name once, ignoring case and keeping the first spelling, but EntryCount
    // counts each bracket line: five entries here, two names listed.
    QTest::newRow("duplicate and case-different names")
        << diskForm(plainDataFile("{----------}\n\n[Beta]\n1\n\n[a]\n2\n\n[beta]\n3\n\n[a]\n4\n\n[BETA]\n"))
        << false << QList<int>{0, 0, 0, 0} << QStringList() << QStringList{"Beta", "a"} << 5 << QString();
    // A name is a whole line that starts with "[" and ends with "]" with something between. So
    // "[]", "[ab", "ab]", " [y]" and "[z] " are no names, while "[a]b]" gives "a]b" and "[[]]"
    // gives "[]". "[last]" counts without a line end, and "[q]" is quick note because it stands
    // before the separator.
    QTest::newRow("bracket-line rules")
        << diskForm(plainDataFile("[q]\n{----------}\nloose\n[x]\n[]\n[ab\nab]\n [y]\n[z] \n[a]b]\n[[]]\n"
                                  "content\n[inner]\nmore\n[last]"))
        << false << QList<int>{0, 0, 0, 0} << QStringList{"[q]"}
        << QStringList{"x", "a]b", "[]", "inner", "last"} << 5 << QString();
    // Carriage returns vanish wherever they stand, also inside a name or the separator line, and a
    // line feed alone ends a line.
    QTest::newRow("carriage returns dropped, bare line feeds taken")
        << QByteArray("MiniGesetzt=1\nMiniTop=1\r\nMiniLeft=2\nMaxiTop=3\nMaxiLeft=4\n[Kurznotiz]\r\nq\rr\r\n"
                      "{----------}\r\r\n\n[a\r]\r\n[b]\n")
        << true << QList<int>{1, 2, 3, 4} << QStringList{"qr"} << QStringList{"a", "b"} << 2 << QString();

    const QByteArray longLine(1000, 'l');
    const QByteArray longName(1000, 'n');
    // The tails "[b]" and "[c]" belong to longer lines. A reader that cut long lines into parts
    // could take such a tail for a line of its own and list "c" as an entry. The 300 zeros before
    // the 7 must not shorten or break the number.
    QTest::newRow("long tokens and lines taken whole")
        << diskForm(header("MiniGesetzt=0", QByteArray(300, '0') + "7", "2", "3", "4") + longLine + "\n" +
                    QByteArray(253, 'x') + "[b]\n{----------}\n\n[" + longName + "]\n" +
                    QByteArray(300, 'y') + "[c]\n")
        << false << QList<int>{7, 2, 3, 4} << QStringList{QString(longLine), QString(253, 'x') + "[b]"}
        << QStringList{QString(longName)} << 1 << QString();

    QTest::newRow("file ending right after the sixth token")
        << diskForm("MiniGesetzt=0 MiniTop=1 MiniLeft=2 MaxiTop=3 MaxiLeft=4 [Kurznotiz]") << false
        << QList<int>{1, 2, 3, 4} << QStringList() << QStringList() << 0 << QString();
    // The coordinates are converted in file order and the first failure ends the load: MiniTop is
    // already 1, the three after it are still 0, and neither the quick note nor the entry "a"
    // arrives.
    QTest::newRow("letters for a coordinate")
        << diskForm(header("MiniGesetzt=0", "1", "abc", "3", "4") + "q\n{----------}\n\n[a]\n") << false
        << QList<int>{1, 0, 0, 0} << QStringList() << QStringList() << 0 << QStringLiteral("'abc'");
    // The roll-up runs before the coordinates are converted and stores the window's position as
    // the maxi one. MaxiTop is then overwritten with 3, but the failure at "x4" leaves the
    // window's own left edge in MaxiLeft.
    QTest::newRow("letters for a coordinate in mini mode")
        << diskForm(header("MiniGesetzt=1", "1", "2", "3", "x4") + "q\n{----------}\n\n[a]\n") << true
        << QList<int>{1, 2, 3, kStartLeft} << QStringList() << QStringList() << 0 << QStringLiteral("'x4'");
    // A missing token counts as an empty text, which does not convert. MiniLeft stays 0, and both
    // maxi values keep what the roll-up stored.
    QTest::newRow("file ending inside the header")
        << diskForm("MiniGesetzt=1 MiniTop=3") << true << QList<int>{3, 0, kStartTop, kStartLeft}
        << QStringList() << QStringList() << 0 << QStringLiteral("''");
    QTest::newRow("empty file") << QByteArray("") << false << QList<int>{0, 0, 0, 0} << QStringList()
                                << QStringList() << 0 << QStringLiteral("''");
}

void TestLoadNotes::load()
{
    QFETCH(QByteArray, disk);
    QFETCH(bool, mini);
    QFETCH(QList<int>, coordinates);
    QFETCH(QStringList, quickNote);
    QFETCH(QStringList, names);
    QFETCH(int, entryCount);
    QFETCH(QString, error);

    TestEnvironment env;
    env.writeRaw(QStringLiteral("ScrivaIt.ini"), disk.toStdString());
    env.createMainWindow();
    // This must come after the window is created, since it has no position before, and ahead of
    // the load, which may move it.
    std::replace(coordinates.begin(), coordinates.end(), kStartTop, Form1->Top());
    std::replace(coordinates.begin(), coordinates.end(), kStartLeft, Form1->Left());
    QString thrown;
    try {
        env.load();
    } catch (const std::runtime_error& e) {
        thrown = QString::fromLocal8Bit(e.what());
    }

    // For a failing row it is enough that the message holds the offending text in its quotes; the
    // wording around it is left open.
    if (error.isEmpty())
        QCOMPARE(thrown, QString());
    else
        QVERIFY2(thrown.contains(error), qPrintable(thrown));
    QVERIFY(env.messages.isEmpty());
    QCOMPARE(!Form1->DFSToolBar1->Maximized(), mini);
    QCOMPARE((QList<int>{MiniTop, MiniLeft, MaxiTop, MaxiLeft}), coordinates);
    QCOMPARE(Form1->FlatMemo2->Lines(), quickNote);
    QCOMPARE(sorted(Form1->FlatListBox1->Items()), sorted(names));
    QCOMPARE(EntryCount, entryCount);
    if (error.isEmpty()) {
        QCOMPARE(Form1->ActionList1->Tag, 0);
        // The first autosave tick saves once, even an empty quick note.
        QCOMPARE(Form1->FlatMemo2->Tag, 1);
        // In maxi mode the window is expected at the stored place just when both maxi coordinates
        // are zero or more. The row with negative ones is left unchecked here.
        if (mini)
            QCOMPARE(QPoint(Form1->Left(), Form1->Top()), QPoint(MiniLeft, MiniTop));
        else if (MaxiLeft >= 0 && MaxiTop >= 0)
            QCOMPARE(QPoint(Form1->Left(), Form1->Top()), QPoint(MaxiLeft, MaxiTop));
    } else {
        // No click sound for the rest of the run.
        QCOMPARE(Form1->ActionList1->Tag, 1);
    }

    // The load never writes the data file; in mini mode the roll-up's save ran inside it and
    // left its work in the temporary file.
    QCOMPARE(rawDataFile(env), disk);
    // This holds for failing rows too: the roll-up comes before the conversion, so a mini file
    // with a bad coordinate also leaves Scriva.tmp behind.
    QCOMPARE(env.exists(QStringLiteral("Scriva.tmp")), mini);

    if (!error.isEmpty()) {
        // What could not be read survives the run: the exit save cannot replace the file.
        delete Form1;
        QCOMPARE(rawDataFile(env), disk);
    }
}

// For a text that does not convert, "value" is 0, because MiniLeft is then left as it was.
void TestLoadNotes::coordinate_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("converts");
    QTest::addColumn<int>("value");

    QTest::newRow("zero") << QByteArray("0") << true << 0;
    QTest::newRow("leading zeros") << QByteArray("00012") << true << 12;
    QTest::newRow("plus sign") << QByteArray("+7") << true << 7;
    QTest::newRow("minus sign") << QByteArray("-40") << true << -40;
    QTest::newRow("largest") << QByteArray("2147483647") << true << 2147483647;
    QTest::newRow("smallest") << QByteArray("-2147483648") << true << -2147483647 - 1;
    QTest::newRow("hex with $") << QByteArray("$1F") << true << 31;
    QTest::newRow("hex with 0x") << QByteArray("0x1f") << true << 31;
    QTest::newRow("negative hex") << QByteArray("-$10") << true << -16;
    // One past either end of the int range is refused, not wrapped round or clamped.
    QTest::newRow("too large") << QByteArray("2147483648") << false << 0;
    QTest::newRow("too small") << QByteArray("-2147483649") << false << 0;
    QTest::newRow("empty") << QByteArray("") << false << 0;
    QTest::newRow("trailing letters") << QByteArray("12abc") << false << 0;
    QTest::newRow("decimal point") << QByteArray("1.5") << false << 0;
    QTest::newRow("two signs") << QByteArray("+-1") << false << 0;
    QTest::newRow("sign alone") << QByteArray("-") << false << 0;
    QTest::newRow("hex prefix alone") << QByteArray("$") << false << 0;
    // Without "$" or "0x" the digits are decimal, so the "F" makes the whole text fail, as the
    // letters in "12abc" do.
    QTest::newRow("hex digits after decimal") << QByteArray("1F") << false << 0;
}

void TestLoadNotes::coordinate()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, converts);
    QFETCH(int, value);

    // The mini left edge: in maxi mode the window does not move to it.
    TestEnvironment env;
    // The text goes in as the second number. The 1 before it converts, so a failure comes from the
    // text under test.
    env.writeDataFile(
        header("MiniGesetzt=0", "1", text.constData(), "3", "4").append("{----------}\n").toStdString());
    env.createMainWindow();
    bool threw = false;
    try {
        env.load();
    } catch (const std::runtime_error&) {
        threw = true;
    }
    QCOMPARE(!threw, converts);
    QCOMPARE(MiniLeft, value);
}

void TestLoadNotes::missingOrUnopenableDataFileEndsTheProgram_data()
{
    QTest::addColumn<QString>("cause");
    QTest::newRow("no data file") << "missing";
    QTest::newRow("a directory in place of the data file") << "directory";
    QTest::newRow("data file on a read-only file system") << "read-only";
}

// Each cause must end the same way: one warning, an event loop left with code 0 and an empty list.
// The causes differ in what the exit save may do afterwards.
void TestLoadNotes::missingOrUnopenableDataFileEndsTheProgram()
{
    QFETCH(QString, cause);

    TestEnvironment env;
    env.createDataFolder();
    const QByteArray readOnlyFile = diskForm(plainDataFile("q\n{----------}\n\n[a]\n"));
    // Declared after env, so it is destroyed first. It stays null for the other causes, which the
    // last check uses to tell them apart.
    std::unique_ptr<TmpfsMount> readOnly;
    if (cause == QLatin1String("directory")) {
        QVERIFY(QDir().mkdir(env.dataFilePath()));
    } else if (cause == QLatin1String("read-only")) {
        // Root may write any file; only the file system can refuse.
        readOnly = std::make_unique<TmpfsMount>(env.dataFolder(), 64);
        if (!readOnly->isMounted())
            QSKIP(qPrintable("cannot mount a tmpfs here: " + readOnly->error()));
        // The order matters: the file is written after the mount, so that it lies on the new file
        // system, and before that turns read-only, when the write would be refused.
        env.writeRaw(QStringLiteral("ScrivaIt.ini"), readOnlyFile.toStdString());
        QVERIFY(readOnly->makeReadOnly());
    }
    env.createMainWindow();

    // The load comes from the window's own timer inside the message loop, and its failure
    // ends that loop.
    bool timedOut = false;
    // Without this limit a load that failed to end the loop would hang the test. The code 1 and
    // the flag tell the timeout from the load's own exit with 0.
    QTimer::singleShot(10000, qApp, [&timedOut] {
        timedOut = true;
        QCoreApplication::exit(1);
    });
    QCOMPARE(QCoreApplication::exec(), 0);
    QVERIFY(!timedOut);
    QCOMPARE(env.messages, QStringList{kWarning});
    QCOMPARE(Form1->ActionList1->Tag, 0);
    QCOMPARE(Form1->FlatListBox1->Count(), 0);

    // The position is read while the window still exists; the exit save, run by the delete, writes
    // it as MaxiTop and MaxiLeft.
    const int left = Form1->Left();
    const int top = Form1->Top();
    delete Form1;
    if (cause == QLatin1String("missing")) {
        // The exit save writes a fresh data file, which the next start loads.
        QCOMPARE(rawDataFile(env),
                 diskForm("MiniGesetzt=0\nMiniTop=0\nMiniLeft=0\nMaxiTop=" + QByteArray::number(top) +
                          "\nMaxiLeft=" + QByteArray::number(left) + "\n[Kurznotiz]\n{----------}\n"));
        QCOMPARE(env.messages, QStringList{kWarning});
    } else {
        // Whatever stands there is not replaced by the exit save, which adds no second
        // warning to the one of the load.
        QCOMPARE(env.messages, QStringList{kWarning});
        if (readOnly)
            QCOMPARE(rawDataFile(env), readOnlyFile);
        else
            QVERIFY(QFileInfo(env.dataFilePath()).isDir());
    }
}

void TestLoadNotes::anyPiecesReadAsTheWholeText_data()
{
    load_data();
}

void TestLoadNotes::anyPiecesReadAsTheWholeText()
{
    // The load reads a file in pieces: wherever they are cut, and however small they are, the
    // header, the quick note and the names come out as from the whole text at once.
    QFETCH(QByteArray, disk);
    // The parser is given text without carriage returns, as they are dropped before it sees the
    // text. The copy leaves the fetched row unchanged.
    const std::string text = QByteArray(disk).replace('\r', QByteArray()).toStdString();
    const QStringList whole = described(store::ParseDataFile(text));
    auto parsedInPieces = [&text](const std::vector<std::size_t>& cuts) {
        // Each call uses a fresh parser, since it carries state from piece to piece. The cuts must
        // ascend: cut - from is unsigned, and a smaller cut would wrap to a huge length. The last
        // Feed gets the rest, which may be empty.
        store::DataFileParser parser;
        std::size_t from = 0;
        for (const std::size_t cut : cuts) {
            parser.Feed(std::string_view(text).substr(from, cut - from));
            from = cut;
        }
        parser.Feed(std::string_view(text).substr(from));
        return described(parser.Finish());
    };
    // Cut 0 and the cut at the size are included, so an empty first and an empty last piece are
    // covered.
    for (std::size_t cut = 0; cut <= text.size(); ++cut)
        QCOMPARE(parsedInPieces({cut}), whole);
    for (const std::size_t size : {1, 2, 3, 7}) {
        std::vector<std::size_t> cuts;
        // A text of 10 bytes with size 3 is cut at 3, 6 and 9, which leaves a last piece of 1
        // byte.
        for (std::size_t cut = size; cut < text.size(); cut += size)
            cuts.push_back(cut);
        QCOMPARE(parsedInPieces(cuts), whole);
    }
}

void TestLoadNotes::fileLargerThanOneReadLoadsWhole()
{
    // The load reads a megabyte at a time. Here a line end of the quick note is cut between
    // the first two reads, CR from LF, and a name is cut by the next.
    constexpr int kRead = 1 << 20;
    QByteArray disk = diskForm(header("MiniGesetzt=0", "1", "2", "3", "4"));
    QStringList quickNote;
    // Each pass adds 102 bytes, so the loop ends between 200 and 99 bytes short of the first
    // read's end. That leaves room for one more line, of 98 to 199 characters, to fill the gap
    // exactly.
    while (disk.size() < kRead - 200) {
        quickNote << QString(100, QLatin1Char('q'));
        disk += quickNote.back().toLatin1() + "\r\n";
    }
    // This line ends at offset kRead - 1, so its CR is the last byte of the first read and its LF
    // the first byte of the second.
    quickNote << QString(kRead - 1 - disk.size(), QLatin1Char('l'));
    disk += quickNote.back().toLatin1() + "\r\n{----------}\r\n";
    QCOMPARE(disk.indexOf("\r\n{"), kRead - 1);
    QStringList names;
    // The margin of 64 is wider than one pass can add, which is under 30 bytes here. The filler
    // line below therefore has a length above zero.
    for (int i = 0; disk.size() < 2 * kRead - 64; ++i) {
        names << QStringLiteral("entry %1").arg(i);
        disk += "\r\n[" + names.back().toLatin1() + "]\r\nsome line\r\n";
    }
    // Filler and line end bring the size to 2 * kRead - 4. Of "[across the reads]" the four bytes
    // "[acr" fall in the second read and the rest in the third.
    disk += QByteArray(2 * kRead - 6 - disk.size(), 'f') + "\r\n";
    names << QStringLiteral("across the reads");
    disk += "[across the reads]\r\nlast line\r\n";

    TestEnvironment env;
    env.writeRaw(QStringLiteral("ScrivaIt.ini"), disk.toStdString());
    env.createMainWindow();
    env.load();
    QVERIFY(env.messages.isEmpty());
    QCOMPARE((QList<int>{MiniTop, MiniLeft, MaxiTop, MaxiLeft}), (QList<int>{1, 2, 3, 4}));
    QCOMPARE(Form1->FlatMemo2->Lines(), quickNote);
    // The names made here are all different, so the count of entries and the length of the list
    // agree.
    QCOMPARE(EntryCount, names.size());
    QCOMPARE(sorted(Form1->FlatListBox1->Items()), sorted(names));
}

QTEST_MAIN(TestLoadNotes)
#include "tst_loadnotes.moc"
