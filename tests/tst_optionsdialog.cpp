// The options dialog: its tabs and drop-down lists, adding, changing and erasing entries,
// the checks before an edit, failed writes, and the restart that ends every edit.
#include "editor/u_ScrivaEinst.h"
#include "main/u_Scriva.h"
#include "platform/sound.h"
#include "platform/textfile.h"
#include "store/datafile.h"
#include "store/notestore.h"
#include "support/testenv.h"
#include "widgets/TFlatButton.h"
#include "widgets/TFlatComboBox.h"
#include "widgets/TFlatEdit.h"
#include "widgets/TFlatListBox.h"
#include "widgets/TFlatMemo.h"
#include "widgets/TFlatTabControl.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>

namespace
{

// Ends right after the quick note's heading, so a test can append the note text and compare the
// result with the start of the saved file.
const std::string kHeader = "MiniGesetzt=0\nMiniTop=0\nMiniLeft=0\nMaxiTop=0\nMaxiLeft=0\n[Kurznotiz]\n";
// Shopping stands before Books on purpose. The main list sorts its names, so list order and file
// order differ, and a section that moves within the file can be told from one rewritten in its
// place.
const std::string kEntries = "\n[Shopping]\nbread\nmilk\n\n[Books]\nfirst title\nsecond title\n";
const std::string kNotebook = kHeader + "call the garage\n{----------}\n" + kEntries;
const std::string kEmptyNotebook = kHeader + "{----------}\n";

// These two texts are compared word for word with the messages the environment collected, so a
// reworded message in the program must be changed here too.
const QString kChooseFirst = QStringLiteral("Please choose an item first!");
const QString kWarning = QStringLiteral("Warning! I was not able to open my INI-file!!!");

// The values are the tab indexes: pressTab passes them to TabRect, and TabIndex is compared with
// them. Reordering the dialog's tabs means changing them here as well.
enum Tab { AddTab = 0, ChangeTab = 1, EraseTab = 2 };

// Returns all that follows the first separator line, so a test can compare the entries without the
// header and quick note. For kNotebook the result is exactly kEntries. Without a separator it
// returns a text that equals none of the expected areas, and the failed comparison then names the
// cause.
std::string entryAreaOf(const std::string& dataFile)
{
    // The notebooks here have their separator line after the header and the quick note.
    const std::string separator = "\n{----------}\n";
    // The search text begins with a line break, so the separator must start a line. In
    // kEmptyNotebook that break is the one ending the quick note's heading.
    const auto at = dataFile.find(separator);
    return at == std::string::npos ? std::string("(no separator line)")
                                   : dataFile.substr(at + separator.size());
}

/// A loaded main window with the options dialog shown over it, as after a press on "options".
struct Notebook {
    TestEnvironment env;

    // The order matters: the file must exist before the load, and the dialog is opened over a main
    // window that already has its entries. Opening goes through the main window's own button
    // handler, as in the program.
    explicit Notebook(const std::string& dataFile)
    {
        env.writeDataFile(dataFile);
        env.createMainWindow();
        env.load();
        Form3 = new TForm3;
        // If the variable is not set, the path becomes plain "/resources/".
        platform::SetProgramFolderForTesting(qEnvironmentVariable("SCRIVA_SOURCE_DIR") +
                                             QStringLiteral("/resources/"));
        Form1->FlatButton1Click();
        // The suppression period is ended and the record emptied, so that a later count of one
        // sound belongs to the button the test presses and not to the opening of the dialog.
        soundPause();
        env.sounds.clear();
    }
    // The program folder is not part of this object and would outlast it. The destructor also runs
    // when a failed check returns early from the test.
    ~Notebook() { platform::SetProgramFolderForTesting(QString()); }

    /// Ends the click sound's suppression period, as 500 ms of waiting would.
    static void soundPause() { Form1->Timer2Timer(); }

    // Sends a real mouse click to the middle of the tab, so the control's own hit test and change
    // handling run. Setting the index directly would bypass them.
    static void pressTab(int tab, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseClick(Form3->FlatTabControl1, button, {}, Form3->FlatTabControl1->TabRect(tab).center());
    }

