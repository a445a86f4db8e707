// Every file step of every writer made to fail in turn: the Nth open, read, write, sync,
// close, rename or folder sync, with ENOSPC and with EIO, for N = 1, 2, ... until the writer
// runs clean. After each failure the old file is there byte for byte, the user has been
// told, no temporary file is left, and the next attempt without a fault writes what a clean
// run writes. A write that takes only part of its bytes is no failure at all, and a failed
// folder sync after the rename leaves the change made, without a warning.
#include "main/u_Scriva.h"
#include "platform/filereplace.h"
#include "store/datafilewrites.h"
#include "store/notestore.h"
#include "support/storefixture.h"
#include "support/testenv.h"
#include "widgets/TDFSToolBar.h"
#include "widgets/TFlatMemo.h"

#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>

namespace
{

const QString kWarning = QStringLiteral("Warning! I was not able to open my INI-file!!!");
const QString kBackup = QStringLiteral("Scriva.bak");
const QString kTemporary = QStringLiteral("Scriva.tmp");
const QString kBackupTemporary = QStringLiteral("Scriva.bak.tmp");
const QByteArray kOld = diskForm(plainDataFile("old\n{----------}\n\n[a]\n1\n\n[b]\n2\n"));
const QByteArray kPreviousBackup = diskForm(plainDataFile("older\n{----------}\n"));

using platform::FileStep;
using platform::WriteStep;

/// A loaded main window over kOld whose window has moved and whose quick note was edited,
/// so that every save writes something new.
void prepare(TestEnvironment& env)
{
    env.writeRaw(QStringLiteral("ScrivaIt.ini"), kOld.toStdString());
    env.createMainWindow();
    env.load();
    Form1->move(10, 20);
    Form1->FlatMemo2->setPlainText(QStringLiteral("new\n\n"));
    env.writeRaw(kBackup, kPreviousBackup.toStdString());
}

/// Runs one writer as the user (or the start) runs it.
void act(const QString& writer, TFlatMemo* dialogMemo)
{
    if (writer == QLatin1String("exit save")) {
        delete Form1;
    } else if (writer == QLatin1String("autosave")) {
        Form1->FlatMemo2->Tag = 1;
        Form1->Timer3Timer();
        WaitForBackgroundSaves();
    } else if (writer == QLatin1String("mode switch")) {
        Form1->DFSToolBar1->SetMaximized(false);
    } else if (writer == QLatin1String("append")) {
        AppendEntry(QStringLiteral("x"), dialogMemo);
    } else if (writer == QLatin1String("remove")) {
        RemoveEntry(QStringLiteral("a"));
    } else if (writer == QLatin1String("change")) {
        ChangeEntry(QStringLiteral("a"), dialogMemo);
    } else {
        MakeStartupBackup();
    }
}

/// The same writer once more, after a failure, from the state the failure left.
void actAgain(TestEnvironment& env, const QString& writer, TFlatMemo* dialogMemo)
{
    if (writer == QLatin1String("exit save")) {
        env.createMainWindow();
        env.load();
        Form1->move(10, 20);
        Form1->FlatMemo2->setPlainText(QStringLiteral("new\n\n"));
    } else if (writer == QLatin1String("mode switch")) {
        Form1->DFSToolBar1->SetMaximized(true);
    }
    act(writer, dialogMemo);
}

/// The file that the writer replaces.
QString writtenFile(const QString& writer)
{
    return writer == QLatin1String("backup") ? kBackup : QStringLiteral("ScrivaIt.ini");
}

/// What the writer leaves in its file when nothing fails.
QByteArray cleanResult(const QString& writer)
{
    TestEnvironment env;
    prepare(env);
    TFlatMemo dialogMemo;
    dialogMemo.setPlainText(QStringLiteral("new\n\n"));
    act(writer, &dialogMemo);
    return rawFile(env, writtenFile(writer));
}

} // namespace

class TestFaultInjection : public QObject
{
    Q_OBJECT
private slots:
    void everyStepFails_data();
    void everyStepFails();
    void outcomeNamesTheFailedStep_data();
    void outcomeNamesTheFailedStep();
    void outcomeOfARefusedReplacement_data();
    void outcomeOfARefusedReplacement();
};

