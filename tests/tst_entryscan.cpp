// Opening an entry while the section index cannot answer: the search of the whole file in
// pieces gives what reading the file line by line gives, wherever the pieces are cut.
#include "platform/textread.h"
#include "store/datafile.h"
#include "store/entryscan.h"

#include <QTemporaryDir>
#include <QtTest>

#include <fstream>

namespace
{

/// The file as a text-mode read gives it: every CR dropped. Spelt out here, apart from the
/// program's own rule.
std::string memoryForm(const QByteArray& bytes)
{
    std::string text;
    for (const char c : bytes) {
        if (c != '\r')
            text += c;
    }
    return text;
}

/// The reference: the file's text searched line by line, the first spelling with a section.
std::optional<std::vector<std::string>> lineByLine(const QByteArray& bytes, const QStringList& spellings)
{
    // The CRs go first, so a header is compared as memory holds it: [\ra\r] counts as [a]. The
    // order of the spellings beats the order in the file: with B, then b, the text [b] one [B] two
    // gives two.
    const std::string text = memoryForm(bytes);
    for (const QString& spelling : spellings) {
        if (auto lines = store::FindEntryLines(text, spelling.toStdString()))
            return lines;
    }
    return std::nullopt;
}

// Puts either search's result into one text, for the comparison and the failure message alike.
// Percent encoding hides a comma or line break inside a line (%2C, %0A), so neither can pass for
// the comma between two lines.
QString describe(const std::optional<std::vector<std::string>>& lines)
{
    if (!lines)
        return QStringLiteral("no section");
    QStringList shown;
    for (const std::string& line : *lines)
        shown.append(QString::fromLatin1(QByteArray::fromStdString(line).toPercentEncoding()));
    return QLatin1Char('[') + shown.join(QStringLiteral(", ")) + QLatin1Char(']');
}

} // namespace

class TestEntryScan : public QObject
{
    Q_OBJECT
private slots:
    void scanFindsWhatLineByLineFinds_data();
    void scanFindsWhatLineByLineFinds();
    void strayCarriageReturnSeenAnywhere_data();
    void strayCarriageReturnSeenAnywhere();
};

