// Lines in any bytes: text from another code page, broken UTF-8, byte-order marks, line and
// paragraph separators, NUL and control characters. They show readably, their entries open,
// change and erase, and whatever the user did not edit goes back to the file byte for byte.
#include "main/u_Scriva.h"
#include "store/linetext.h"
#include "store/notestore.h"
#include "support/storefixture.h"
#include "support/testenv.h"
#include "widgets/TFlatListBox.h"
#include "widgets/TFlatMemo.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QRandomGenerator>
#include <QtTest>
#include <algorithm>

namespace
{

/// A data file in memory form: the plain header, the quick note, the separator, the entries.
std::string dataFile(const std::vector<std::string>& quickNote, const std::string& entryArea)
{
    std::string text = kPlainHeader;
    for (const std::string& line : quickNote)
        text += line + "\n";
    return text + "{----------}\n" + entryArea;
}

std::string section(const std::string& name, const std::vector<std::string>& lines)
{
    std::string text = "\n[" + name + "]\n";
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

/// Text of the given UTF-16 code units, NUL included.
QString chars(std::initializer_list<char16_t> codes)
{
    QString text;
    for (char16_t code : codes)
        text += QChar(code);
    return text;
}

} // namespace

class TestForeignText : public QObject
{
    Q_OBJECT
private slots:
    void untouchedLineComesBackWhole_data();
    void untouchedLineComesBackWhole();
    void namesMatchByTheirExactBytes_data();
    void namesMatchByTheirExactBytes();
    void editedLineIsWrittenAsShown();
    void linesThatShowAlikeKeepTheirOwnBytes_data();
    void linesThatShowAlikeKeepTheirOwnBytes();
    void randomLinesComeBackWhole();
    void memoKeepsALineWithSeparatorsOneLine();
    void listedNamesShowAsEachAlone_data();
    void listedNamesShowAsEachAlone();
};

void TestForeignText::untouchedLineComesBackWhole_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("shown");

    QTest::newRow("cp1252 letter at the end") << QByteArray("caf\xe9") << QStringLiteral("caf\u00e9");
    QTest::newRow("cp1252 punctuation")
        << QByteArray("\x93quoted\x94 5\x80") << QStringLiteral("\u201cquoted\u201d 5\u20ac");
    QTest::newRow("bytes cp1252 leaves undefined")
        << QByteArray("\x81\x8d\x8f\x90\x9d") << chars({0x81, 0x8d, 0x8f, 0x90, 0x9d});
    QTest::newRow("stray byte in UTF-8") << QByteArray("Gr\xc3\xbc\xc3\x9f"
                                                       "e \xff")
                                         << QStringLiteral("Gr\u00fc\u00dfe \u00ff");
    QTest::newRow("cp1252 letter and a cut sequence among UTF-8")
        << QByteArray("\xc3\xa9t\xe9 \xe2\x82!\xef\xbb\xbf")
        << QStringLiteral("\u00e9t\u00e9 \u00e2\u201a!\ufeff");
    QTest::newRow("sequence cut at the end") << QByteArray("na\xc3") << QStringLiteral("na\u00c3");
    QTest::newRow("encoded surrogate") << QByteArray("\xed\xa0\x80") << QStringLiteral("\u00ed\u00a0\u20ac");
    QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << QStringLiteral("\u00c0\u00af");
    QTest::newRow("valid UTF-8") << QByteArray("Gr\xc3\xbc\xc3\x9f"
                                               "e")
                                 << QStringLiteral("Gr\u00fc\u00dfe");
    QTest::newRow("byte-order mark") << QByteArray("\xef\xbb\xbfhead") << QStringLiteral("\ufeffhead");
    QTest::newRow("line separator") << QByteArray("a\xe2\x80\xa8"
                                                  "b")
                                    << QStringLiteral("a\u2028b");
    QTest::newRow("paragraph separator") << QByteArray("a\xe2\x80\xa9"
                                                       "b")
                                         << QStringLiteral("a\u2028b");
    QTest::newRow("text frame marks")
        << QByteArray("\xef\xb7\x90x\xef\xb7\x91") << QStringLiteral("\ufffdx\ufffd");
    QTest::newRow("NUL") << QByteArray("a\0b", 3) << chars({u'a', 0, u'b'});
    QTest::newRow("control characters")
        << QByteArray("\x01\x07\x1b\x7f\t\x0b\x0c.") << chars({1, 7, 0x1b, 0x7f, 9, 0xb, 0xc, u'.'});
}

