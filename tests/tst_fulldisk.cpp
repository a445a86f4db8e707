// A write that fails half-way (a full disk) never costs the data file: the save and the
// entry writers keep the old file whole, say so, and succeed once there is room again.
#include "main/u_Scriva.h"
#include "store/notestore.h"
#include "support/storefixture.h"
#include "support/testenv.h"
#include "widgets/TFlatListBox.h"
#include "widgets/TFlatMemo.h"

#include <QtTest>
#include <cerrno>
#include <memory>

namespace
{

const QString kWarning = QStringLiteral("Warning! I was not able to open my INI-file!!!");

/// Runs one of the store's writers; true when it reports success (the save reports nothing).
bool run(const QString& operation, TFlatMemo* memo)
{
    if (operation == QLatin1String("save")) {
        SaveHeaderAndQuickNote();
        return true;
    }
    if (operation == QLatin1String("append"))
        return AppendEntry(QStringLiteral("x"), memo);
    if (operation == QLatin1String("change"))
        return ChangeEntry(QStringLiteral("a"), memo);
    RemoveEntry(QStringLiteral("a"));
    return true;
}

} // namespace

class TestFullDisk : public QObject
{
    Q_OBJECT
private slots:
    void writeFails_data();
    void writeFails();
};

void TestFullDisk::writeFails_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("tmpfs"); // else every write fails with ENOSPC
    // The data file once the write can be made.
    QTest::addColumn<QByteArray>("afterwards");

    const QByteArray a = "\n[a]\n" + QByteArray(5000, 'a') + "\n";
    const QByteArray b = "\n[b]\n" + QByteArray(5000, 'b') + "\n";
    const QByteArray header = "MiniGesetzt=0\nMiniTop=0\nMiniLeft=0\nMaxiTop=20\nMaxiLeft=10\n[Kurznotiz]\n";
    const QByteArray old = plainDataFile("old\n{----------}\n" + a + b);
    const struct {
        const char* operation;
        QByteArray afterwards;
    } operations[] = {
        {"save", header + "quick\n{----------}\n" + a + b},
        {"append", old + "\n[x]\nnew\n"},
        {"remove", plainDataFile("old\n{----------}\n" + b)},
        {"change", plainDataFile("old\n{----------}\n" + b + "\n[a]\nnew\n")},
    };
    for (const auto& row : operations) {
        QTest::addRow("%s, small tmpfs", row.operation) << row.operation << true << row.afterwards;
        QTest::addRow("%s, no space on any write", row.operation) << row.operation << false << row.afterwards;
    }
}

void TestFullDisk::writeFails()
{
    QFETCH(QString, operation);
    QFETCH(bool, tmpfs);
    QFETCH(QByteArray, afterwards);

    TestEnvironment env;
    env.createDataFolder();
    env.createMainWindow();
    Form1->move(10, 20);
    Form1->FlatMemo2->setPlainText(QStringLiteral("quick"));
    Form1->FlatListBox1->AddMany({QStringLiteral("a"), QStringLiteral("b")});

    // Room for the data file (three pages) and one page more.
    std::unique_ptr<TmpfsMount> disk;
    std::unique_ptr<FileFaults> noSpace;
    if (tmpfs) {
        disk = std::make_unique<TmpfsMount>(env.dataFolder(), 16);
        if (!disk->isMounted())
            QSKIP(qPrintable("cannot mount a tmpfs here: " + disk->error()));
    } else {
        noSpace = std::make_unique<FileFaults>(
            [](platform::FileStep step) { return step == platform::FileStep::Write ? ENOSPC : 0; });
    }
    const QByteArray old = plainDataFile("old\n{----------}\n\n[a]\n" + QByteArray(5000, 'a') + "\n\n[b]\n" +
                                         QByteArray(5000, 'b') + "\n");
    env.writeDataFile(old.toStdString());
    QCOMPARE(rawDataFile(env), diskForm(old));
    TFlatMemo dialogMemo;
    dialogMemo.setPlainText(QStringLiteral("new\n\n"));

    const bool result = run(operation, &dialogMemo);
    if (operation == QLatin1String("append") || operation == QLatin1String("change"))
        QVERIFY(!result);
    QCOMPARE(env.messages, QStringList{kWarning});
    noSpace.reset();
    QCOMPARE(rawDataFile(env), diskForm(old));
    // The short temporary file goes, and with it the space it took.
    QVERIFY(!env.exists(QStringLiteral("Scriva.tmp")));
    QCOMPARE(Form1->FlatListBox1->Items(), (QStringList{"a", "b"}));
    QCOMPARE(dialogMemo.toPlainText(), QStringLiteral("new\n\n"));

    // The next attempt, with room, goes through.
    if (disk)
        QVERIFY(disk->resize(1024));
    env.messages.clear();
    QVERIFY(run(operation, &dialogMemo));
    QVERIFY(env.messages.isEmpty());
    QCOMPARE(rawDataFile(env), diskForm(afterwards));
}

QTEST_MAIN(TestFullDisk)
#include "tst_fulldisk.moc"
