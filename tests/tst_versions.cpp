// The kept versions of the data file: one per distinct state, the oldest pruned beyond the
// kept number unless it is the last copy of an entry, and an entry erased or changed by
// mistake restorable after the restart that follows the edit.
#include "main/u_Scriva.h"
#include "store/notestore.h"
#include "store/versions.h"
#include "support/storefixture.h"
#include "support/testenv.h"
#include "widgets/TFlatListBox.h"
#include "widgets/TFlatMemo.h"

#include <QDir>
#include <QFile>
#include <QtTest>
#include <fcntl.h>
#include <unistd.h>

namespace
{

QByteArray notebook(const QByteArray& quickNote, const QByteArray& entries)
{
    return diskForm(plainDataFile(quickNote + "\n{----------}\n" + entries));
}

std::string dataPath(const TestEnvironment& env)
{
    return QFile::encodeName(env.dataFilePath()).toStdString();
}

QList<QByteArray> keptBytes(const TestEnvironment& env)
{
    QList<QByteArray> kept;
    for (const std::string& path : store::KeptVersions(dataPath(env)))
        kept.append(rawFileAt(QFile::decodeName(path.c_str())));
    return kept;
}

/// Keeps a version of each state in turn, as edits one after the other would.
void keepEach(const TestEnvironment& env, const QList<QByteArray>& states)
{
    for (const QByteArray& state : states) {
        env.writeRaw(QStringLiteral("ScrivaIt.ini"), state.toStdString());
        QVERIFY(store::KeepVersion(dataPath(env)));
    }
}

} // namespace

class TestVersions : public QObject
{
    Q_OBJECT
private slots:
    void onePerDistinctState_data();
    void onePerDistinctState();
    void keptFromAnOpenDescriptor();
    void nothingToKeepWithoutADataFile();
    void oldestPruned_data();
    void oldestPruned();
    void editByMistakeRestorableAfterRestart_data();
    void editByMistakeRestorableAfterRestart();
};

void TestVersions::onePerDistinctState_data()
{
    QTest::addColumn<QList<QByteArray>>("states");
    QTest::addColumn<QList<QByteArray>>("kept");

    const QByteArray a = notebook("a", "\n[x]\n1\n");
    const QByteArray b = notebook("b", "\n[x]\n1\n");
    QTest::newRow("one state") << QList<QByteArray>{a} << QList<QByteArray>{a};
    QTest::newRow("the same state twice") << QList<QByteArray>{a, a} << QList<QByteArray>{a};
    // Made within the same second: the later one takes a numbered name and still sorts last.
    QTest::newRow("two states") << QList<QByteArray>{a, b} << QList<QByteArray>{a, b};
    QTest::newRow("back to an earlier state") << QList<QByteArray>{a, b, a} << QList<QByteArray>{a, b, a};
    QTest::newRow("empty file") << QList<QByteArray>{QByteArray(""), a}
                                << QList<QByteArray>{QByteArray(""), a};
}

void TestVersions::onePerDistinctState()
{
    QFETCH(QList<QByteArray>, states);
    QFETCH(QList<QByteArray>, kept);

    TestEnvironment env;
    keepEach(env, states);
    QCOMPARE(keptBytes(env), kept);
    // The data file itself is only read.
    QCOMPARE(rawDataFile(env), states.last());
}