void TestForeignText::untouchedLineComesBackWhole()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, shown);
    const std::string raw = line.toStdString();
    // The same bytes as a quick-note line, an entry name and an entry line, next to a plain entry.
    const std::string original =
        dataFile({"before", raw, "after"}, section(raw, {raw, "x"}) + section("Plain", {"p"}));
    TestEnvironment env;
    env.writeDataFile(original);
    env.createMainWindow();
    env.load();
    QCOMPARE(Form1->FlatMemo2->Lines(),
             QStringList({QStringLiteral("before"), shown, QStringLiteral("after")}));
    QVERIFY(Form1->FlatListBox1->Items().contains(shown));

    SaveHeaderAndQuickNote();
    QCOMPARE(env.readDataFile(), original);

    // Opened in the options dialog and changed without an edit: the section moves to the end
    // as it was.
    TFlatMemo memo;
    ReadEntryContents(shown, &memo, Form1->Label1);
    QCOMPARE(Form1->Label1->text(), shown);
    QCOMPARE(memo.Lines(), QStringList({shown, QStringLiteral("x"), QString()}));
    QVERIFY(ChangeEntry(shown, &memo));
    QCOMPARE(env.readDataFile(),
             dataFile({"before", raw, "after"}, section("Plain", {"p"}) + section(raw, {raw, "x"})));

    RemoveEntry(shown);
    QCOMPARE(env.readDataFile(), dataFile({"before", raw, "after"}, section("Plain", {"p"})));
    QVERIFY(env.messages.isEmpty());
}

void TestForeignText::namesMatchByTheirExactBytes_data()
{
    QTest::addColumn<std::string>("first");
    QTest::addColumn<std::string>("second");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<bool>("chosenIsFirst");

    // "café" in UTF-8, and an entry named with that text's Latin-1 reading, "cafÃ©", in UTF-8.
    const std::string cafe = "caf\xc3\xa9";
    const std::string latin1Reading = "caf\xc3\x83\xc2\xa9";
    QTest::newRow("Latin-1 reading of the other")
        << cafe << latin1Reading << QStringLiteral("caf\u00c3\u00a9") << false;
    QTest::newRow("UTF-8 spelling of the other")
        << latin1Reading << cafe << QStringLiteral("caf\u00e9") << false;
    // Two spellings that show alike: the list holds the first, and only that one goes.
    QTest::newRow("same text, cp1252 spelling first")
        << std::string("caf\xe9") << cafe << QStringLiteral("caf\u00e9") << true;
    QTest::newRow("same text, UTF-8 spelling first")
        << cafe << std::string("caf\xe9") << QStringLiteral("caf\u00e9") << true;
}

void TestForeignText::namesMatchByTheirExactBytes()
{
    QFETCH(std::string, first);
    QFETCH(std::string, second);
    QFETCH(QString, chosen);
    QFETCH(bool, chosenIsFirst);
    const std::string original = dataFile({}, section(first, {"one"}) + section(second, {"two"}));
    const std::string chosenBytes = chosenIsFirst ? first : second;
    const std::string other = chosenIsFirst ? section(second, {"two"}) : section(first, {"one"});
    TestEnvironment env;
    env.writeDataFile(original);
    env.createMainWindow();
    env.load();

    RemoveEntry(chosen);
    QCOMPARE(env.readDataFile(), dataFile({}, other));

    env.writeDataFile(original);
    TFlatMemo memo;
    memo.SetLines({QStringLiteral("new")});
    QVERIFY(ChangeEntry(chosen, &memo));
    QCOMPARE(env.readDataFile(), dataFile({}, other + section(chosenBytes, {"new"})));
    QVERIFY(env.messages.isEmpty());
}

void TestForeignText::editedLineIsWrittenAsShown()
{
    TestEnvironment env;
    env.writeDataFile(dataFile({"caf\xe9", "keep \xff"}, section("B\xfc"
                                                                 "cher",
                                                                 {"t\xeate"})));
    env.createMainWindow();
    env.load();

    // The first line edited, the second moved down by a new line above it.
    Form1->FlatMemo2->SetLines(
        {QStringLiteral("caf\u00e9!"), QStringLiteral("typed \u00e9"), QStringLiteral("keep \u00ff")});
    SaveHeaderAndQuickNote();
    QCOMPARE(env.readDataFile(),
             dataFile({"caf\xc3\xa9!", "typed \xc3\xa9", "keep \xff"}, section("B\xfc"
                                                                               "cher",
                                                                               {"t\xeate"})));

    // An edited entry keeps its name's bytes; its edited line is written as shown, the
    // untouched one as it was.
    TFlatMemo memo;
    ReadEntryContents(QStringLiteral("B\u00fccher"), &memo, nullptr);
    memo.SetLines({QStringLiteral("t\u00eate"), QStringLiteral("ajout\u00e9")});
    QVERIFY(ChangeEntry(QStringLiteral("B\u00fccher"), &memo));
    QVERIFY(env.readDataFile().ends_with(section("B\xfc"
                                                 "cher",
                                                 {"t\xeate", "ajout\xc3\xa9"})));
}