void TestFaultInjection::everyStepFails_data()
{
    QTest::addColumn<QString>("writer");
    QTest::addColumn<FileStep>("step");
    QTest::addColumn<int>("fault");

    const struct {
        FileStep step;
        const char* name;
    } steps[] = {
        {FileStep::Open, "open"},
        {FileStep::Read, "read"},
        {FileStep::Write, "write"},
        {FileStep::Sync, "fsync"},
        {FileStep::Close, "close"},
        {FileStep::Rename, "rename"},
        {FileStep::SyncFolder, "folder fsync"},
    };
    for (const char* writer :
         {"exit save", "autosave", "mode switch", "append", "remove", "change", "backup"}) {
        for (const auto& step : steps) {
            QTest::addRow("%s, %s, ENOSPC", writer, step.name) << writer << step.step << ENOSPC;
            QTest::addRow("%s, %s, EIO", writer, step.name) << writer << step.step << EIO;
        }
        QTest::addRow("%s, short write", writer) << writer << FileStep::Write << platform::kShortWrite;
    }
}

void TestFaultInjection::everyStepFails()
{
    QFETCH(QString, writer);
    QFETCH(FileStep, step);
    QFETCH(int, fault);

    const QString file = writtenFile(writer);
    const bool backup = writer == QLatin1String("backup");
    const QByteArray clean = cleanResult(writer);
    const QByteArray old = backup ? kPreviousBackup : kOld;
    QVERIFY(clean != old);

    for (int n = 1;; ++n) {
        QVERIFY2(n < 1000, "the writer never ran clean");
        TestEnvironment env;
        prepare(env);
        TFlatMemo dialogMemo;
        dialogMemo.setPlainText(QStringLiteral("new\n\n"));
        env.messages.clear();
        int seen = 0;
        {
            FileFaults faults([&](FileStep at) { return at == step && ++seen == n ? fault : 0; });
            act(writer, &dialogMemo);
        }
        const QByteArray label = "at step " + QByteArray::number(n);
        QVERIFY2(!env.exists(kTemporary) && !env.exists(kBackupTemporary), label);
        if (seen < n || fault == platform::kShortWrite) {
            // No fault came (the writer has fewer such steps), or a short write was simply
            // continued: the clean result.
            QVERIFY2(env.messages.isEmpty(), label);
            QVERIFY2(rawFile(env, file) == clean, label);
            if (seen < n)
                break;
            continue;
        }
        // The start-up backup is no act of the user: the start goes on without a message. A
        // failed folder sync comes after the rename, when the change is made: a warning would
        // only have the user make it twice.
        const bool warned = !backup && step != FileStep::SyncFolder;
        QVERIFY2(env.messages == (warned ? QStringList{kWarning} : QStringList()), label);
        if (backup)
            QVERIFY2(rawDataFile(env) == kOld, label);
        // After a failed folder sync the rename has already been made.
        const QByteArray expected = step == FileStep::SyncFolder ? clean : old;
        QVERIFY2(rawFile(env, file) == expected, label);

        env.messages.clear();
        actAgain(env, writer, &dialogMemo);
        QVERIFY2(env.messages.isEmpty(), label);
        // An append whose folder sync failed is in the file already; the next one adds another.
        const QByteArray again = step == FileStep::SyncFolder && writer == QLatin1String("append")
                                     ? clean + diskForm("\n[x]\nnew\n")
                                     : clean;
        QVERIFY2(rawFile(env, file) == again, label);
        QVERIFY2(!env.exists(kTemporary), label);
    }
}

namespace
{

/// Runs one of the replacements of the data file folder `folder` by its plain-data routine,
/// as the writers of the window run them.
platform::WriteOutcome replaceBy(const QString& routine, const QString& folder)
{
    const std::string data = (folder + QStringLiteral("/ScrivaIt.ini")).toStdString();
    if (routine == QLatin1String("save"))
        return store::SaveDataFile(data, [] { return std::string(kPlainHeader) + "new\n{----------}\n"; });
    if (routine == QLatin1String("rewrite"))
        return store::RewriteDataFile(data, std::nullopt,
                                      [](const std::string& old) { return old + "\n[x]\n"; });
    return platform::CopyFileOverwrite(data, (folder + QStringLiteral("/Scriva.bak")).toStdString(),
                                       (folder + QStringLiteral("/Scriva.bak.tmp")).toStdString());
}

} // namespace

