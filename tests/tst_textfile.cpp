// Text-mode reading and the canonical-form check that lets the save copy bytes as they stand.
#include "platform/textfile.h"

#include <QTemporaryDir>
#include <QtTest>
#include <fstream>

class TestTextFile : public QObject
{
    Q_OBJECT
private slots:
    void canonicalForm_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("canonical");
        QTest::newRow("empty") << QByteArray() << true;
        QTest::newRow("one line") << QByteArray("abc\r\n") << true;
        QTest::newRow("no line end") << QByteArray("abc") << true;
        QTest::newRow("bare LF at the start") << QByteArray("\nabcdefghijk\r\n") << false;
        QTest::newRow("bare LF in a word") << QByteArray("abcd\nefghijkl\r\n") << false;
        QTest::newRow("lone CR in a word") << QByteArray("ab\rcdefghijkl\r\n") << false;
        QTest::newRow("CR at the very end") << QByteArray("abcdefghijkl\r\n\r") << false;
        // CR as the last byte of one 8-byte word, LF as the first of the next.
        QTest::newRow("CR LF across a word boundary") << QByteArray("abcdefg\r\nhijklmn\r\n") << true;
        QTest::newRow("CR before a bare LF across a boundary")
            << QByteArray("abcdefg\rx\nijklmn\r\n") << false;
        QTest::newRow("CR CR LF") << QByteArray("abcdef\r\r\n") << false;
        QTest::newRow("bytes with the high bit set")
            << QByteArray("\xe4\x8a\x8d\xff\x8a\x0d\r\n\xfc\r\n") << false;
        QTest::newRow("high bytes, canonical")
            << QByteArray("\xe4\x8a\x8d\xff\x8a\xfc\xfc\r\n\xfc\r\n") << true;
        QByteArray long_;
        for (int i = 0; i < 1000; ++i)
            long_ += QByteArray(i % 23, 'x') + "\r\n";
        QTest::newRow("many lines") << long_ << true;
        // The marker line before these bytes is 20 bytes long.
        const int chunkEnd = static_cast<int>(platform::kCopyChunkSize) - 20;
        QTest::newRow("CR LF across a read chunk")
            << QByteArray(chunkEnd - 1, 'x').append("\r\ntail\r\n") << true;
        QTest::newRow("lone CR at the end of a read chunk")
            << QByteArray(chunkEnd - 1, 'x').append("\ry\r\n") << false;
        QTest::newRow("bare LF at the start of a read chunk")
            << QByteArray(chunkEnd, 'x').append("\ny\r\n") << false;
        QTest::newRow("many lines, one bare LF") << QByteArray(long_).insert(5001, '\n') << false;
    }

    void canonicalForm()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, canonical);
        const std::string_view view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        QCOMPARE(platform::IsCanonicalDiskText(view), canonical);

        // Canonical text is exactly what a text-mode read and write gives back.
        QTemporaryDir dir;
        const std::string path = dir.filePath(QStringLiteral("f")).toStdString();
        std::ofstream(path, std::ios::binary).write(bytes.constData(), bytes.size());
        const std::optional<std::string> text = platform::ReadTextFile(path);
        QVERIFY(text);
        QCOMPARE(text->find('\r'), std::string::npos);
        const std::string again = dir.filePath(QStringLiteral("g")).toStdString();
        platform::TextFileWriter writer(again);
        writer.Write(*text);
        QVERIFY(writer.Finish());
        std::ifstream in(again, std::ios::binary);
        const std::string roundTrip((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        QCOMPARE(roundTrip == std::string(view), canonical);

        // What follows a marker line is copied as the same text-mode round trip gives it,
        // also where a CR LF or a lone CR meets the end of a read chunk.
        const std::string marked = dir.filePath(QStringLiteral("m")).toStdString();
        std::ofstream(marked, std::ios::binary) << "head\r\n{----------}\r\n" << std::string(view);
        const std::string copy = dir.filePath(QStringLiteral("c")).toStdString();
        platform::TextFileWriter copier(copy);
        QCOMPARE(platform::CopyTextAfterLine(marked, "{----------}", copier), std::optional<bool>(true));
        QVERIFY(copier.Finish());
        std::ifstream copied(copy, std::ios::binary);
        QCOMPARE(std::string((std::istreambuf_iterator<char>(copied)), std::istreambuf_iterator<char>()),
                 roundTrip);
    }
};

QTEST_MAIN(TestTextFile)
#include "tst_textfile.moc"