    /// Chooses `name` as the drop-down part does when the user picks it.
    static void choose(TFlatComboBox* list, const QString& name)
    {
        const int index = list->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
        // A failed check returns from this helper alone. The calling test is marked as failed but
        // runs on with the previous choice.
        QVERIFY2(index >= 0, qPrintable(name));
        list->setCurrentIndex(index);
    }

    // Collects the names of all shown panels, so one comparison with a single name proves both
    // that this panel is shown and that the other two are not. While the dialog itself is hidden
    // the result is empty, because a child of a hidden window is not visible.
    static QStringList visiblePanels()
    {
        QStringList visible;
        if (Form3->Panel1->isVisible())
            visible << QStringLiteral("Panel1");
        if (Form3->Panel2->isVisible())
            visible << QStringLiteral("Panel2");
        if (Form3->Panel3->isVisible())
            visible << QStringLiteral("Panel3");
        return visible;
    }
};

/// Runs `action` from inside the message loop. True when the action itself ended the loop;
/// false when the loop had to be ended from outside after a while.
bool endsMessageLoop(const std::function<void()>& action)
{
    // Written by the watchdog's lambda while exec() runs, and read after exec() has returned.
    bool endedFromOutside = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        endedFromOutside = true;
        QCoreApplication::quit();
    });
    // Ten seconds bound a test whose action fails to end the loop. The timer is a local object, so
    // on a normal return it is destroyed and cannot quit the loop of a later test.
    watchdog.start(10000);
    // A zero timer runs the action once exec() is processing events. Called directly before
    // exec(), the action's quit would be lost and the loop would run until the watchdog fires.
    QTimer::singleShot(0, action);
    QCoreApplication::exec();
    return !endedFromOutside;
}

} // namespace

// Each test builds its own environment, main window and dialog, and reaches the windows through
// the globals Form1 and Form3. A function ending in _data supplies the rows for the test of the
// same name. Tests that expect a restart click inside endsMessageLoop, while those that expect a
// refusal or a failed add or change click directly, because the dialog then stays open.
class TestOptionsDialog : public QObject
{
    Q_OBJECT
private slots:
    // Runs once before the tests, and the setting holds for all of them. With Qt's default,
    // endsMessageLoop could return true just because the windows were hidden, even if the edit had
    // not asked for the end.
    void initTestCase()
    {
        // As in the program: hiding the last window must not end the loop.
        QGuiApplication::setQuitOnLastWindowClosed(false);
    }

    // Builds its windows by hand because Notebook already opens the dialog, and the state before
    // the first showing is what the first half checks.
    void startState()
    {
        TestEnvironment env;
        env.writeDataFile(kNotebook);
        env.createMainWindow();
        env.load();
        Form3 = new TForm3;
        QVERIFY(!Form3->isVisible());
        QCOMPARE(Form3->FlatTabControl1->Tabs(),
                 QStringList({"add an entry", "change an entry", "erase an entry"}));
        QCOMPARE(Form3->FlatTabControl1->TabIndex(), 0);
        // isHidden() tells whether the panel itself was hidden. isVisible() would be false for all
        // three here, since the dialog has not been shown yet.
        QVERIFY(!Form3->Panel1->isHidden());
        QVERIFY(Form3->Panel2->isHidden());
        QVERIFY(Form3->Panel3->isHidden());
        // The main list is loaded by now, but the drop-down lists are filled when their tab is
        // activated, so they are still empty.
        QCOMPARE(Form3->FlatComboBox1->count(), 0);
        QCOMPARE(Form3->FlatComboBox1->ItemIndex(), -1);
        QCOMPARE(Form3->FlatComboBox2->count(), 0);
        QVERIFY(!RestartRequested());

        Form1->FlatButton1Click();
        QVERIFY(Form3->isVisible());
        QVERIFY(Form1->isEnabled());
        QVERIFY(!Form3->isModal());
        QCOMPARE(Form3->focusWidget(), Form3->FlatTabControl1);
    }