void TestEntryScan::scanFindsWhatLineByLineFinds_data()
{
    // The rows hold no expected result: the reference search works it out from the same bytes, so
    // a row's name tells what it is about but is not checked.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("spellings");

    const QByteArray head = "MiniGesetzt=0\r\nMiniTop=0\r\nMiniLeft=0\r\nMaxiTop=0\r\nMaxiLeft=0\r\n"
                            "[Kurznotiz]\r\nquick\r\n{----------}\r\n";
    const QStringList a{QStringLiteral("a")};
    QTest::newRow("CR LF file") << head + "\r\n[a]\r\none\r\ntwo\r\n\r\n[b]\r\nthree\r\n" << a;
    QTest::newRow("LF file") << QByteArray("x\n[b]\nb1\n[a]\none\n\n[c]\nc1\n") << a;
    QTest::newRow("header at the file's start") << QByteArray("[a]\r\none\r\n[b]\r\n") << a;
    QTest::newRow("header as the last line, no line end") << QByteArray("x\r\n[a]") << a;
    QTest::newRow("header as the last line, CR only") << QByteArray("x\r\n[a]\r") << a;
    QTest::newRow("section to the end with a line end") << QByteArray("[a]\r\none\r\n") << a;
    QTest::newRow("section to the end without one") << QByteArray("[a]\r\none") << a;
    QTest::newRow("empty section") << QByteArray("[a]\r\n[b]\r\nb1\r\n") << a;
    QTest::newRow("duplicate sections: the last wins") << QByteArray("[a]\none\n[b]\n[a]\ntwo\n[c]\n") << a;
    QTest::newRow("header inside its own section ends it") << QByteArray("[a]\none\n[a]\ntwo\n") << a;
    QTest::newRow("ended by a bracket line that heads nothing")
        << QByteArray("[a]\none\n[not an entry]\ntwo\n") << a;
    QTest::newRow("shortest bracket line ends, a lone bracket does not")
        << QByteArray("[a]\n[\n[x\nx]\n[]\nafter\n") << a;
    QTest::newRow("bracket line with a CR before its bracket")
        << QByteArray("[a]\r\none\r\n[b\r]\r\ntwo\r\n") << a;
    QTest::newRow("name a prefix of another")
        << QByteArray("[ab]\r\nab1\r\n[a]b]\r\nx\r\n[a]\r\na1\r\n") << a;
    QTest::newRow("name only a prefix of another") << QByteArray("[ab]\r\nab1\r\n[a] \r\nx\r\n") << a;
    QTest::newRow("header text inside a line") << QByteArray("x[a]\r\n [a]\r\n[a]x\r\n") << a;
    QTest::newRow("CRs inside the header") << QByteArray("[b]\r\n[\ra\r]\r\none\r\n") << a;
    QTest::newRow("CR before the header") << QByteArray("x\r\n\r[a]\r\none\r\n") << a;
    QTest::newRow("CRs in the section's lines") << QByteArray("[a]\r\no\rne\r\r\ntwo\r\n") << a;
    QTest::newRow("CR before the line end of a bracket line") << QByteArray("[a]\none\n[b]\r\r\ntwo\n") << a;
    // A CR alone breaks no line: without the CRs this file is the single line x[a]one, which has
    // no header.
    QTest::newRow("lone CRs as line breaks") << QByteArray("x\r[a]\rone\r") << a;
    // With the long first line in front, the mark stands in the middle of the file, so this row
    // and the next test it both at the start and elsewhere.
    QTest::newRow("byte order mark before the first header")
        << QByteArray("\xEF\xBB\xBF[a]\r\none\r\n[a]x\r\n") << a;
    QTest::newRow("byte order mark before the second one")
        << QByteArray("\xEF\xBB\xBF[a]\r\none\r\n[b]\r\n[a]\r\ntwo\r\n") << a;
    // The length 16 is given because the text holds zero bytes: without it QByteArray would stop
    // at the first one and keep only the bracket.
    QTest::newRow("UTF-16 file") << QByteArray("[\0a\0]\0\r\0\n\0o\0n\0e\0", 16) << a;
    // toStdString gives UTF-8, so the name is searched for with the bytes C3 A4 while the file
    // holds the single byte E4. Both searches have to treat that difference alike.
    QTest::newRow("Latin-1 name and lines")
        << QByteArray("[M\xE4rz]\r\nK\xE4se\r\n[\xE4]\r\n") << QStringList{QString::fromLatin1("M\xE4rz")};
    // The bytes of [a]\n[b] do stand in this file, but across two lines; a plain byte search would
    // find them.
    QTest::newRow("name with a line feed matches no line")
        << QByteArray("[a]\n[b]\nb1\n") << QStringList{QStringLiteral("a]\n[b")};
    QTest::newRow("name with a CR matches no line")
        << QByteArray("[a\r]\none\n") << QStringList{QStringLiteral("a\r")};
    QTest::newRow("empty name") << QByteArray("[]\none\n[a]\n") << QStringList{QString()};
    QTest::newRow("quick note's own header") << head + "\r\n[a]\r\n"
                                             << QStringList{QStringLiteral("Kurznotiz")};
    QTest::newRow("first spelling has none, the second has")
        << QByteArray("[b]\none\n[B]\ntwo\n") << QStringList{QStringLiteral("A"), QStringLiteral("B")};
    QTest::newRow("first spelling wins over an earlier section of the second")
        << QByteArray("[b]\none\n[B]\ntwo\n") << QStringList{QStringLiteral("B"), QStringLiteral("b")};
    QTest::newRow("no such section") << head + "\r\n[b]\r\none\r\n" << a;
    QTest::newRow("empty file") << QByteArray() << a;
    QTest::newRow("only line ends") << QByteArray("\r\n\n\r\n") << a;
    // The 600 CRs after [a] vanish in memory, so it is a header, yet the line feed that proves it
    // comes whole pieces later when a piece has 64 bytes or fewer.
    QTest::newRow("lines longer than a piece")
        << QByteArray("[a]\r\n") + QByteArray(700, 'x') + "\r\n[" + QByteArray(700, 'y') + "]\r\n[a]" +
               QByteArray(600, '\r') + "\n" + QByteArray(300, 'z')
        << a;
}

