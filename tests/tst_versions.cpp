// The kept versions of the data file: one per distinct state, the oldest pruned beyond the
// kept number unless it is the last copy of an entry, and an entry erased or changed by
// mistake restorable after the restart that follows the edit.
#include "main/u_Scriva.h"
#include "platform/filefaults.h"
#include "store/knownfile.h"
#include "store/notestore.h"
#include "store/versions.h"
#include "support/storefixture.h"
#include "support/testenv.h"
#include "widgets/TFlatListBox.h"
#include "widgets/TFlatMemo.h"

#include <QDir>
#include <QFile>
#include <QtTest>
#include <atomic>
#include <cerrno>
#include <cstdio>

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
    void keptFromTheFileLastSeen_data();
    void keptFromTheFileLastSeen();
    void nothingToKeepWithoutADataFile();
    void keptOutsideTheFaultHook();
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

void TestVersions::keptFromTheFileLastSeen_data()
{
    QTest::addColumn<bool>("large");
    QTest::addColumn<QString>("writer");
    QTest::addColumn<bool>("backup");
    QTest::addColumn<bool>("kept");
    for (const char* writer : {"rename", "delete", "in place"})
        QTest::addRow("small, %s", writer) << false << writer << false << true;
    for (const char* writer : {"rename", "delete"})
        QTest::addRow("large, %s", writer) << true << writer << false << true;
    // A large file's bytes are not in memory: a rewrite in place leaves only a copy on disk.
    QTest::newRow("large, in place, a backup holds it") << true << "in place" << true << true;
    QTest::newRow("large, in place, no copy anywhere") << true << "in place" << false << false;
}

void TestVersions::keptFromTheFileLastSeen()
{
    QFETCH(bool, large);
    QFETCH(QString, writer);
    QFETCH(bool, backup);
    QFETCH(bool, kept);

    TestEnvironment env;
    store::SetSeenBytesInMemoryLimitForTesting(large ? 16 : 0);
    const QByteArray before = notebook("theirs", "\n[x]\n1\n");
    env.writeRaw(QStringLiteral("ScrivaIt.ini"), before.toStdString());
    if (backup)
        env.writeRaw(QStringLiteral("Scriva.bak"), before.toStdString());
    store::SeenTrace trace;
    platform::FileIdentity readAs;
    QVERIFY(store::ReadDataFileText(dataPath(env), trace, readAs));
    store::RememberReadFile(dataPath(env), std::move(trace), readAs);

    const QByteArray after = notebook("mine", "");
    if (writer == QLatin1String("rename")) {
        env.writeRaw(QStringLiteral("other.tmp"), after.toStdString());
        QVERIFY(::rename(QFile::encodeName(env.filePath(QStringLiteral("other.tmp"))).constData(),
                         dataPath(env).c_str()) == 0);
    } else if (writer == QLatin1String("delete")) {
        QVERIFY(QFile::remove(env.dataFilePath()));
    } else {
        env.writeRaw(QStringLiteral("ScrivaIt.ini"), after.toStdString());
    }

    const std::optional<store::SeenFile> seen = store::LastSeen(dataPath(env));
    QVERIFY(seen);
    QCOMPARE(store::HeldInMemory(*seen), !large);
    QCOMPARE(store::KeepVersion(
                 dataPath(env),
                 [&](platform::TextFileWriter& out) { return store::WriteLastSeenFile(*seen, out); }),
             kept);
    QCOMPARE(keptBytes(env), kept ? QList<QByteArray>{before} : QList<QByteArray>{});
    QCOMPARE(store::LastSeenText(*seen).has_value(), kept);
    store::ForgetDataFile();
    store::SetSeenBytesInMemoryLimitForTesting(0);
}

void TestVersions::keptOutsideTheFaultHook()
{
    TestEnvironment env;
    // Larger than one copy chunk, so that the copy reads ahead on a thread of its own.
    const QByteArray state = notebook("note", "\n[x]\n" + QByteArray(3 << 20, 'y') + "\n");
    env.writeRaw(QStringLiteral("ScrivaIt.ini"), state.toStdString());
    std::atomic<int> steps{0};
    const platform::FileFaultHook previous = platform::SetFileFaultHook([&steps](platform::FileStep) {
        ++steps;
        return EIO;
    });
    const bool kept = store::KeepVersion(dataPath(env));
    platform::SetFileFaultHook(previous);
    QVERIFY(kept);
    QCOMPARE(steps.load(), 0);
    QCOMPARE(keptBytes(env), QList<QByteArray>{state});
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
    // The entries of one of the versions that stay; the others hold "[x]" alone.
    QTest::addColumn<QByteArray>("laterEntries");
    QTest::addColumn<int>("keptCount");
    QTest::addColumn<bool>("firstKept");

    const QByteArray x("\n[x]\n1\n");
    QTest::newRow("its entries live on in later versions") << x << x << 20 << false;
    QTest::newRow("its entry is in no other version")
        << QByteArray("\n[x]\n1\n\n[erased]\n2\n") << x << 21 << true;
    // Names out of order and repeated, found some in one later version and some in another.
    QTest::newRow("its entries live on spread over two later versions")
        << QByteArray("\n[z]\n1\n\n[x]\n2\n\n[y]\n3\n\n[z]\n4\n") << QByteArray("\n[y]\n5\n\n[z]\n6\n") << 20
        << false;
    QTest::newRow("one of its entries is in no later version")
        << QByteArray("\n[z]\n1\n\n[x]\n2\n\n[w]\n3\n\n[y]\n4\n") << QByteArray("\n[y]\n5\n\n[z]\n6\n") << 21
        << true;
}

void TestVersions::oldestPruned()
{
    QFETCH(QByteArray, firstEntries);
    QFETCH(QByteArray, laterEntries);
    QFETCH(int, keptCount);
    QFETCH(bool, firstKept);

    TestEnvironment env;
    QList<QByteArray> states{notebook("0", firstEntries)};
    for (int i = 1; i < 25; ++i)
        states.append(notebook(QByteArray::number(i), i == 12 ? laterEntries : QByteArray("\n[x]\n1\n")));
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