    void tabPresses_data()
    {
        QTest::addColumn<QList<int>>("presses");
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<int>("activeTab");
        QTest::addColumn<QString>("visiblePanel");
        QTest::addColumn<int>("tabChanges");

        QTest::newRow("change tab") << QList<int>{ChangeTab} << Qt::LeftButton << 1 << "Panel2" << 1;
        QTest::newRow("erase tab") << QList<int>{EraseTab} << Qt::LeftButton << 2 << "Panel3" << 1;
        QTest::newRow("right button counts too")
            << QList<int>{EraseTab} << Qt::RightButton << 2 << "Panel3" << 1;
        QTest::newRow("active tab pressed") << QList<int>{AddTab} << Qt::LeftButton << 0 << "Panel1" << 0;
        // Starting from tab 0 the presses lead to 1, 2 and back to 0: three changes. In the next
        // row the second press meets the active tab, so one change is expected from two presses.
        QTest::newRow("there and back")
            << QList<int>{ChangeTab, EraseTab, AddTab} << Qt::LeftButton << 0 << "Panel1" << 3;
        QTest::newRow("same tab twice")
            << QList<int>{ChangeTab, ChangeTab} << Qt::LeftButton << 1 << "Panel2" << 1;
    }

    void tabPresses()
    {
        QFETCH(QList<int>, presses);
        QFETCH(Qt::MouseButton, button);
        QFETCH(int, activeTab);
        QFETCH(QString, visiblePanel);
        QFETCH(int, tabChanges);

        Notebook notebook(kNotebook);
        // Attached after the dialog is open, so signals from its construction or showing are not
        // counted.
        QSignalSpy changes(Form3->FlatTabControl1, &TFlatTabControl::OnTabChanged);
        for (int tab : presses)
            Notebook::pressTab(tab, button);
        QCOMPARE(Form3->FlatTabControl1->TabIndex(), activeTab);
        QCOMPARE(Notebook::visiblePanels(), QStringList{visiblePanel});
        QCOMPARE(changes.count(), tabChanges);
    }

    void listsFollowTheMainListWithoutCopies()
    {
        Notebook notebook(kNotebook);
        const QStringList names = Form1->FlatListBox1->Items();
        QCOMPARE(names, QStringList({"Books", "Shopping"}));

        // Each round activates both list tabs once. If a refill appended instead of replacing, the
        // lists would hold six names after three rounds, not two.
        for (int round = 0; round < 3; ++round) {
            Notebook::pressTab(ChangeTab);
            Notebook::pressTab(EraseTab);
            Notebook::pressTab(AddTab);
        }
        QCOMPARE(Form3->FlatComboBox1->Items(), names);
        QCOMPARE(Form3->FlatComboBox2->Items(), names);

        // A name that reached the main list since the last activation is there at the next.
        Form1->FlatListBox1->Add(QStringLiteral("Letters"));
        Notebook::pressTab(ChangeTab);
        QCOMPARE(Form3->FlatComboBox1->Items(), QStringList({"Books", "Letters", "Shopping"}));
        // The erase tab was not activated after "Letters" was added, so its list still has the old
        // names: each list is refreshed by its own tab.
        QCOMPARE(Form3->FlatComboBox2->Items(), names);
    }

