// The main list and the entry pane after another program's change is taken in: the list
// equals the one a fresh load of the same file shows, and a change that leaves the names as
// they were leaves the list as the user had it.
#include "main/u_Scriva.h"
#include "store/notestore.h"
#include "store/outsidechange.h"
#include "support/settledfile.h"
#include "support/storefixture.h"
#include "support/testenv.h"
#include "widgets/TFlatListBox.h"
#include "widgets/TFlatMemo.h"

#include <QLocale>
#include <QTextCursor>
#include <QtTest>
#include <cstdio>

namespace
{

// Two names that differ only in case: the list shows the one the file names first.
const std::string kEntries = "\n[gamma]\ng1\n\n[Beta]\nB1\n\n[alpha]\na1\n\n[beta]\nb1 second\n";
const std::string kLoaded = std::string(kPlainHeader) + "base\n{----------}\n" + kEntries;

void replaceByRename(const QString& path, const std::string& memoryText)
{
    const std::string temporary = QFile::encodeName(path).toStdString() + ".syncing";
    QVERIFY(WriteSettledFile(temporary, toDisk(memoryText)));
    QVERIFY(::rename(temporary.c_str(), QFile::encodeName(path).constData()) == 0);
}

void clickEntry(const QString& name)
{
    TFlatListBox* list = Form1->FlatListBox1;
    list->SetItemIndex(list->Items().indexOf(name));
    QVERIFY(list->ItemIndex() >= 0);
    Form1->FlatListBox1Click();
}

/// The other program's change taken in, by the window's own read or by the save worker's.
void takeIn(bool besideTheWindow)
{
    if (!besideTheWindow) {
        TakeInOutsideChange();
        return;
    }
    StartTakingInOutsideChange();
    QVERIFY(OutsideChangeBeingTakenIn());
    QTRY_VERIFY_WITH_TIMEOUT(!OutsideChangeBeingTakenIn(), 20000);
    WaitForBackgroundSaves();
}

/// The default locale, and with it the list's collation, for one test.
class LocaleForTest
{
public:
    explicit LocaleForTest(const QString& name) { QLocale::setDefault(QLocale(name)); }
    ~LocaleForTest() { QLocale::setDefault(m_before); }
    LocaleForTest(const LocaleForTest&) = delete;
    LocaleForTest& operator=(const LocaleForTest&) = delete;

private:
    QLocale m_before;
};

} // namespace

class TestOutsideChangeList : public QObject
{
    Q_OBJECT
private slots:
    void changedNamesListAsAFreshLoad_data();
    void changedNamesListAsAFreshLoad();
    void sameNamesLeaveTheListAlone_data();
    void sameNamesLeaveTheListAlone();
};

void TestOutsideChangeList::changedNamesListAsAFreshLoad_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("besideTheWindow");
    QTest::addColumn<QString>("theirQuickNoteAndEntries");
    QTest::addColumn<QString>("selected");
    // The selected name's place afterwards, and what the pane shows: with no such name
    // listed, nothing.
    QTest::addColumn<bool>("stillListed");
    QTest::addColumn<QString>("pane");

    struct Change {
        const char* name;
        std::string file;
        const char* selected;
        bool stillListed;
        const char* pane;
    };
    const Change changes[] = {
        {"one entry added", "base\n{----------}\n" + kEntries + "\n[delta]\nd1\n", "gamma", true, "g1\n\n"},
        {"the selected entry's text changed, one added",
         "theirs\n{----------}\n\n[gamma]\ng1\n\n[Beta]\nB1\n\n[alpha]\na1 theirs\n\n[beta]\nb1 "
         "second\n\n[delta]\nd1\n",
         "alpha", true, "a1 theirs\n\n"},
        // The other spelling now comes first and is the one listed: the name selected here is
        // gone from the list.
        {"the other spelling first",
         "base\n{----------}\n\n[beta]\nb1 second\n\n[gamma]\ng1\n\n[Beta]\nB1\n\n[alpha]\na1\n", "Beta",
         false, ""},
        // Sorted apart by a language's collation and by the "C" locale's.
        {"names beyond ASCII added",
         "base\n{----------}\n" + kEntries +
             "\n[\xc3\x84pfel]\n\xc3\xa4\n\n[zebra]\nz\n\n[\xc3\xa9t\xc3\xa9]\ne\n",
         "Beta", true, "B1\n\n"},
    };
    for (const char* locale : {"C", "en_US"}) {
        for (const bool beside : {true, false}) {
            for (const Change& change : changes) {
                QTest::addRow("%s, %s, %s", change.name, locale, beside ? "worker" : "window")
                    << QString::fromLatin1(locale) << beside << QString::fromStdString(change.file)
                    << QString::fromLatin1(change.selected) << change.stillListed
                    << QString::fromLatin1(change.pane);
            }
        }
    }
}

