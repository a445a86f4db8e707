// Text-mode reading and the canonical-form check that lets the save copy bytes as they stand.
#include "platform/filefaults.h"
#include "platform/textfile.h"
#include "support/storefixture.h"

#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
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
        // A file of several chunks is read ahead while the last chunk is written: the third
        // chunk is read into the buffer the first one was in.
        const int secondChunkEnd = chunkEnd + static_cast<int>(platform::kCopyChunkSize);
        QTest::newRow("CR LF across the second and third read chunks")
            << QByteArray(secondChunkEnd - 1, 'x').append("\r\ntail\r\n") << true;
        QTest::newRow("lone CR at the end of the second read chunk")
            << QByteArray(secondChunkEnd - 1, 'x').append("\ry\r\n") << false;
        QTest::newRow("CR CR LF across the second and third read chunks")
            << QByteArray(secondChunkEnd - 2, 'x').append("\r\r\ntail\r\n") << false;
        QTest::newRow("bare LF inside the third read chunk")
            << QByteArray(secondChunkEnd + 500, 'x').append("a\nb\r\n") << false;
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
        const std::optional<std::string> text = platform::ReadTextFileForUpdate(path);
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
        // also where a CR LF or a lone CR meets the end of a read chunk. The copy says it went
        // byte for byte exactly when it did: a reader that keeps places in the source relies on it.
        const std::string marked = dir.filePath(QStringLiteral("m")).toStdString();
        std::ofstream(marked, std::ios::binary) << "head\r\n{----------}\r\n" << std::string(view);
        const std::string copy = dir.filePath(QStringLiteral("c")).toStdString();
        platform::TextFileWriter copier(copy);
        copier.Write("new head\n");
        const std::optional<platform::CopiedText> report =
            platform::CopyTextAfterLine(marked, "{----------}", copier);
        QVERIFY(report && report->found);
        QCOMPARE(report->verbatim, canonical);
        QCOMPARE(report->from, std::uint64_t(20));
        QCOMPARE(report->to, std::uint64_t(10));
        QCOMPARE(report->size, std::uint64_t(view.size()));
        QVERIFY(report->source);
        QVERIFY(copier.Finish());
        std::ifstream copied(copy, std::ios::binary);
        QCOMPARE(std::string((std::istreambuf_iterator<char>(copied)), std::istreambuf_iterator<char>()),
                 "new head\r\n" + roundTrip);
    }

    /// However many chunks a large copy has read, or read ahead, when a read fails: the copy
    /// fails as a whole, and neither copy waits for a reader that has stopped.
    void largeCopyFailsAtAnyRead()
    {
        QTemporaryDir dir;
        const std::string source = dir.filePath(QStringLiteral("source")).toStdString();
        std::string lines;
        for (int i = 0; lines.size() < 4 * platform::kCopyChunkSize + 1000; ++i)
            lines += "line " + std::to_string(i) + "\r\n";
        std::ofstream(source, std::ios::binary) << "head\r\n{----------}\r\n" << lines;
        const std::string copy = dir.filePath(QStringLiteral("copy")).toStdString();
        const std::string tmp = dir.filePath(QStringLiteral("copy.tmp")).toStdString();
        for (int failing = 1;; ++failing) {
            std::atomic<int> reads = 0;
            std::optional<platform::CopiedText> copiedAfterLine;
            bool copiedWhole = false;
            {
                FileFaults faults([&](platform::FileStep step) {
                    return step == platform::FileStep::Read && ++reads == failing ? EIO : 0;
                });
                platform::TextFileWriter writer(tmp);
                copiedAfterLine = platform::CopyTextAfterLine(source, "{----------}", writer);
                writer.Discard();
                const int readsOfFirstCopy = reads.exchange(0);
                copiedWhole = platform::CopyFileOverwrite(source, copy, tmp).Replaced();
                if (readsOfFirstCopy < failing) {
                    // Past the last read: nothing failed.
                    QVERIFY(copiedAfterLine && copiedAfterLine->found);
                    QVERIFY(copiedWhole);
                    break;
                }
            }
            const QByteArray label = "read " + QByteArray::number(failing);
            QVERIFY2(!copiedAfterLine.has_value(), label);
            QVERIFY2(!copiedWhole, label);
            QVERIFY2(!QFile::exists(QString::fromStdString(copy)), label);
            QVERIFY2(!QFile::exists(QString::fromStdString(tmp)), label);
        }
    }

    /// The check looks at many bytes at a time: a single bad line end must be found wherever
    /// it falls against those groups, and a good one must never be taken for bad.
    void canonicalFormAtEveryPlace_data()
    {
        QTest::addColumn<QByteArray>("put");
        QTest::newRow("bare LF") << QByteArray("\n");
        QTest::newRow("lone CR") << QByteArray("\r");
        QTest::newRow("CR LF") << QByteArray("\r\n");
        QTest::newRow("LF CR") << QByteArray("\n\r");
        QTest::newRow("CR CR LF") << QByteArray("\r\r\n");
    }

    void canonicalFormAtEveryPlace()
    {
        QFETCH(QByteArray, put);
        QByteArray text;
        for (int i = 0; text.size() < 2100; ++i)
            text += QByteArray(i % 37, 'x') + "\r\n";
        for (qsizetype at = 0; at + put.size() <= text.size(); ++at) {
            QByteArray bytes = text;
            bytes.replace(at, put.size(), put);
            // By definition: each byte is an LF exactly when the one before it is a CR, and
            // the text does not end in a CR.
            bool expected = !bytes.endsWith('\r');
            for (qsizetype i = 0; i < bytes.size() && expected; ++i)
                expected = (bytes[i] == '\n') == (i > 0 && bytes[i - 1] == '\r');
            const std::string_view view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
            if (platform::IsCanonicalDiskText(view) != expected)
                QFAIL(qPrintable(QStringLiteral("wrong at byte %1").arg(at)));
        }
    }
};

QTEST_MAIN(TestTextFile)
#include "tst_textfile.moc"