    void chosenNameStaysChosen()
    {
        Notebook notebook(kNotebook);
        Notebook::pressTab(ChangeTab);
        Notebook::choose(Form3->FlatComboBox1, QStringLiteral("Shopping"));
        Form3->FlatMemo2->SetLines({QStringLiteral("edited, not saved")});
        Notebook::pressTab(EraseTab);
        Notebook::choose(Form3->FlatComboBox2, QStringLiteral("Books"));

        // "Apples" sorts before both: the chosen names move, and must stay chosen.
        Form1->FlatListBox1->Add(QStringLiteral("Apples"));
        // Before the addition Books was at 0 and Shopping at 1. "Apples" takes 0 and moves them to
        // 1 and 2, so a refill that restored the old index would select the wrong entry.
        Notebook::pressTab(ChangeTab);
        QCOMPARE(Form3->FlatComboBox1->Text(), QStringLiteral("Shopping"));
        QCOMPARE(Form3->FlatComboBox1->ItemIndex(), 2);
        // Refilling the list is no choice of the user's: the edited lines stay.
        QCOMPARE(Form3->FlatMemo2->Lines(), QStringList{"edited, not saved"});
        Notebook::pressTab(EraseTab);
        QCOMPARE(Form3->FlatComboBox2->Text(), QStringLiteral("Books"));
        QCOMPARE(Form3->FlatComboBox2->ItemIndex(), 1);

        // Closed with the close box and shown again: everything as it was.
        Form3->close();
        QVERIFY(!Form3->isVisible());
        Form1->FlatButton1Click();
        QVERIFY(Form3->isVisible());
        QCOMPARE(Form3->FlatTabControl1->TabIndex(), 2);
        QCOMPARE(Notebook::visiblePanels(), QStringList{"Panel3"});
        QCOMPARE(Form3->FlatComboBox1->Text(), QStringLiteral("Shopping"));
        QCOMPARE(Form3->FlatComboBox2->Text(), QStringLiteral("Books"));
        QCOMPARE(Form3->FlatMemo2->Lines(), QStringList{"edited, not saved"});
    }

    void choosingAnEntryShowsItsLines()
    {
        Notebook notebook(kNotebook);
        Notebook::pressTab(ChangeTab);
        QCOMPARE(Form3->FlatComboBox1->ItemIndex(), -1);

        // The keyboard chooses as well as the mouse.
        Form3->FlatComboBox1->setFocus();
        // From index -1 the key moves to index 0, which is Books by the list's sorting, although
        // Shopping comes first in the file.
        QTest::keyClick(Form3->FlatComboBox1, Qt::Key_Down);
        QCOMPARE(Form3->FlatComboBox1->Text(), QStringLiteral("Books"));
        QCOMPARE(Form3->FlatMemo2->Lines(), QStringList({"first title", "second title", ""}));

        // Edited lines give way to the next entry's without a question.
        Form3->FlatMemo2->SetLines({QStringLiteral("typed")});
        Notebook::choose(Form3->FlatComboBox1, QStringLiteral("Shopping"));
        QCOMPARE(Form3->FlatMemo2->Lines(), QStringList({"bread", "milk", ""}));
        QVERIFY(notebook.env.sounds.isEmpty());
        QVERIFY(notebook.env.messages.isEmpty());
    }

    void chosenEntryWithoutSectionEmptiesTheMemo()
    {
        // Listed at the load, gone from the file since: "change entry" must not write the
        // previous entry's lines under this name.
        Notebook notebook(kNotebook);
        // The file changes behind the loaded window. The main list still has both names, so the
        // drop-down list offers Shopping without a section to read.
        notebook.env.writeDataFile(kHeader + "{----------}\n\n[Books]\nfirst title\n");
        Notebook::pressTab(ChangeTab);
        Notebook::choose(Form3->FlatComboBox1, QStringLiteral("Books"));
        QCOMPARE(Form3->FlatMemo2->Lines(), QStringList({"first title", ""}));
        Notebook::choose(Form3->FlatComboBox1, QStringLiteral("Shopping"));
        QCOMPARE(Form3->FlatMemo2->Lines(), QStringList());
        QVERIFY(notebook.env.messages.isEmpty());
    }

    // Each row gives the name and text as typed, the exact section expected at the end of the
    // file, and the main list afterwards. The first row ends its text with empty lines, which are
    // dropped: two lines are written.
    void addEntry_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("contents");
        QTest::addColumn<std::string>("addedSection");
        QTest::addColumn<QStringList>("listAfter");

