// Adding, erasing and changing entries: the exact data file each leaves, and what they do
// when the data file is missing, held open or unreadable.
#include "main/u_Scriva.h"
#include "platform/textfile.h"
#include "store/notestore.h"
#include "support/storefixture.h"
#include "support/testenv.h"
#include "widgets/TFlatListBox.h"
#include "widgets/TFlatMemo.h"

#include <QLabel>
#include <QtTest>

namespace
{

const QString kWarning = QStringLiteral("Warning! I was not able to open my INI-file!!!");

// For lists whose order is not under test, such as the place where a new entry lands; the copy
// taken by value leaves the caller's list as it was.
QStringList sorted(QStringList names)
{
    names.sort();
    return names;
}

/// Runs one writer; the result of RemoveEntry, which has none, counts as true.
bool run(const QString& operation, const QString& name, TFlatMemo* memo)
{
    if (operation == QLatin1String("append"))
        return AppendEntry(name, memo);
    if (operation == QLatin1String("change"))
        return ChangeEntry(name, memo);
    // Any word other than append and change ends here, so a misspelt operation in a row would
    // erase. RemoveEntry gets no memo, and the dialog's text has to stay as it was.
    RemoveEntry(name);
    return true;
}

} // namespace

// writers() covers the runs that succeed, dataFileThatCannotBeReplaced() those that must change
// nothing; both go through run(), so one table serves all three operations.
class TestEntryWriters : public QObject
{
    Q_OBJECT
private slots:
    void writers_data();
    void writers();
    void appendIntoMissingFileSurvivesTheSave();
    void dataFileThatCannotBeReplaced_data();
    void dataFileThatCannotBeReplaced();
};