void TestOutsideChangeList::changedNamesListAsAFreshLoad()
{
    QFETCH(QString, locale);
    QFETCH(bool, besideTheWindow);
    QFETCH(QString, theirQuickNoteAndEntries);
    QFETCH(QString, selected);
    QFETCH(bool, stillListed);
    QFETCH(QString, pane);

    const LocaleForTest collation(locale);
    TestEnvironment env;
    env.writeDataFile(kLoaded);
    env.createMainWindow();
    env.load();
    clickEntry(selected);
    replaceByRename(env.dataFilePath(), std::string(kPlainHeader) + theirQuickNoteAndEntries.toStdString());
    takeIn(besideTheWindow);

    TFlatListBox* list = Form1->FlatListBox1;
    const QStringList taken = list->Items();
    const int count = EntryCount;
    QCOMPARE(list->Item(list->ItemIndex()), stillListed ? selected : QString());
    QCOMPARE(Form1->FlatMemo1->toPlainText(), pane);
    QVERIFY2(env.messages.isEmpty(), qPrintable(env.messages.join('|')));

    delete Form1;
    env.createMainWindow();
    env.load();
    QCOMPARE(taken, Form1->FlatListBox1->Items());
    QCOMPARE(count, EntryCount);
}

void TestOutsideChangeList::sameNamesLeaveTheListAlone_data()
{
    QTest::addColumn<bool>("besideTheWindow");
    // Which entry's text the other program changed, if any; it always changes the quick note.
    QTest::addColumn<int>("changedEntry");

    for (const bool beside : {true, false}) {
        const char* where = beside ? "worker" : "window";
        QTest::addRow("their quick note, %s", where) << beside << -1;
        QTest::addRow("another entry's text, %s", where) << beside << 40;
        QTest::addRow("the opened entry's text, %s", where) << beside << 25;
    }
}

void TestOutsideChangeList::sameNamesLeaveTheListAlone()
{
    QFETCH(bool, besideTheWindow);
    QFETCH(int, changedEntry);

    // More entries than the list shows at once, so that it can be scrolled.
    auto file = [](const std::string& quickNote, int changed) {
        std::string text = std::string(kPlainHeader) + quickNote + "\n{----------}\n";
        for (int i = 0; i < 60; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "entry %02d", i);
            text += "\n[" + std::string(name) + "]\nfirst line of " + name + (i == changed ? " theirs" : "") +
                    "\nsecond line\n";
        }
        return text;
    };
    TestEnvironment env;
    env.writeDataFile(file("base", -1));
    env.createMainWindow();
    env.load();
    TFlatListBox* list = Form1->FlatListBox1;
    clickEntry(QStringLiteral("entry 25"));
    list->ScrollBy(20);
    const int top = list->TopIndex();
    QVERIFY(top > 0);
    QTextCursor caret = Form1->FlatMemo1->textCursor();
    caret.setPosition(5);
    Form1->FlatMemo1->setTextCursor(caret);
    const QStringList before = list->Items();

    replaceByRename(env.dataFilePath(), file("theirs", changedEntry));
    takeIn(besideTheWindow);

    QCOMPARE(Form1->FlatMemo2->toPlainText(), QStringLiteral("theirs"));
    QCOMPARE(list->Items(), before);
    QCOMPARE(list->TopIndex(), top);
    QCOMPARE(list->Item(list->ItemIndex()), QStringLiteral("entry 25"));
    const bool opened = changedEntry == 25;
    QCOMPARE(Form1->FlatMemo1->toPlainText(),
             opened ? QStringLiteral("first line of entry 25 theirs\nsecond line\n\n")
                    : QStringLiteral("first line of entry 25\nsecond line\n\n"));
    // A pane shown again would have its caret at the start.
    if (!opened)
        QCOMPARE(Form1->FlatMemo1->textCursor().position(), 5);
    QVERIFY2(env.messages.isEmpty(), qPrintable(env.messages.join('|')));
}

QTEST_MAIN(TestOutsideChangeList)
#include "tst_outsidechangelist.moc"