        const QStringList listed{"Books", "Shopping"};
        QTest::newRow("name and two lines")
            << "Letters"
            << "Dear Sir,\nyours\n\n\n"
            << std::string("\n[Letters]\nDear Sir,\nyours\n") << QStringList{"Books", "Letters", "Shopping"};
        // The list takes even the empty name for now; the new copy will not list it.
        QTest::newRow("empty name, no lines")
            << ""
            << "" << std::string("\n[]\n") << QStringList{"", "Books", "Shopping"};
        // The list regards "books" as the "Books" it already has and stays as it was, yet the file
        // gets a second section under the new spelling.
        QTest::newRow("name in use, other case")
            << "books"
            << "third title" << std::string("\n[books]\nthird title\n") << listed;
        // Names and lines go through unchanged: the outer blanks are not trimmed, and the percent
        // signs would be altered if the text were ever used as a format string.
        QTest::newRow("blanks and percent signs kept") << " 100% %s "
                                                       << "%n%d" << std::string("\n[ 100% %s ]\n%n%d\n")
                                                       << QStringList{" 100% %s ", "Books", "Shopping"};
        // A name is one line whatever was pasted into the field.
        QTest::newRow("pasted line break")
            << "two\nlines"
            << "x" << std::string("\n[two lines]\nx\n") << QStringList{"Books", "Shopping", "two lines"};
        // Seven breaks become seven single blanks. The pair \r\n counts as one break, so there is
        // one blank between a and b, not two.
        QTest::newRow("every kind of line break") << "a\r\nb\rc\u2028d\u2029e\vf\fg\u0085h"
                                                  << "" << std::string("\n[a b c d e f g h]\n")
                                                  << QStringList{"a b c d e f g h", "Books", "Shopping"};
    }

    void addEntry()
    {
        QFETCH(QString, name);
        QFETCH(QString, contents);
        QFETCH(std::string, addedSection);
        QFETCH(QStringList, listAfter);

        Notebook notebook(kNotebook);
        // Changes the main window's quick note without saving it, so the file can hold the second
        // line afterwards only if the edit itself saved the note.
        Form1->FlatMemo2->SetLines({QStringLiteral("call the garage"), QStringLiteral("typed just now")});
        Form3->FlatEdit1->SetText(name);
        Form3->FlatMemo1->setPlainText(contents);

        QVERIFY(endsMessageLoop([] { Form3->FlatButton1->click(); }));
        QVERIFY(RestartRequested());
        QCOMPARE(notebook.env.sounds.size(), 1);
        QVERIFY(notebook.env.messages.isEmpty());
        QVERIFY(!Form3->isVisible());
        QCOMPARE(Form3->FlatEdit1->Text(), QString());
        QCOMPARE(Form3->FlatMemo1->Lines(), QStringList());
        QCOMPARE(Form1->FlatListBox1->Items(), listAfter);
        // The quick note as it stood at the edit went into the file before the restart.
        const std::string file = notebook.env.readDataFile();
        QCOMPARE(file.substr(0, file.find("{----------}")), kHeader + "call the garage\ntyped just now\n");
        // The new section goes behind the existing entries, which keep their bytes and their
        // order.
        QCOMPARE(entryAreaOf(file), kEntries + addedSection);
        // The new copy is started by the program's end, not by the dialog.
        QVERIFY(notebook.env.startedPrograms.isEmpty());
    }

    void changeEntry()
    {
        Notebook notebook(kNotebook);
        Notebook::pressTab(ChangeTab);
        Notebook::choose(Form3->FlatComboBox1, QStringLiteral("Shopping"));
        // The two empty lines at the end are dropped by the change, in the file and, as checked
        // below, in the memo too.
        Form3->FlatMemo2->SetLines({"bread", "butter", "", ""});

        QVERIFY(endsMessageLoop([] { Form3->FlatButton2->click(); }));
        QVERIFY(RestartRequested());
        QCOMPARE(notebook.env.sounds.size(), 1);
        QVERIFY(notebook.env.messages.isEmpty());
        QVERIFY(!Form3->isVisible());
        // A changed entry moves to the end of the file: Shopping stood before Books and now
        // follows it.
        QCOMPARE(entryAreaOf(notebook.env.readDataFile()),
                 std::string("\n[Books]\nfirst title\nsecond title\n\n[Shopping]\nbread\nbutter\n"));
        QCOMPARE(Form3->FlatComboBox1->Text(), QStringLiteral("Shopping"));
        QCOMPARE(Form3->FlatMemo2->Lines(), QStringList({"bread", "butter"}));
        QCOMPARE(Form1->FlatListBox1->Items(), QStringList({"Books", "Shopping"}));
    }

    void eraseEntry()
    {
        Notebook notebook(kNotebook);
        Notebook::pressTab(EraseTab);
        Notebook::choose(Form3->FlatComboBox2, QStringLiteral("Shopping"));

        QVERIFY(endsMessageLoop([] { Form3->FlatButton3->click(); }));
        QVERIFY(RestartRequested());
        QCOMPARE(notebook.env.sounds.size(), 1);
        QVERIFY(notebook.env.messages.isEmpty());
        QVERIFY(!Form3->isVisible());
        QCOMPARE(entryAreaOf(notebook.env.readDataFile()),
                 std::string("\n[Books]\nfirst title\nsecond title\n"));
        // The new copy rebuilds the list; this one keeps it.
        QCOMPARE(Form1->FlatListBox1->Items(), QStringList({"Books", "Shopping"}));
    }

    void nothingChosen_data()
    {
        QTest::addColumn<std::string>("dataFile");
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("chosen");

        // An entry whose real name is the prompt text. Even when it is picked from the list, the
        // dialog treats it as no choice and refuses the edit.
        const std::string prompt = kHeader + "{----------}\n\n[Please choose an item]\nx\n";
        QTest::newRow("change, empty list") << kEmptyNotebook << int(ChangeTab) << QString();
        QTest::newRow("erase, empty list") << kEmptyNotebook << int(EraseTab) << QString();
        QTest::newRow("change, nothing picked") << kNotebook << int(ChangeTab) << QString();
        QTest::newRow("erase, nothing picked") << kNotebook << int(EraseTab) << QString();
        QTest::newRow("change, the prompt's name") << prompt << int(ChangeTab) << "Please choose an item";
        QTest::newRow("erase, the prompt's name") << prompt << int(EraseTab) << "Please choose an item";
    }

    void nothingChosen()
    {
        QFETCH(std::string, dataFile);
        QFETCH(int, tab);
        QFETCH(QString, chosen);

        Notebook notebook(dataFile);
        Notebook::pressTab(tab);
        TFlatComboBox* list = tab == ChangeTab ? Form3->FlatComboBox1 : Form3->FlatComboBox2;
        if (!chosen.isEmpty())
            Notebook::choose(list, chosen);
        // Filled after the choice, because choosing an entry replaces the memo's lines.
        Form3->FlatMemo2->SetLines({QStringLiteral("typed without a choice")});

        (tab == ChangeTab ? Form3->FlatButton2 : Form3->FlatButton3)->click();
        QCOMPARE(notebook.env.messages, QStringList{kChooseFirst});
        QCOMPARE(notebook.env.sounds.size(), 1);
        // The add, change and erase tests before this one left a restart requested, so the check
        // relies on each new environment starting with that request cleared.
        QVERIFY(!RestartRequested());
        QVERIFY(Form3->isVisible());
        QCOMPARE(Form3->FlatMemo2->Lines(), QStringList{"typed without a choice"});
        // The whole file is compared, header and quick note included: a refused edit saves nothing
        // at all.
        QCOMPARE(notebook.env.readDataFile(), dataFile);
    }

    void failedWrite_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<bool>("holdDataFile");
        QTest::addColumn<bool>("restarts");
        QTest::addColumn<int>("warnings");

        // An erase that could not be written still restarts, and the save on the way out
        // meets the same blocked temporary file; the new copy lists the entry again.
        QTest::newRow("add, temporary file blocked") << int(AddTab) << false << false << 1;
        QTest::newRow("change, temporary file blocked") << int(ChangeTab) << false << false << 1;
        QTest::newRow("erase, temporary file blocked") << int(EraseTab) << false << true << 2;
        QTest::newRow("add, data file held open") << int(AddTab) << true << false << 1;
        QTest::newRow("change, data file held open") << int(ChangeTab) << true << false << 1;
        QTest::newRow("erase, data file held open") << int(EraseTab) << true << true << 1;
    }

    void failedWrite()
    {
        QFETCH(int, tab);
        QFETCH(bool, holdDataFile);
        QFETCH(bool, restarts);
        QFETCH(int, warnings);

        Notebook notebook(kNotebook);
        Notebook::pressTab(tab);
        switch (tab) {
        case AddTab:
            Form3->FlatEdit1->SetText(QStringLiteral("Letters"));
            Form3->FlatMemo1->SetLines({QStringLiteral("Dear Sir,")});
            break;
        case ChangeTab:
            Notebook::choose(Form3->FlatComboBox1, QStringLiteral("Shopping"));
            Form3->FlatMemo2->SetLines({QStringLiteral("new lines")});
            break;
        case EraseTab:
            Notebook::choose(Form3->FlatComboBox2, QStringLiteral("Shopping"));
            break;
        }
        // Taken after the fields are filled and before the write is blocked, as the state that the
        // failed edit must leave on disk.
        const std::string before = notebook.env.readRaw(QStringLiteral("ScrivaIt.ini"));

        // Declared after the notebook and therefore destroyed before it: the file stays held
        // through the click and all checks, and is released before the environment goes. In the
        // other case a folder takes the temporary file's name, so no file of that name can be
        // created.
        std::unique_ptr<platform::HeldOpenFile> held;
        if (holdDataFile)
            held = std::make_unique<platform::HeldOpenFile>(DataFilePath(store::kDataFileName));
        else
            QVERIFY(QDir(notebook.env.dataFolder()).mkdir(QStringLiteral("Scriva.tmp")));

        TFlatButton* button = tab == AddTab      ? Form3->FlatButton1
                              : tab == ChangeTab ? Form3->FlatButton2
                                                 : Form3->FlatButton3;
        // An erase ends the message loop even when its write failed, so it needs a running loop. A
        // failed add or change leaves the dialog open for another try.
        if (restarts) {
            QVERIFY(endsMessageLoop([button] { button->click(); }));
        } else {
            button->click();
            QVERIFY(Form3->isVisible());
        }
        QCOMPARE(RestartRequested(), restarts);
        QCOMPARE(notebook.env.sounds.size(), 1);
        // One warning per failed write: a change is one write, not a removal and an append.
        QCOMPARE(notebook.env.messages, QStringList(warnings, kWarning));
        // Above all the old section is still in the file when a change could not be written.
        QCOMPARE(notebook.env.readRaw(QStringLiteral("ScrivaIt.ini")), before);
        // The typed name and text must survive the failure, and the main list must not show an
        // entry that the file does not have.
        if (tab == AddTab) {
            QCOMPARE(Form3->FlatEdit1->Text(), QStringLiteral("Letters"));
            QCOMPARE(Form3->FlatMemo1->Lines(), QStringList{"Dear Sir,"});
            QCOMPARE(Form1->FlatListBox1->Items(), QStringList({"Books", "Shopping"}));
        }
        if (tab == ChangeTab)
            QCOMPARE(Form3->FlatMemo2->Lines(), QStringList{"new lines"});
    }

    void centredOnlyAtTheFirstShowing()
    {
        TestEnvironment env;
        env.writeDataFile(kNotebook);
        env.createMainWindow();
        Form3 = new TForm3;
        Form1->FlatButton1Click();
        // The allowance is the sum of the horizontal and vertical distance: 3 and 5 pixels off
        // pass, 4 and 5 do not.
        const QPoint centre = QGuiApplication::primaryScreen()->geometry().center();
        // The window system may add its frame around the client area afterwards.
        QVERIFY2((Form3->frameGeometry().center() - centre).manhattanLength() <= 8,
                 qPrintable(QStringLiteral("%1,%2").arg(Form3->x()).arg(Form3->y())));
        QCOMPARE(Form3->size(), QSize(313, 223));

        // A place far from the centre, so that centring again at the second showing would be
        // noticed.
        Form3->move(10, 20);
        Form3->close();
        Form1->FlatButton1Click();
        QCOMPARE(Form3->pos(), QPoint(10, 20));
    }
};

// Supplies main() with the application object and runs the private slots in the order of their
// declaration. The .moc include after it is needed because the Q_OBJECT class is defined in a
// source file, not a header.
QTEST_MAIN(TestOptionsDialog)
#include "tst_optionsdialog.moc"
