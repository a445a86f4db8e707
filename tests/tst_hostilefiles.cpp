// Files in the data folder that are not what they seem. A leftover temporary file or a
// backup that is a link, a FIFO or a file with other modes is replaced, never written
// through and never copied from; nothing waits on a FIFO. A replaced data file keeps its
// own permission bits, whatever the umask, and a data file that is a link to the user's own
// file stays that link while the file it leads to gets the new version.
#include "main/u_Scriva.h"
#include "store/notestore.h"
#include "support/storefixture.h"
#include "support/testenv.h"
#include "widgets/TFlatMemo.h"

#include <QtTest>
#include <sys/stat.h>

namespace
{

const QByteArray kStored = diskForm(plainDataFile("old\n{----------}\n\n[a]\n1\n\n[b]\n2\n"));
const QByteArray kOutside = "a file of the user's that has nothing to do with the notes\n";

/// Runs one writer; the dialog's memo holds "new".
void runWriter(const QString& writer)
{
    TFlatMemo dialogMemo;
    dialogMemo.setPlainText(QStringLiteral("new"));
    if (writer == QLatin1String("save"))
        SaveHeaderAndQuickNote();
    else if (writer == QLatin1String("append"))
        AppendEntry(QStringLiteral("x"), &dialogMemo);
    else if (writer == QLatin1String("remove"))
        RemoveEntry(QStringLiteral("a"));
    else if (writer == QLatin1String("change"))
        ChangeEntry(QStringLiteral("a"), &dialogMemo);
    else
        MakeStartupBackup();
}

/// Whether the writer's work is in the file it writes: the marks of each writer.
bool didItsWork(const QString& writer, const QByteArray& written, const QByteArray& dataFile)
{
    if (writer == QLatin1String("save"))
        return written.contains("\r\nquick\r\n{----------}");
    if (writer == QLatin1String("append"))
        return written.endsWith("\r\n[x]\r\nnew\r\n");
    if (writer == QLatin1String("remove"))
        return !written.contains("[a]") && written.contains("[b]");
    if (writer == QLatin1String("change"))
        return written.endsWith("\r\n[b]\r\n2\r\n\r\n[a]\r\nnew\r\n");
    return written == dataFile;
}

unsigned modeOf(const QString& path)
{
    struct stat info {
    };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode : 0;
}

bool makeFifo(const QString& path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

/// A data folder with kStored of the given mode, and a main window with the quick note "quick".
void prepare(TestEnvironment& env, unsigned mode = 0640)
{
    env.writeRaw(QStringLiteral("ScrivaIt.ini"), kStored.toStdString());
    QCOMPARE(::chmod(QFile::encodeName(env.dataFilePath()).constData(), mode), 0);
    env.createMainWindow();
    Form1->FlatMemo2->setPlainText(QStringLiteral("quick"));
}

/// Sets the process's umask while it lives.
class Umask
{
public:
    explicit Umask(mode_t mask) : m_previous(::umask(mask)) {}
    ~Umask() { ::umask(m_previous); }
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

private:
    mode_t m_previous;
};

} // namespace

class TestHostileFiles : public QObject
{
    Q_OBJECT
private slots:
    void leftoverIsReplaced_data();
    void leftoverIsReplaced();
    void modesAreKept_data();
    void modesAreKept();
    void linkedDataFileStaysALink_data();
    void linkedDataFileStaysALink();
};

void TestHostileFiles::leftoverIsReplaced_data()
{
    QTest::addColumn<QString>("writer");
    QTest::addColumn<QString>("name"); // the leftover's name
    QTest::addColumn<QString>("kind");
    const struct {
        const char* writer;
        const char* name;
    } leftovers[] = {
        {"save", "Scriva.tmp"},   {"append", "Scriva.tmp"},     {"remove", "Scriva.tmp"},
        {"change", "Scriva.tmp"}, {"backup", "Scriva.bak.tmp"}, {"backup", "Scriva.bak"},
    };
    for (const auto& leftover : leftovers) {
        for (const char* kind : {"link to a file outside", "FIFO", "file of mode 0666"})
            QTest::addRow("%s, %s, %s", leftover.name, kind, leftover.writer)
                << leftover.writer << leftover.name << kind;
    }
}

void TestHostileFiles::leftoverIsReplaced()
{
    QFETCH(QString, writer);
    QFETCH(QString, name);
    QFETCH(QString, kind);

    TestEnvironment env;
    prepare(env);
    const QString leftover = env.filePath(name);
    const QString outside = env.filePath(QStringLiteral("../outside.txt"));
    env.writeRaw(QStringLiteral("../outside.txt"), kOutside.toStdString());
    QFile::remove(leftover);
    if (kind == QLatin1String("FIFO")) {
        QVERIFY(makeFifo(leftover));
    } else if (kind == QLatin1String("file of mode 0666")) {
        env.writeRaw(name, "leftover");
        QCOMPARE(::chmod(QFile::encodeName(leftover).constData(), 0666), 0);
    } else {
        QVERIFY(QFile::link(outside, leftover));
    }

    runWriter(writer);
    QVERIFY(env.messages.isEmpty());
    QCOMPARE(rawFileAt(outside), kOutside);
    const bool backup = writer == QLatin1String("backup");
    const QString written = backup ? QStringLiteral("Scriva.bak") : QStringLiteral("ScrivaIt.ini");
    QVERIFY(didItsWork(writer, rawFile(env, written), rawDataFile(env)));
    // A regular file with the data file's bits, not the leftover's.
    QCOMPARE(modeOf(env.filePath(written)), unsigned(S_IFREG | 0640));
    QVERIFY(!env.exists(QStringLiteral("Scriva.tmp")));
    QVERIFY(!env.exists(QStringLiteral("Scriva.bak.tmp")));
}

void TestHostileFiles::modesAreKept_data()
{
    QTest::addColumn<QString>("writer");
    QTest::addColumn<unsigned>("mode");
    for (const char* writer : {"save", "append", "remove", "change", "backup"}) {
        for (unsigned mode : {0600u, 0640u, 0644u, 0664u})
            QTest::addRow("%s, %o", writer, mode) << writer << mode;
    }
}

void TestHostileFiles::modesAreKept()
{
    QFETCH(QString, writer);
    QFETCH(unsigned, mode);

    const Umask umask(077);
    TestEnvironment env;
    prepare(env, mode);
    runWriter(writer);
    const QString written =
        writer == QLatin1String("backup") ? env.filePath(QStringLiteral("Scriva.bak")) : env.dataFilePath();
    QVERIFY(didItsWork(writer, rawFileAt(written), rawDataFile(env)));
    QCOMPARE(modeOf(written), S_IFREG | mode);
}

void TestHostileFiles::linkedDataFileStaysALink_data()
{
    QTest::addColumn<QString>("writer");
    for (const char* writer : {"save", "append", "remove", "change"})
        QTest::newRow(writer) << writer;
}

void TestHostileFiles::linkedDataFileStaysALink()
{
    QFETCH(QString, writer);

    TestEnvironment env;
    prepare(env, 0644);
    // The notes live in a synced folder; the data folder holds a link to them.
    const QString synced = env.filePath(QStringLiteral("../synced/"));
    QVERIFY(QDir().mkpath(synced));
    QVERIFY(QFile::rename(env.dataFilePath(), synced + QStringLiteral("notes.ini")));
    QVERIFY(QFile::link(QStringLiteral("../synced/notes.ini"), env.dataFilePath()));
    env.load();
    QCOMPARE(Form1->FlatMemo2->Lines(), QStringList{QStringLiteral("old")});
    Form1->FlatMemo2->setPlainText(QStringLiteral("quick"));

    runWriter(writer);
    QVERIFY(env.messages.isEmpty());
    QCOMPARE(QFile::symLinkTarget(env.dataFilePath()), QFileInfo(synced + "notes.ini").canonicalFilePath());
    QCOMPARE(modeOf(synced + QStringLiteral("notes.ini")), unsigned(S_IFREG | 0644));
    QVERIFY(didItsWork(writer, rawDataFile(env), {}));
    QVERIFY(!env.exists(QStringLiteral("Scriva.tmp")));
    QVERIFY(!QFile::exists(synced + QStringLiteral("Scriva.tmp")));
}

QTEST_MAIN(TestHostileFiles)
#include "tst_hostilefiles.moc"