void TestEntryWriters::writers_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QByteArray>("old"); // null: no data file
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("memo");        // the dialog's memo text
    QTest::addColumn<QByteArray>("expected"); // null: no data file
    QTest::addColumn<QString>("memoAfter");
    QTest::addColumn<QStringList>("listAfter"); // the main list held a and b before

    const QByteArray two = plainDataFile("quick\n{----------}\n\n[a]\n1\n\n[b]\n2\n");
    const QStringList ab{"a", "b"};
    const QByteArray three = plainDataFile("q\n{----------}\n\n[a]\n1\n\n[b]\n2\n3\n\n[c]\n4\n");
    // What the header and quick note of the window (maxi at 10, 20; quick note "quick") give.
    const QByteArray fresh =
        "MiniGesetzt=0\nMiniTop=0\nMiniLeft=0\nMaxiTop=20\nMaxiLeft=10\n[Kurznotiz]\nquick\n"
        "{----------}\n";

    // Appending.
    QTest::newRow("append: the four lines") << "append" << two << "x"
                                            << "a\nb" << two + "\n[x]\na\nb\n"
                                            << "a\nb" << QStringList{"a", "b", "x"};
    QTest::newRow("append: trailing empty lines dropped") << "append" << two << "x"
                                                          << "a\n\n\n"
                                                          << two + "\n[x]\na\n"
                                                          << "a" << QStringList{"a", "b", "x"};
    QTest::newRow("append: empty memo") << "append" << two << "x"
                                        << "" << two + "\n[x]\n"
                                        << "" << QStringList{"a", "b", "x"};
    // Trimming stops at one line break: the text \n\n becomes \n and gives one empty line under
    // [x], while the empty memo above gives none.
    QTest::newRow("append: only empty lines") << "append" << two << "x"
                                              << "\n\n"
                                              << two + "\n[x]\n\n"
                                              << "\n"
                                              << QStringList{"a", "b", "x"};
    // Name and lines have to reach the file as plain text; used as a printf format, %s or %n would
    // read or write stray memory.
    QTest::newRow("append: percent signs") << "append" << two << "100% %s"
                                           << "%s%s%n\n%d" << two + "\n[100% %s]\n%s%s%n\n%d\n"
                                           << "%s%s%n\n%d" << QStringList{"a", "b", "100% %s"};
    QTest::newRow("append: empty name") << "append" << two << ""
                                        << "x" << two + "\n[]\nx\n"
                                        << "x" << QStringList{"a", "b", ""};
    // The file gets its own section [A] beside [a], but the list stays as it was, because a is
    // already there in another case.
    QTest::newRow("append: a listed name in other case") << "append" << two << "A"
                                                         << "x" << two + "\n[A]\nx\n"
                                                         << "x" << ab;
    QTest::newRow("append: file without final line end")
        << "append" << plainDataFile("{----------}\n\n[a]\n1") << "x"
        << "y" << plainDataFile("{----------}\n\n[a]\n1\n[x]\ny\n") << "y" << QStringList{"a", "b", "x"};
    QTest::newRow("append: long name and lines")
        << "append" << two << QString(600, 'n') << QString(700, 'l') + "\n" + QString(499, 'm') + "[b]"
        << two + "\n[" + QByteArray(600, 'n') + "]\n" + QByteArray(700, 'l') + "\n" + QByteArray(499, 'm') +
               "[b]\n"
        << QString(700, 'l') + "\n" + QString(499, 'm') + "[b]" << QStringList{"a", "b", QString(600, 'n')};
    QTest::newRow("append: no data file gives a valid one") << "append" << QByteArray() << "x"
                                                            << "a" << fresh + "\n[x]\na\n"
                                                            << "a" << QStringList{"a", "b", "x"};

    // Erasing.
    QTest::newRow("remove: middle") << "remove" << three << "b"
                                    << "" << plainDataFile("q\n{----------}\n\n[a]\n1\n\n[c]\n4\n") << ""
                                    << ab;
    QTest::newRow("remove: first") << "remove" << three << "a"
                                   << "" << plainDataFile("q\n{----------}\n\n[b]\n2\n3\n\n[c]\n4\n") << ""
                                   << ab;
    // Erasing takes a section from its header to the next bracket line, with the empty line
    // between. For the last section the empty line before it goes instead, so the file ends after
    // 3.
    QTest::newRow("remove: last") << "remove" << three << "c"
                                  << "" << plainDataFile("q\n{----------}\n\n[a]\n1\n\n[b]\n2\n3\n") << ""
                                  << ab;
    // Case counts when erasing: [b] is no match for B, the file stays as it is and no warning
    // comes.
    QTest::newRow("remove: no such section") << "remove" << three << "B"
                                             << "" << three << "" << ab;
    QTest::newRow("remove: two sections of one name")
        << "remove" << plainDataFile("{----------}\n\n[x]\n1\n\n[y]\n2\n\n[x]\n3\n") << "x"
        << "" << plainDataFile("{----------}\n\n[y]\n2\n") << "" << ab;
    // The lines [x] and [Kurznotiz] stand twice: before the separator as text of the quick note,
    // after it as headers. The next two rows erase one each and must leave the upper pair alone.
    const QByteArray kurz =
        plainDataFile("[x]\n[Kurznotiz]\n{----------}\n\n[Kurznotiz]\nk\n\n[x]\n1\n\n[y]\n");
    QTest::newRow("remove: Kurznotiz leaves the quick note")
        << "remove" << kurz << "Kurznotiz"
        << "" << plainDataFile("[x]\n[Kurznotiz]\n{----------}\n\n[x]\n1\n\n[y]\n") << "" << ab;
    QTest::newRow("remove: quick-note line like the header stays")
        << "remove" << kurz << "x"
        << "" << plainDataFile("[x]\n[Kurznotiz]\n{----------}\n\n[Kurznotiz]\nk\n\n[y]\n") << "" << ab;
    // The line [] ends [x] after 1, so 2 stays behind under [] as if that were an entry.
    QTest::newRow("remove: bracket line in the contents ends the section")
        << "remove" << plainDataFile("{----------}\n\n[x]\n1\n[]\n2\n\n[y]\n") << "x"
        << "" << plainDataFile("{----------}\n\n[]\n2\n\n[y]\n") << "" << ab;
    // With a blank after it, [y] is no header: the line and the 2 below it belong to [x] and go
    // with it.
    QTest::newRow("remove: blank after the bracket is contents")
        << "remove" << plainDataFile("{----------}\n\n[x]\n1\n[y] \n2\n\n[z]\n") << "x"
        << "" << plainDataFile("{----------}\n\n[z]\n") << "" << ab;
    QTest::newRow("remove: last line without line end is a header")
        << "remove" << plainDataFile("{----------}\n\n[y]\n1\n\n[x]") << "x"
        << "" << plainDataFile("{----------}\n\n[y]\n1\n") << "" << ab;
    QTest::newRow("remove: last line without line end ends a section")
        << "remove" << plainDataFile("{----------}\n\n[x]\n1\n\n[y]") << "x"
        << "" << plainDataFile("{----------}\n\n[y]") << "" << ab;
    const QByteArray sentinel = plainDataFile("{----------}\n\n[y]\n1\nSchabimpfSabampfSchabumpf");
    QTest::newRow("remove: a last line of the old end mark is kept") << "remove" << sentinel << "x"
                                                                     << "" << sentinel << "" << ab;
    // The first [b] ends a line of 502 characters and is no header. Code that took long lines in
    // pieces might meet it at the start of one and cut there.
    const QByteArray longLines =
        plainDataFile("{----------}\n\n[y]\n" + QByteArray(600, 'l') + "\n" + QByteArray(499, 'm') +
                      "[b]\n\n[b]\n" + QByteArray(1200, 'n') + "\n");
    QTest::newRow("remove: long lines pass whole")
        << "remove" << longLines << "b"
        << ""
        << plainDataFile("{----------}\n\n[y]\n" + QByteArray(600, 'l') + "\n" + QByteArray(499, 'm') +
                         "[b]\n")
        << "" << ab;
    // Headers count only after the separator, so without one [x] is not an entry and the file
    // stays as it is.
    QTest::newRow("remove: no separator, nothing removed")
        << "remove" << plainDataFile("q\n\n[x]\n1\n") << "x"
        << "" << plainDataFile("q\n\n[x]\n1\n") << "" << ab;
    QTest::newRow("remove: empty name and percent signs")
        << "remove" << plainDataFile("{----------}\n\n[]\n1\n\n[100%]\n2\n\n[z]\n") << ""
        << "" << plainDataFile("{----------}\n\n[100%]\n2\n\n[z]\n") << "" << ab;

    // Changing: one rewrite that drops the old sections and appends the new one.
    QTest::newRow("change: the section moves to the end")
        << "change" << three << "b"
        << "new\n\n"
        << plainDataFile("q\n{----------}\n\n[a]\n1\n\n[c]\n4\n\n[b]\nnew\n") << "new" << ab;
    // Erasing takes the empty line before [x] and appending writes a new one; were the old one
    // kept, each change would add one more. x was not in the window's list, so the change adds it.
    QTest::newRow("change: the last entry keeps one empty line before it")
        << "change" << plainDataFile("{----------}\n\n[a]\n1\n\n[x]\n2\n") << "x"
        << "n" << plainDataFile("{----------}\n\n[a]\n1\n\n[x]\nn\n") << "n" << QStringList{"a", "b", "x"};
    QTest::newRow("change: two sections become one")
        << "change" << plainDataFile("{----------}\n\n[x]\n1\n\n[y]\n2\n\n[x]\n3\n") << "x"
        << "n" << plainDataFile("{----------}\n\n[y]\n2\n\n[x]\nn\n") << "n" << QStringList{"a", "b", "x"};
    QTest::newRow("change: file without final line end")
        << "change" << plainDataFile("{----------}\n\n[b]\n2\n\n[c]\n4") << "b"
        << "n" << plainDataFile("{----------}\n\n[c]\n4\n[b]\nn\n") << "n" << ab;
    QTest::newRow("change: no data file") << "change" << QByteArray() << "b"
                                          << "n" << fresh + "\n[b]\nn\n"
                                          << "n" << ab;
}