void TestFaultInjection::outcomeNamesTheFailedStep_data()
{
    QTest::addColumn<QString>("routine");
    QTest::addColumn<FileStep>("step");
    QTest::addColumn<int>("nth");
    QTest::addColumn<WriteStep>("named");
    // The save opens its temporary file before the old one, the copy the other way round;
    // each closes the old file before the new one.
    QTest::newRow("save, temporary file's open") << "save" << FileStep::Open << 1 << WriteStep::Open;
    QTest::newRow("save, old file's open") << "save" << FileStep::Open << 2 << WriteStep::Source;
    QTest::newRow("save, read") << "save" << FileStep::Read << 1 << WriteStep::Source;
    QTest::newRow("save, old file's close") << "save" << FileStep::Close << 1 << WriteStep::Source;
    QTest::newRow("save, write") << "save" << FileStep::Write << 1 << WriteStep::Write;
    QTest::newRow("save, fsync") << "save" << FileStep::Sync << 1 << WriteStep::Sync;
    QTest::newRow("save, close") << "save" << FileStep::Close << 2 << WriteStep::Close;
    QTest::newRow("save, rename") << "save" << FileStep::Rename << 1 << WriteStep::Rename;
    QTest::newRow("save, folder sync") << "save" << FileStep::SyncFolder << 1 << WriteStep::SyncFolder;
    QTest::newRow("rewrite, read") << "rewrite" << FileStep::Read << 1 << WriteStep::Source;
    QTest::newRow("rewrite, write") << "rewrite" << FileStep::Write << 1 << WriteStep::Write;
    QTest::newRow("copy, old file's open") << "copy" << FileStep::Open << 1 << WriteStep::Source;
    QTest::newRow("copy, temporary file's open") << "copy" << FileStep::Open << 2 << WriteStep::Open;
    QTest::newRow("copy, read") << "copy" << FileStep::Read << 1 << WriteStep::Source;
    QTest::newRow("copy, rename") << "copy" << FileStep::Rename << 1 << WriteStep::Rename;
}

void TestFaultInjection::outcomeNamesTheFailedStep()
{
    QFETCH(QString, routine);
    QFETCH(FileStep, step);
    QFETCH(int, nth);
    QFETCH(WriteStep, named);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QFile data(folder.filePath(QStringLiteral("ScrivaIt.ini")));
    QVERIFY(data.open(QIODevice::WriteOnly));
    data.write(kOld);
    data.close();

    int seen = 0;
    platform::WriteOutcome outcome;
    {
        FileFaults faults([&](FileStep at) { return at == step && ++seen == nth ? EIO : 0; });
        outcome = replaceBy(routine, folder.path());
    }
    QCOMPARE(outcome.failed, named);
    QCOMPARE(outcome.error, EIO);
    // What the failure left behind does not stand in the way of the next replacement.
    QVERIFY(replaceBy(routine, folder.path()).Replaced());
}

void TestFaultInjection::outcomeOfARefusedReplacement_data()
{
    QTest::addColumn<QString>("cause");
    QTest::addColumn<WriteStep>("named");
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("temporaryKept");
    QTest::newRow("held open through a link") << "held" << WriteStep::HeldOpen << 0 << true;
    QTest::newRow("unreadable at the load") << "unreadable" << WriteStep::Load << 0 << false;
    QTest::newRow("a folder in its place") << "folder" << WriteStep::Target << EINVAL << false;
    QTest::newRow("a dangling link") << "dangling" << WriteStep::Target << ENOENT << false;
}

void TestFaultInjection::outcomeOfARefusedReplacement()
{
    QFETCH(QString, cause);
    QFETCH(WriteStep, named);
    QFETCH(int, error);
    QFETCH(bool, temporaryKept);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString data = folder.filePath(QStringLiteral("ScrivaIt.ini"));
    const QString real = folder.filePath(QStringLiteral("real.ini"));
    std::unique_ptr<platform::HeldOpenFile> held;
    if (cause == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(data));
    } else if (cause == QLatin1String("dangling")) {
        QVERIFY(QFile::link(real, data));
    } else {
        QFile file(real);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(kOld);
        file.close();
        QVERIFY(QFile::link(real, data));
        // The loader holds the data file by its own name; the save replaces the file the link
        // leads to.
        if (cause == QLatin1String("held"))
            held = std::make_unique<platform::HeldOpenFile>(data.toStdString());
        else
            store::MarkDataFileUnreadable(data.toStdString());
    }
    const platform::WriteOutcome outcome = replaceBy(QStringLiteral("save"), folder.path());
    QCOMPARE(outcome.failed, named);
    QCOMPARE(outcome.error, error);
    QCOMPARE(QFile::exists(folder.filePath(QStringLiteral("Scriva.tmp"))), temporaryKept);
    if (cause != QLatin1String("folder") && cause != QLatin1String("dangling"))
        QCOMPARE(rawFileAt(real), kOld);
}

QTEST_MAIN(TestFaultInjection)
#include "tst_faultinjection.moc"