void TestForeignText::linesThatShowAlikeKeepTheirOwnBytes_data()
{
    QTest::addColumn<QByteArrayList>("lines");
    QTest::newRow("cp1252, then UTF-8") << QByteArrayList{"caf\xe9", "caf\xc3\xa9"};
    QTest::newRow("UTF-8, then cp1252") << QByteArrayList{"caf\xc3\xa9", "caf\xe9"};
    QTest::newRow("a plain line between two spellings")
        << QByteArrayList{"caf\xe9", "x", "caf\xc3\xa9", "caf\xe9", "x"};
    QTest::newRow("paragraph separator, then line separator") << QByteArrayList{"a\xe2\x80\xa9"
                                                                                "b",
                                                                                "a\xe2\x80\xa8"
                                                                                "b"};
}

void TestForeignText::linesThatShowAlikeKeepTheirOwnBytes()
{
    QFETCH(QByteArrayList, lines);
    std::vector<std::string> bytes;
    for (const QByteArray& line : lines)
        bytes.push_back(line.toStdString());
    TestEnvironment env;
    env.writeDataFile(dataFile({}, section("alike", bytes) + section("other", {"o"})));
    env.createMainWindow();
    env.load();

    // Opened for a change and changed without an edit: every line keeps the bytes it had.
    TFlatMemo memo;
    ReadEntryContents(QStringLiteral("alike"), &memo, nullptr);
    QVERIFY(ChangeEntry(QStringLiteral("alike"), &memo));
    QCOMPARE(env.readDataFile(), dataFile({}, section("other", {"o"}) + section("alike", bytes)));
    QVERIFY(env.messages.isEmpty());
}

void TestForeignText::randomLinesComeBackWhole()
{
    // Bytes that the conversions treat differently, each a likely pick; any other byte too.
    static const std::vector<std::string> pieces = {"a",
                                                    " ",
                                                    "[",
                                                    "]",
                                                    "\t",
                                                    std::string(1, '\0'),
                                                    "\x01",
                                                    "\x7f",
                                                    "\x80",
                                                    "\x81",
                                                    "\x9d",
                                                    "\xa0",
                                                    "\xc3",
                                                    "\xa9",
                                                    "\xc3\xa9",
                                                    "\xe2\x80\xa8",
                                                    "\xe2\x80\xa9",
                                                    "\xef\xbb\xbf",
                                                    "\xef\xb7\x90",
                                                    "\xf0\x9f\x98",
                                                    "\xf0\x9f\x98\x80",
                                                    "\xed\xa0\x80",
                                                    "\xc0\x80",
                                                    "\xff"};
    QRandomGenerator random(20261215);
    auto randomLine = [&](int maxPieces) {
        std::string line;
        for (int count = random.bounded(maxPieces + 1); count > 0; --count) {
            if (random.bounded(4) == 0) {
                char byte = static_cast<char>(random.bounded(256));
                line += byte == '\n' || byte == '\r' ? 'n' : byte;
            } else {
                line += pieces[random.bounded(static_cast<quint32>(pieces.size()))];
            }
        }
        return line;
    };

    for (int round = 0; round < 60; ++round) {
        std::vector<std::string> quickNote;
        for (int count = random.bounded(5); count > 0; --count)
            quickNote.push_back(randomLine(6));
        // The save drops trailing empty lines; a last line of text keeps them all.
        if (!quickNote.empty())
            quickNote.push_back("end" + randomLine(3));
        // Unique names (a number first), with lines that are neither bracket lines nor empty
        // (a change gives an entry without lines its one empty line).
        const int entryCount = 1 + random.bounded(4);
        std::vector<std::pair<int, std::string>> sections;
        for (int entry = 0; entry < entryCount; ++entry) {
            std::vector<std::string> lines;
            for (int count = 1 + random.bounded(3); count > 0; --count)
                lines.push_back("-" + randomLine(6));
            sections.emplace_back(entry, section(std::to_string(entry) + "-" + randomLine(5), lines));
        }
        auto currentFile = [&] {
            std::string area;
            for (const auto& entry : sections)
                area += entry.second;
            return dataFile(quickNote, area);
        };
        const std::string original = currentFile();
        const QByteArray shownOriginal = QByteArray::fromStdString(original).toPercentEncoding();

        TestEnvironment env;
        env.writeDataFile(original);
        env.createMainWindow();
        env.load();
        SaveHeaderAndQuickNote();
        QVERIFY2(env.readDataFile() == original, shownOriginal.constData());

        // Each entry opened and changed without an edit moves to the end as it was.
        for (const QString& name : Form1->FlatListBox1->Items()) {
            const int number = name.section(QLatin1Char('-'), 0, 0).toInt();
            TFlatMemo memo;
            ReadEntryContents(name, &memo, nullptr);
            QVERIFY(ChangeEntry(name, &memo));
            const auto changed = std::find_if(sections.begin(), sections.end(),
                                              [number](const auto& entry) { return entry.first == number; });
            std::rotate(changed, changed + 1, sections.end());
            QVERIFY2(env.readDataFile() == currentFile(), shownOriginal.constData());
        }
        QVERIFY(env.messages.isEmpty());
    }
}