void TestEntryWriters::writers()
{
    QFETCH(QString, operation);
    QFETCH(QByteArray, old);
    QFETCH(QString, name);
    QFETCH(QString, memo);
    QFETCH(QByteArray, expected);
    QFETCH(QString, memoAfter);
    QFETCH(QStringList, listAfter);

    TestEnvironment env;
    env.createDataFolder();
    env.createMainWindow();
    // x becomes MaxiLeft=10 and y MaxiTop=20 in the rows without a data file; with one, the file's
    // own header stays.
    Form1->move(10, 20);
    Form1->FlatMemo2->setPlainText(QStringLiteral("quick\n\n"));
    // The list is filled by hand, not loaded, so it can differ from the file: c is in three but
    // never listed.
    Form1->FlatListBox1->AddMany({QStringLiteral("a"), QStringLiteral("b")});
    if (!old.isNull())
        env.writeDataFile(old.toStdString());
    TFlatMemo dialogMemo;
    dialogMemo.setPlainText(memo);

    QVERIFY(run(operation, name, &dialogMemo));
    QVERIFY(env.messages.isEmpty());
    QCOMPARE(rawDataFile(env), diskForm(expected));
    QCOMPARE(dialogMemo.toPlainText(), memoAfter);
    QCOMPARE(sorted(Form1->FlatListBox1->Items()), sorted(listAfter));
    QVERIFY(!env.exists(QStringLiteral("Scriva.tmp")));
    // The quick note on screen is the save's business.
    QCOMPARE(Form1->FlatMemo2->toPlainText(), QStringLiteral("quick\n\n"));
}