void TestVersions::keptFromAnOpenDescriptor()
{
    TestEnvironment env;
    const QByteArray before = notebook("theirs", "\n[x]\n1\n");
    env.writeRaw(QStringLiteral("ScrivaIt.ini"), before.toStdString());
    const int fd = ::open(dataPath(env).c_str(), O_RDONLY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    // Another writer replaces the file by rename; the open descriptor still reads the old one,
    // from its start whatever its offset.
    QVERIFY(::lseek(fd, 5, SEEK_SET) == 5);
    const QString replacement = env.filePath(QStringLiteral("other.tmp"));
    env.writeRaw(QStringLiteral("other.tmp"), notebook("mine", "").toStdString());
    QVERIFY(QFile::remove(env.dataFilePath()) && QFile::rename(replacement, env.dataFilePath()));

    QVERIFY(store::KeepVersion(dataPath(env), fd));
    ::close(fd);
    QCOMPARE(keptBytes(env), QList<QByteArray>{before});
}

void TestVersions::nothingToKeepWithoutADataFile()
{
    TestEnvironment env;
    env.createDataFolder();
    QVERIFY(!store::KeepVersion(dataPath(env)));
    QVERIFY(keptBytes(env).isEmpty());
}

void TestVersions::oldestPruned_data()
{
    QTest::addColumn<QByteArray>("firstEntries");
    QTest::addColumn<int>("keptCount");
    QTest::addColumn<bool>("firstKept");

    QTest::newRow("its entries live on in later versions") << QByteArray("\n[x]\n1\n") << 20 << false;
    QTest::newRow("its entry is in no other version")
        << QByteArray("\n[x]\n1\n\n[erased]\n2\n") << 21 << true;
}

void TestVersions::oldestPruned()
{
    QFETCH(QByteArray, firstEntries);
    QFETCH(int, keptCount);
    QFETCH(bool, firstKept);

    TestEnvironment env;
    QList<QByteArray> states{notebook("0", firstEntries)};
    for (int i = 1; i < 25; ++i)
        states.append(notebook(QByteArray::number(i), "\n[x]\n1\n"));
    keepEach(env, states);

    const QList<QByteArray> kept = keptBytes(env);
    QCOMPARE(kept.size(), keptCount);
    QCOMPARE(kept.first() == states.first(), firstKept);
    // The newest states are the ones kept, in order.
    QCOMPARE(kept.mid(kept.size() - 20), states.mid(5));
}

void TestVersions::editByMistakeRestorableAfterRestart_data()
{
    QTest::addColumn<QString>("edit");
    QTest::newRow("erase") << QStringLiteral("erase");
    QTest::newRow("change") << QStringLiteral("change");
}

void TestVersions::editByMistakeRestorableAfterRestart()
{
    QFETCH(QString, edit);

    TestEnvironment env;
    const QByteArray before = notebook("quick", "\n[b]\n2\n\n[a]\nprecious\n");
    env.writeRaw(QStringLiteral("ScrivaIt.ini"), before.toStdString());
    env.createMainWindow();
    env.load();
    if (edit == QLatin1String("erase")) {
        RemoveEntry(QStringLiteral("a"));
    } else {
        TFlatMemo memo;
        memo.setPlainText(QStringLiteral("overwritten"));
        QVERIFY(ChangeEntry(QStringLiteral("a"), &memo));
    }
    // The dialog's save and restart: the new copy's start replaces the start-up backup.
    SaveHeaderAndQuickNote();
    env.createMainWindow();
    env.load();
    QVERIFY(!rawFile(env, QStringLiteral("Scriva.bak")).contains("precious"));

    const QStringList versions = QDir(env.filePath(QStringLiteral("ScrivaIt.versions")))
                                     .entryList({QStringLiteral("ScrivaIt-*.ini")}, QDir::Files, QDir::Name);
    QCOMPARE(versions.size(), 1);
    QCOMPARE(keptBytes(env).first(), before);

    // Restored as the user is told to: copied over the data file while the program is not running.
    delete Form1;
    QFile::remove(env.dataFilePath());
    QVERIFY(QFile::copy(env.filePath(QStringLiteral("ScrivaIt.versions/") + versions.first()),
                        env.dataFilePath()));
    env.createMainWindow();
    env.load();
    QVERIFY(Form1->FlatListBox1->Items().contains(QStringLiteral("a")));
    ReadEntryContents(QStringLiteral("a"), Form1->FlatMemo1, nullptr);
    QCOMPARE(Form1->FlatMemo1->toPlainText().section(QLatin1Char('\n'), 0, 0), QStringLiteral("precious"));
}

QTEST_MAIN(TestVersions)
#include "tst_versions.moc"
