// Cutting a text into lines, whole or in pieces, in memory form and as bytes on disk.
#include "platform/linecursor.h"

#include <QtTest>

namespace
{

// Latin-1 gives one character per byte, so a carriage return that should have been dropped shows
// up in the comparison. The length is passed because a string_view need not end in a zero byte.
QString shown(std::string_view line)
{
    return QString::fromLatin1(line.data(), qsizetype(line.size()));
}

/// The lines of `text` as the cursor gives them, each followed by "|" when a line feed ended it.
QStringList cursorLines(const QByteArray& text, platform::LineForm form)
{
    QStringList lines;
    platform::LineCursor cursor(std::string_view(text.constData(), text.size()), 0, form);
    std::string_view line;
    while (cursor.Next(line))
        lines << shown(line) + (cursor.Ended() ? "|" : "");
    return lines;
}

/// The same lines from pieces of `text` cut at `cuts`.
QStringList pieceLines(const QByteArray& text, platform::LineForm form, const QList<int>& cuts)
{
    QStringList lines;
    platform::PieceLines pieces(form);
    // Feed hands over a line once its line feed has come, so "|" is added without asking.
    // Returning true asks for the next line.
    auto take = [&](std::string_view line) {
        lines << shown(line) + "|";
        return true;
    };
    int from = 0;
    // The text's size is added as the last cut, so the rest after the given cuts is fed too. A cut
    // at 0 or at the size makes an empty piece, which must not add a line.
    for (const int cut : cuts + QList<int>{int(text.size())}) {
        const QByteArray piece = text.mid(from, cut - from);
        if (pieces.Feed(std::string_view(piece.constData(), piece.size()), take) != std::size_t(piece.size()))
            lines << "(stopped early)";
        from = cut;
    }
    // What follows the last line feed comes from Finish, without "|". For "a\n" that is the empty
    // line expected after "a|".
    pieces.Finish([&](std::string_view line) { lines << shown(line); });
    return lines;
}

} // namespace

class TestLineCursor : public QObject
{
    Q_OBJECT
private slots:
    void lines_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("disk");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("empty text: one empty line") << QByteArray() << false << QStringList{""};
        QTest::newRow("final LF: an empty line follows")
            << QByteArray("a\n") << false << QStringList{"a|", ""};
        QTest::newRow("last line without LF") << QByteArray("a\nb") << false << QStringList{"a|", "b"};
        QTest::newRow("empty lines") << QByteArray("\n\n") << false << QStringList{"|", "|", ""};
        QTest::newRow("memory form keeps a CR") << QByteArray("a\r\n") << false << QStringList{"a\r|", ""};
        QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << true << QStringList{"a|", "b|", ""};
        QTest::newRow("lone LF") << QByteArray("a\nb\r\n") << true << QStringList{"a|", "b|", ""};
        QTest::newRow("lone CR inside a line") << QByteArray("a\rb\r\n") << true << QStringList{"ab|", ""};
        QTest::newRow("CR CR LF") << QByteArray("a\r\r\n") << true << QStringList{"a|", ""};
        QTest::newRow("CR at the very end") << QByteArray("a\r\nb\r") << true << QStringList{"a|", "b"};
        // With the carriage returns dropped nothing is left, so the result is the single empty
        // line of an empty text.
        QTest::newRow("only CRs") << QByteArray("\r\r") << true << QStringList{""};
    }

    void lines()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, disk);
        QFETCH(QStringList, expected);
        const platform::LineForm form = disk ? platform::LineForm::Disk : platform::LineForm::Memory;
        QCOMPARE(cursorLines(text, form), expected);
        // Wherever the pieces are cut, a CR LF split between two included.
        for (int cut = 0; cut <= text.size(); ++cut)
            QCOMPARE(pieceLines(text, form, {cut}), expected);
        // One-byte pieces: "a\nb" gets the cuts 1 and 2 here, and pieceLines adds 3.
        QList<int> everyByte;
        for (int cut = 1; cut < text.size(); ++cut)
            everyByte << cut;
        QCOMPARE(pieceLines(text, form, everyByte), expected);
    }

    void cursorStartsWhereAsked()
    {
        platform::LineCursor cursor("ab\ncd\n", 3);
        std::string_view line;
        QVERIFY(cursor.Next(line));
        QCOMPARE(line, "cd");
        // Both offsets count from the start of the text, not from where the cursor began: "cd"
        // starts at 3, and its line feed ends at 6.
        QCOMPARE(cursor.LineStart(), 3u);
        QCOMPARE(cursor.Position(), 6u);
        QVERIFY(cursor.Next(line));
        QCOMPARE(line, "");
        QVERIFY(!cursor.Ended());
        QVERIFY(!cursor.Next(line));
    }

    void piecesStopAfterALine()
    {
        // A line held from the first piece ends in the second; reading stops after it.
        platform::PieceLines pieces(platform::LineForm::Disk);
        QStringList seen;
        auto untilB = [&](std::string_view line) {
            seen << shown(line);
            return line != "b";
        };
        // The 4 bytes count as taken although "b" has no line end yet; the callback sees "b" in
        // the next call.
        QCOMPARE(pieces.Feed("a\r\nb", untilB), 4u);
        // The 2 bytes are the CR LF that ends "b". The callback's false stops the reading there,
        // and "c" is not taken.
        QCOMPARE(pieces.Feed("\r\nc\r\n", untilB), 2u);
        QCOMPARE(seen, (QStringList{"a", "b"}));
    }
};

QTEST_GUILESS_MAIN(TestLineCursor)
#include "tst_linecursor.moc"