void TestEntryWriters::appendIntoMissingFileSurvivesTheSave()
{
    TestEnvironment env;
    env.createDataFolder();
    env.createMainWindow();
    TFlatMemo dialogMemo;
    dialogMemo.setPlainText(QStringLiteral("kept"));
    // No data file exists yet, so this call makes one with a header. The save after it rewrites
    // the header and quick note and has to keep [x].
    QVERIFY(AppendEntry(QStringLiteral("x"), &dialogMemo));
    SaveHeaderAndQuickNote();
    delete Form1;

    // A second window reads the file anew, so what follows comes from the disk and not from
    // memory.
    env.createMainWindow();
    env.load();
    QCOMPARE(Form1->FlatListBox1->Items(), QStringList{"x"});
    Form1->FlatListBox1->SetItemIndex(0);
    Form1->FlatListBox1Click();
    QCOMPARE(Form1->FlatMemo1->Lines(), (QStringList{"kept", ""}));
    QVERIFY(env.messages.isEmpty());
}

void TestEntryWriters::dataFileThatCannotBeReplaced_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("cause");
    for (const char* operation : {"append", "remove", "change"}) {
        for (const char* cause : {"held open", "a directory", "missing"}) {
            // Leaves seven rows of nine: append and change write a new file when none is there, as
            // writers() checks, so only erasing fails on a missing one.
            if (QByteArray(cause) != "missing" || QByteArray(operation) == "remove")
                QTest::addRow("%s, %s", operation, cause) << operation << cause;
        }
    }
}

void TestEntryWriters::dataFileThatCannotBeReplaced()
{
    QFETCH(QString, operation);
    QFETCH(QString, cause);

    TestEnvironment env;
    env.createDataFolder();
    env.createMainWindow();
    Form1->FlatListBox1->AddMany({QStringLiteral("a"), QStringLiteral("b")});
    // No entry x here: even erasing a name that has no section must give the warning when the file
    // cannot be replaced.
    const QByteArray old = plainDataFile("q\n{----------}\n\n[a]\n1\n\n[b]\n2\n");
    // Declared outside the branch so the file stays held through the run and the checks, and after
    // env so it is let go before env is destroyed.
    std::unique_ptr<platform::HeldOpenFile> held;
    if (cause == QLatin1String("held open")) {
        env.writeDataFile(old.toStdString());
        held = std::make_unique<platform::HeldOpenFile>(env.dataFilePath().toStdString());
    } else if (cause == QLatin1String("a directory")) {
        // A folder under the data file's name can be neither read nor written as a file. mkdir
        // makes only the last level, so the data folder has to be there first.
        QVERIFY(QDir().mkdir(env.dataFilePath()));
    }
    TFlatMemo dialogMemo;
    // The empty lines at the end are needed: a successful run cuts them, so a writer that trimmed
    // before it failed would show.
    dialogMemo.setPlainText(QStringLiteral("new\n\n"));

    const bool result = run(operation, QStringLiteral("x"), &dialogMemo);
    // run() returns true for RemoveEntry whatever happened, so for erasing only the warning and
    // the unchanged state tell.
    if (operation != QLatin1String("remove"))
        QVERIFY(!result);
    QCOMPARE(env.messages, QStringList{kWarning});
    // Nothing changed: the data file, the list, the dialog's memo.
    if (cause == QLatin1String("held open"))
        QCOMPARE(rawDataFile(env), diskForm(old));
    else if (cause == QLatin1String("a directory"))
        QVERIFY(QFileInfo(env.dataFilePath()).isDir());
    else
        QVERIFY(!env.exists(QStringLiteral("ScrivaIt.ini")));
    QCOMPARE(Form1->FlatListBox1->Items(), (QStringList{"a", "b"}));
    QCOMPARE(dialogMemo.toPlainText(), QStringLiteral("new\n\n"));
}

QTEST_MAIN(TestEntryWriters)
#include "tst_entrywriters.moc"
