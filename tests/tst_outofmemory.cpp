// The real program loading a data file too large for the memory it may use (a 200 MB quick
// note under a 1.2 GB address-space limit): the load fails part way, and the file stays as
// it was, also through the end of the program, whose exit save must not write the little that
// reached the window over it.
#include "support/realprogram.h"
#include "support/testenv.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

namespace
{

constexpr qint64 kQuickNoteBytes = qint64(200) << 20;
constexpr const char* kAddressSpaceLimit = "1258291200"; // 1.2 GiB

/// Writes a data file whose quick note is `kQuickNoteBytes` long; its hash.
QByteArray writeLargeDataFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    auto put = [&](const QByteArray& bytes) {
        file.write(bytes);
        hash.addData(bytes);
    };
    put("MiniGesetzt=0\r\nMiniTop=0\r\nMiniLeft=0\r\nMaxiTop=0\r\nMaxiLeft=0\r\n[Kurznotiz]\r\n");
    const QByteArray line = QByteArray(98, 'x') + "\r\n";
    const QByteArray block = line.repeated(10000);
    for (qint64 written = 0; written < kQuickNoteBytes; written += block.size())
        put(block);
    put("{----------}\r\n\r\n[entry]\r\nline\r\n");
    return file.flush() ? hash.result() : QByteArray();
}

QByteArray hashOf(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    return file.open(QIODevice::ReadOnly) && hash.addData(&file) ? hash.result() : QByteArray();
}

} // namespace

class TestOutOfMemory : public QObject
{
    Q_OBJECT
private slots:
    void fileThatDoesNotFitStaysWhole()
    {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("AddressSanitizer reserves more address space than the limit allows");
#endif
        TestEnvironment env;
        env.createDataFolder();
        const QByteArray written = writeLargeDataFile(env.dataFilePath());
        QVERIFY(!written.isEmpty());
        const QDateTime modified = QFileInfo(env.dataFilePath()).lastModified();

        // The limit is set for the program alone, through prlimit, in a script that the
        // program's runner starts in its place.
        QTemporaryDir wrapperFolder;
        const QString wrapper = wrapperFolder.filePath(QStringLiteral("limited"));
        QFile script(wrapper);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nexec prlimit --as=" + QByteArray(kAddressSpaceLimit) + " -- '" +
                     qgetenv("SCRIVA_EXECUTABLE") + "'\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QByteArray program = qgetenv("SCRIVA_EXECUTABLE");
        qputenv("SCRIVA_EXECUTABLE", QFile::encodeName(wrapper));
        RealProgram scriva;
        qputenv("SCRIVA_EXECUTABLE", program);
        QVERIFY(scriva.started());

        // The load has run out of memory and the warning waits for the user (or the
        // program has ended): then the desktop ends it.
        QVERIFY(scriva.waitUntilIdle() || scriva.waitForEnd(0));
        scriva.signal(SIGTERM);
        QVERIFY(scriva.waitForEnd(120000));

        QCOMPARE(QFileInfo(env.dataFilePath()).lastModified(), modified);
        QCOMPARE(hashOf(env.dataFilePath()), written);
        QVERIFY(!env.exists(QStringLiteral("Scriva.tmp")));
    }
};

QTEST_MAIN(TestOutOfMemory)
#include "tst_outofmemory.moc"