void TestForeignText::memoKeepsALineWithSeparatorsOneLine()
{
    TFlatMemo memo;
    const QStringList lines = {QStringLiteral("a\u2028b"), QStringLiteral("c")};
    memo.SetLines(lines);
    QCOMPARE(memo.Lines(), lines);

    // Typed and pasted line breaks are new lines, Shift or not.
    memo.Clear();
    memo.setFocus();
    QTest::keyClicks(&memo, QStringLiteral("x"));
    QTest::keyClick(&memo, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(&memo, QStringLiteral("y"));
    QGuiApplication::clipboard()->setText(QStringLiteral("\u2028z"));
    memo.paste();
    QCOMPARE(memo.Lines(), QStringList({QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")}));
}

void TestForeignText::listedNamesShowAsEachAlone_data()
{
    QTest::addColumn<std::vector<std::string>>("names");

    QTest::newRow("plain, empty") << std::vector<std::string>{"alpha", "", "beta", ""};
    // Each decodes to fewer units than it has bytes, or goes the mixed way, so that a name
    // placed by its bytes instead of its text would leave a gap or overlap the next.
    QTest::newRow("cp1252, broken UTF-8 at the end, four-byte UTF-8")
        << std::vector<std::string>{"caf\xe9", "ab\xc3", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80z", "y"};
    QTest::newRow("paragraph separator, frame mark, byte-order mark")
        << std::vector<std::string>{"a\xe2\x80\xa9"
                                    "b",
                                    "\xef\xb7\x90",
                                    "\xef\xbb\xbf"
                                    "name",
                                    "z"};
    // Past the first block of texts, with a foreign name on either side of its end.
    std::vector<std::string> many;
    for (int i = 0; i < (1 << 20) + 3; ++i)
        many.push_back(i % 1000 == 999 ? "n\xe9" + std::to_string(i) : "n" + std::to_string(i));
    many[(1 << 20) - 1] = "last\xe9";
    many[1 << 20] = "\xf0\x9f\x98\x80"
                    "first";
    QTest::newRow("more names than one block holds") << many;
}

void TestForeignText::listedNamesShowAsEachAlone()
{
    QFETCH(std::vector<std::string>, names);
    store::PackedNames packed;
    for (const std::string& name : names)
        packed.push_back(name);
    store::NameSpellings spellings;
    QStringList shown = spellings.remember(std::move(packed));
    QCOMPARE(shown.size(), static_cast<qsizetype>(names.size()));
    for (std::size_t i = 0; i < names.size(); ++i) {
        const QString& name = shown[static_cast<qsizetype>(i)];
        const QString alone = store::fromBytes(names[i]);
        const bool ended = name.utf16()[name.size()] == 0;
        if (name != alone || !ended)
            QFAIL(qPrintable(
                QStringLiteral("name %1 shows as \"%2\"%3, alone as \"%4\"")
                    .arg(i)
                    .arg(name, ended ? QString() : QStringLiteral(" without its ending zero"), alone)));
    }

    // One name kept, the others let go: it stays whole, and changing it changes nothing else.
    QString kept = shown.front();
    const QString second = shown.size() > 1 ? shown[1] : QString();
    shown = {};
    QCOMPARE(kept, store::fromBytes(names.front()));
    kept.append(QStringLiteral("longer than the name's own room"));
    if (names.size() > 1)
        QCOMPARE(second, store::fromBytes(names[1]));
}

QTEST_MAIN(TestForeignText)
#include "tst_foreigntext.moc"
