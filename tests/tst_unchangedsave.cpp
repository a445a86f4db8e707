// A replacement by the bytes a file already holds leaves that file alone; any difference, in
// the bytes anywhere or in the permission bits, still replaces it whole.
#include "platform/filereplace.h"
#include "platform/textfilewriter.h"

#include <QTemporaryDir>
#include <QtTest>
#include <fstream>
#include <memory>
#include <sys/stat.h>

namespace
{

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

ino_t inodeOf(const std::string& path)
{
    struct stat info {
    };
    return ::lstat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

/// Text larger than the pieces the comparison reads, with a mark every so often so that an
/// equal part copied from the wrong place shows.
std::string longText(std::size_t size)
{
    std::string text;
    for (int i = 0; text.size() < size; ++i)
        text += "line " + std::to_string(i) + "\r\n";
    return text;
}

} // namespace

class TestUnchangedSave : public QObject
{
    Q_OBJECT
private slots:
    void replacementBySameBytes_data();
    void replacementBySameBytes();
    void heldOpenFileRefusesEvenTheSameBytes();
};

void TestUnchangedSave::replacementBySameBytes_data()
{
    QTest::addColumn<QByteArray>("old");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<unsigned>("oldPermissions");
    QTest::addColumn<bool>("unchanged");

    const QByteArray small("MiniGesetzt=0\r\n[Kurznotiz]\r\nnote\r\n{----------}\r\n\r\n[a]\r\nx\r\n");
    const std::string big = longText(std::size_t(3) << 20);
    const QByteArray large = QByteArray::fromStdString(big);
    QTest::newRow("same bytes") << small << small << 0600u << true;
    QTest::newRow("same bytes, several pieces long") << large << large << 0600u << true;
    QTest::newRow("empty over empty") << QByteArray() << QByteArray() << 0600u << true;
    QTest::newRow("first byte differs") << small << QByteArray(small).replace(0, 1, "X") << 0600u << false;
    QTest::newRow("last byte differs")
        << small << QByteArray(small).replace(small.size() - 1, 1, "X") << 0600u << false;
    // The equal start is copied over from the old file: past the first piece it is read in
    // several, and the bytes after the difference follow it in place.
    QTest::newRow("differs after several pieces")
        << large << QByteArray(large).replace((5 << 20) / 2, 4, "XXXX") << 0600u << false;
    QTest::newRow("old file longer") << small + "more\r\n" << small << 0600u << false;
    QTest::newRow("old file shorter") << small << small + "more\r\n" << 0600u << false;
    QTest::newRow("old file empty") << QByteArray() << small << 0600u << false;
    QTest::newRow("same bytes, other permission bits") << small << small << 0644u << false;
}

void TestUnchangedSave::replacementBySameBytes()
{
    QFETCH(QByteArray, old);
    QFETCH(QByteArray, written);
    QFETCH(unsigned, oldPermissions);
    QFETCH(bool, unchanged);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const std::string target = folder.filePath(QStringLiteral("ScrivaIt.ini")).toStdString();
    const std::string tmp = folder.filePath(QStringLiteral("Scriva.tmp")).toStdString();
    std::ofstream(target, std::ios::binary).write(old.constData(), old.size());
    QCOMPARE(::chmod(target.c_str(), oldPermissions), 0);
    const ino_t before = inodeOf(target);

    // Written in small pieces and then large ones, as the save writes its header and then copies.
    const platform::WriteOutcome outcome =
        platform::WriteReplacement(target, tmp, 0600, [&](platform::TextFileWriter& out) {
            const std::string_view bytes(written.constData(), static_cast<std::size_t>(written.size()));
            const std::size_t head = std::min<std::size_t>(bytes.size(), 40);
            out.WriteRaw(bytes.substr(0, 5));
            out.WriteRaw(bytes.substr(std::min<std::size_t>(5, head), head - std::min<std::size_t>(5, head)));
            for (std::size_t at = head; at < bytes.size(); at += 100000)
                out.WriteRaw(bytes.substr(at, 100000));
            return platform::WriteOutcome{};
        });
    QVERIFY(outcome.Replaced());
    QCOMPARE(outcome.unchanged, unchanged);
    QCOMPARE(inodeOf(target) == before, unchanged);
    QCOMPARE(QByteArray::fromStdString(readAll(target)), written);
    struct stat info {
    };
    QCOMPARE(::stat(target.c_str(), &info), 0);
    QCOMPARE(info.st_mode & 0777u, 0600u);
    QVERIFY(!QFile::exists(QString::fromStdString(tmp)));
}

void TestUnchangedSave::heldOpenFileRefusesEvenTheSameBytes()
{
    // The loader holds the data file: the replacement is refused whether or not it would
    // change a byte, so a writer that warns of it warns the same; nothing is left waiting
    // when nothing changed.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const std::string target = folder.filePath(QStringLiteral("ScrivaIt.ini")).toStdString();
    const std::string tmp = folder.filePath(QStringLiteral("Scriva.tmp")).toStdString();
    std::ofstream(target, std::ios::binary) << "kept\r\n";
    QCOMPARE(::chmod(target.c_str(), 0600), 0);
    const platform::HeldOpenFile held(target);
    auto writing = [](std::string bytes) {
        return [bytes](platform::TextFileWriter& out) {
            out.WriteRaw(bytes);
            return platform::WriteOutcome{};
        };
    };

    const platform::WriteOutcome same = platform::WriteReplacement(target, tmp, 0600, writing("kept\r\n"),
                                                                   platform::WhenHeldOpen::KeepTemporary);
    QCOMPARE(same.failed, platform::WriteStep::HeldOpen);
    QVERIFY(!QFile::exists(QString::fromStdString(tmp)));

    const platform::WriteOutcome changed = platform::WriteReplacement(target, tmp, 0600, writing("new\r\n"),
                                                                      platform::WhenHeldOpen::KeepTemporary);
    QCOMPARE(changed.failed, platform::WriteStep::HeldOpen);
    QCOMPARE(readAll(target), std::string("kept\r\n"));
    QCOMPARE(readAll(tmp), std::string("new\r\n"));
}

QTEST_GUILESS_MAIN(TestUnchangedSave)
#include "tst_unchangedsave.moc"