void TestEntryScan::scanFindsWhatLineByLineFinds()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, spellings);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const std::string path = folder.filePath(QStringLiteral("ScrivaIt.ini")).toStdString();
    std::vector<std::string> names;
    for (const QString& spelling : spellings)
        names.push_back(spelling.toStdString());

    // As it is, and after a long first line: a search that takes many bytes a step sees the
    // same lines there as in its last few bytes.
    for (const QByteArray& before : {QByteArray(), QByteArray(45, '-') + "\r\n"}) {
        {
            // Binary mode keeps each LF and CR as given on every platform. The inner block closes
            // the stream, and so writes out its buffer, before the scan opens the path.
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(before.constData(), before.size());
            out.write(file.constData(), file.size());
        }
        const QString expected = describe(lineByLine(before + file, spellings));
        // Pieces cut everywhere: inside the header, between CR and LF, inside a section's lines.
        for (const std::size_t piece : {1, 2, 3, 4, 5, 7, 11, 64, 1 << 18}) {
            store::LineList lines;
            const std::optional<bool> found = store::ScanForEntryLines(path, names, lines, piece);
            // The scan has three outcomes: no value fails the test in any row, false reads as no
            // section, and only true lets the lines count.
            QVERIFY(found.has_value());
            const QString got = describe(*found ? std::optional(lines.lines) : std::nullopt);
            // Both texts go into the message through one arg call: chained calls could take a
            // percent code in got, such as %2C, for a place marker.
            QVERIFY2(got == expected,
                     qPrintable(QStringLiteral("%1 bytes before, pieces of %2: %3, line by line: %4")
                                    .arg(before.size())
                                    .arg(piece)
                                    .arg(got, expected)));
        }
    }
}

void TestEntryScan::strayCarriageReturnSeenAnywhere_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("onlyLineEnds");

    // 200 bytes of CR LF lines: several steps of the check and a rest after them.
    QByteArray lines;
    // Each line has 10 bytes, so the loop ends at exactly 200, with a CR at 8, 18 and so on up to
    // 198 and its LF right after.
    while (lines.size() < 200)
        lines += "abcdefgh\r\n";
    QTest::newRow("CR LF lines") << lines << true;
    QTest::newRow("CR as the last byte") << lines + "x\r" << true;
    QTest::newRow("LF lines") << QByteArray(lines).replace('\r', 'x') << true;
    QTest::newRow("no bytes") << QByteArray() << true;
    // A stray CR where a step's halves start and end, and in the rest.
    for (const int at : {0, 1, 15, 16, 31, 32, 33, 63, 64, 159, 160, 191, 192, 197}) {
        // The other CRs become x, so the one set here is the only one. No offset may end in 8: the
        // LF at 9, 19 and so on would follow and make it a line end. At 159 the CR takes an LF's
        // place and stands before the a at 160.
        QByteArray stray = QByteArray(lines).replace('\r', 'x');
        stray[at] = '\r';
        QTest::addRow("stray CR at %d", at) << stray << false;
    }
    // Offset 108 holds a CR with its LF at 109. The new CR pushes both on by one, so it is
    // followed by a CR and not by an LF.
    QTest::newRow("CR before CR") << QByteArray(lines).insert(108, '\r') << false;
}

void TestEntryScan::strayCarriageReturnSeenAnywhere()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, onlyLineEnds);
    QCOMPARE(platform::OnlyLineEndCarriageReturns(std::string_view(bytes.constData(), bytes.size())),
             onlyLineEnds);
}

QTEST_GUILESS_MAIN(TestEntryScan)
#include "tst_entryscan.moc"
