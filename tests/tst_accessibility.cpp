// The windows without a mouse and through a screen reader: the options dialog's tabs switch
// from the keyboard, the focus shows, Enter and Escape press nothing, the list and the tab
// strip present their names and tabs, every text control is named, and long names are cut
// with "…" but shown whole in their tool tips.
#include "about/u_ScrivaInfo.h"
#include "editor/u_ScrivaEinst.h"
#include "main/u_Scriva.h"
#include "support/testenv.h"
#include "widgets/TDFSToolBar.h"
#include "widgets/TElidedLabel.h"
#include "widgets/TFlatButton.h"
#include "widgets/TFlatComboBox.h"
#include "widgets/TFlatEdit.h"
#include "widgets/TFlatListBox.h"
#include "widgets/TFlatMemo.h"
#include "widgets/TFlatTabControl.h"

#include <QAccessible>
#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QSignalSpy>
#include <QToolTip>
#include <QtTest>
#include <functional>
#include <map>

namespace
{

// It comes first in kNames, so index 0 is the name that must be cut, while index 1, "Books", fits.
// The tests on long names rely on these two positions.
const QString kLongName = QStringLiteral("A name far too long to be shown whole in the narrow list");
// The entries stand here as Shopping, Books, long name, the reverse of kNames, so a list that
// merely kept the file's order would fail. kLongName must be defined above, because constants of
// one file are initialised from top to bottom.
const std::string kNotebook =
    "MiniGesetzt=0\nMiniTop=0\nMiniLeft=0\nMaxiTop=0\nMaxiLeft=0\n[Kurznotiz]\n"
    "call the garage\n{----------}\n\n[Shopping]\nbread\n\n[Books]\nfirst title\n\n[" +
    kLongName.toStdString() + "]\nits line\n";
// The list's order.
const QStringList kNames{kLongName, QStringLiteral("Books"), QStringLiteral("Shopping")};

/// The loaded main window and the options dialog, both shown, the dialog active.
struct Windows {
    TestEnvironment env;

    Windows()
    {
        // This creates and loads the windows but shows none. The main window and the options
        // dialog are shown here; the About dialog stays hidden throughout.
        env.createLoadedWindows(kNotebook);
        Form1->show();
        Form3->show();
        activate(Form3);
    }

    // A widget has the keyboard focus only while its window is active, so tests that check the
    // focus on another window call this first. A failed wait is recorded as a test failure but
    // returns from this helper only; the caller goes on.
    static void activate(QWidget* window)
    {
        QApplication::setActiveWindow(window);
        QVERIFY(QTest::qWaitForWindowActive(window));
    }

    // Names the panels in the order add, change, erase. Comparing the result with a list of one
    // name therefore checks two things: that panel shows and the other two do not. If the old
    // panel stayed up after a switch from add to erase, the result would be add, erase.
    // isVisible() also needs the dialog itself to be shown.
    static QStringList visiblePanels()
    {
        QStringList visible;
        for (QWidget* panel : {Form3->Panel1, Form3->Panel2, Form3->Panel3}) {
            if (panel->isVisible())
                visible.append(panel == Form3->Panel1 ? "add" : panel == Form3->Panel2 ? "change" : "erase");
        }
        return visible;
    }
};

// Qt owns the interface and hands out the same one for the same object, so callers must not delete
// it and may compare the pointers. The result can be null, which the tests check before using it
// on a control.
QAccessibleInterface* accessible(QObject* object)
{
    QAccessibleInterface* interface = QAccessible::queryAccessibleInterface(object);
    return interface;
}

// Takes every child in index order, so for the tab strip the list holds the pages after the tabs,
// and the caller cuts it to the first three.
QStringList childNames(QAccessibleInterface* interface)
{
    QStringList names;
    for (int i = 0; i < interface->childCount(); ++i)
        names.append(interface->child(i)->text(QAccessible::Name));
    return names;
}

/// The tool tip a control shows for a hover at `point`; empty when it shows none.
QString toolTipAt(QWidget* control, QPoint point)
{
    QToolTip::hideText();
    // The event carries the point twice, in the control's own coordinates and in the screen's.
    // sendEvent() delivers it before returning, so the tip can be read straight away, without
    // waiting for a real hover.
    QHelpEvent help(QEvent::ToolTip, point, control->mapToGlobal(point));
    QApplication::sendEvent(control, &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

} // namespace

// The _data functions run without windows of their own, so their rows carry names and numbers
// only. Each test builds a Windows first and then looks up the control that a name stands for.
class TestAccessibility : public QObject
{
    Q_OBJECT
private slots:
    // ---- keyboard ---------------------------------------------------------------------------

    void tabsSwitchFromTheKeyboard_data()
    {
        QTest::addColumn<int>("startTab");
        QTest::addColumn<QString>("focusOn");
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<QString>("panel");

        // A column takes only values of exactly its declared type. Qt::ControlModifier alone is a
        // single enum value, not a Qt::KeyboardModifiers, so the combinations are converted once
        // here.
        const auto ctrl = Qt::KeyboardModifiers(Qt::ControlModifier);
        const auto ctrlShift = Qt::KeyboardModifiers(Qt::ControlModifier | Qt::ShiftModifier);
        const auto none = Qt::KeyboardModifiers(Qt::NoModifier);
        // Tabs 0, 1 and 2 belong to the panels add, change and erase. Ctrl+Tab goes forward and
        // wraps, so from 2 it comes to 0, "add".
        QTest::newRow("Ctrl+Tab") << 0 << "strip" << int(Qt::Key_Tab) << ctrl << "change";
        QTest::newRow("Ctrl+Tab wraps") << 2 << "strip" << int(Qt::Key_Tab) << ctrl << "add";
        // Qt reports Tab pressed with Shift as Key_Backtab, so the row sends that key and not
        // Key_Tab.
        QTest::newRow("Ctrl+Shift+Tab wraps") << 0 << "strip" << int(Qt::Key_Backtab) << ctrlShift << "erase";
        QTest::newRow("Ctrl+PageDown") << 1 << "strip" << int(Qt::Key_PageDown) << ctrl << "erase";
        QTest::newRow("Ctrl+PageUp") << 1 << "strip" << int(Qt::Key_PageUp) << ctrl << "add";
        // From here on the focus is inside a page: the keys must reach the tab strip although a
        // name field, a memo or a drop-down list has the focus and might use them itself.
        QTest::newRow("Ctrl+Tab from the name field") << 0 << "name" << int(Qt::Key_Tab) << ctrl << "change";
        QTest::newRow("Ctrl+PageDown from a memo")
            << 0 << "memo" << int(Qt::Key_PageDown) << ctrl << "change";
        // This row starts on tab 1 because the drop-down list lies on the change page, and a
        // control on a hidden page cannot take the focus.
        QTest::newRow("Ctrl+Tab from a drop-down list")
            << 1 << "choice" << int(Qt::Key_Tab) << ctrl << "erase";
        QTest::newRow("Right on the strip") << 0 << "strip" << int(Qt::Key_Right) << none << "change";
        QTest::newRow("Left on the strip") << 2 << "strip" << int(Qt::Key_Left) << none << "change";
        // Plain arrows stop at the ends where Ctrl+Tab wraps: Left on tab 0 stays at "add", Right
        // on tab 2 stays at "erase".
        QTest::newRow("Left stops at the first tab") << 0 << "strip" << int(Qt::Key_Left) << none << "add";
        QTest::newRow("Right stops at the last tab") << 2 << "strip" << int(Qt::Key_Right) << none << "erase";
        QTest::newRow("Right in the name field moves the caret only")
            << 0 << "name" << int(Qt::Key_Right) << none << "add";
    }

    void tabsSwitchFromTheKeyboard()
    {
        QFETCH(int, startTab);
        QFETCH(QString, focusOn);
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(QString, panel);

        Windows windows;
        Form3->FlatTabControl1->SelectTab(startTab);
        const std::map<QString, QWidget*> controls{{"strip", Form3->FlatTabControl1},
                                                   {"name", Form3->FlatEdit1},
                                                   {"memo", Form3->FlatMemo1},
                                                   {"choice", Form3->FlatComboBox1}};
        QWidget* focused = controls.at(focusOn);
        focused->setFocus();
        QVERIFY(focused->hasFocus());
        // The spy starts after SelectTab(), so the switch to the starting tab is not counted.
        QSignalSpy changes(Form3->FlatTabControl1, &TFlatTabControl::OnTabChanged);

        QTest::keyClick(focused, Qt::Key(key), modifiers);

        const QStringList panels{"add", "change", "erase"};
        QCOMPARE(Form3->FlatTabControl1->TabIndex(), panels.indexOf(panel));
        // One signal for a real change and none when the tab stays. "Ctrl+Tab wraps" starts at 2
        // and ends at 0, so 1 is expected; "Left stops at the first tab" starts and ends at 0, so
        // none is.
        QCOMPARE(changes.count(), panels.indexOf(panel) == startTab ? 0 : 1);
        // The tab's own handler ran: its panel shows, and a choice tab has its names.
        QCOMPARE(Windows::visiblePanels(), QStringList{panel});
        if (panel == QLatin1String("change"))
            QCOMPARE(Form3->FlatComboBox1->Items(), kNames);
    }

    void enterAndEscapePressNoButton_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");
        // Only the names of the buttons are used here; the functions beside them are not called,
        // since they read Form1 and Form3. Three buttons with three keys give nine rows, such as
        // "options, Enter".
        const std::map<QString, std::function<TFlatButton*()>> buttons = flatButtons();
        for (const auto& entry : buttons) {
            for (const auto& [name, key] :
                 {std::pair{"Enter", Qt::Key_Enter}, std::pair{"Return", Qt::Key_Return},
                  std::pair{"Escape", Qt::Key_Escape}})
                QTest::addRow("%s, %s", qPrintable(entry.first), name) << entry.first << int(key);
        }
    }

    void enterAndEscapePressNoButton()
    {
        QFETCH(QString, button);
        QFETCH(int, key);
        Windows windows;
        // Called after the windows are made, so the function returns a button of this test's own
        // windows.
        TFlatButton* control = flatButtons().at(button)();
        // Two of the buttons are on the main window, but Windows leaves the options dialog active,
        // so the button's own window has to come forward before it can take the focus.
        Windows::activate(control->window());
        control->setFocus();
        QVERIFY(control->hasFocus());
        QSignalSpy clicks(control, &TFlatButton::clicked);
        QTest::keyClick(control, Qt::Key(key));
        QCOMPARE(clicks.count(), 0);
    }

    void rollUpTabStaysMouseOnly()
    {
        Windows windows;
        Windows::activate(Form1);
        // The walk starts from a known control; each Tab press at the end of a round then moves
        // the focus one place on.
        Form1->FlatListBox1->setFocus();
        // Round the focus chain, trying every key that presses a control on the way.
        for (int step = 0; step < 12; ++step) {
            QWidget* focused = QApplication::focusWidget();
            QVERIFY(focused);
            // If the toolbar took the focus from Tab, it would turn up here on one of the twelve
            // rounds.
            QVERIFY(focused != Form1->DFSToolBar1);
            // The keys are sent straight to the toolbar although it never has the focus, so it
            // must ignore them by itself and not merely because the focus passes it by.
            for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Down})
                QTest::keyClick(Form1->DFSToolBar1, key);
            QVERIFY(Form1->DFSToolBar1->Maximized());
            QTest::keyClick(focused, Qt::Key_Tab);
        }
    }

    void focusedControlsShowAFrame_data()
    {
        QTest::addColumn<QString>("control");
        QTest::newRow("main list") << "main list";
        QTest::newRow("options button") << "options button";
        QTest::newRow("tab strip") << "tab strip";
        QTest::newRow("add button") << "add button";
    }

    void focusedControlsShowAFrame()
    {
        QFETCH(QString, control);
        Windows windows;
        const std::map<QString, QWidget*> controls{{"main list", Form1->FlatListBox1},
                                                   {"options button", Form1->FlatButton1},
                                                   {"tab strip", Form3->FlatTabControl1},
                                                   {"add button", Form3->FlatButton1}};
        QWidget* widget = controls.at(control);
        Windows::activate(widget->window());
        // The window may have given this very control the focus when it became active. Moving it
        // away first makes the first picture one without the focus, so the second can differ from
        // it.
        widget->window()->setFocus();
        widget->clearFocus();
        QVERIFY(!widget->hasFocus());
        const QImage without = widget->grab().toImage();
        widget->setFocus();
        QVERIFY(widget->hasFocus());
        // Any changed pixel is enough; the look of the frame is not fixed here.
        QVERIFY(widget->grab().toImage() != without);
    }

    // ---- screen readers ---------------------------------------------------------------------

    void listPresentsItsNames()
    {
        Windows windows;
        TFlatListBox* list = Form1->FlatListBox1;
        // Selecting the middle row, "Books", makes the state check below tell the rows apart: only
        // child 1 may report itself as selected.
        list->SetItemIndex(1);
        QAccessibleInterface* interface = accessible(list);
        QVERIFY(interface);
        QCOMPARE(interface->role(), QAccessible::List);
        QCOMPARE(childNames(interface), kNames);
        for (int i = 0; i < interface->childCount(); ++i) {
            QAccessibleInterface* item = interface->child(i);
            QCOMPARE(item->role(), QAccessible::ListItem);
            QCOMPARE(item->state().selected, i == 1);
            // The way up must match the way down: a child names the list as its parent, and the
            // list finds it again at the index it was taken from.
            QCOMPARE(item->parent(), interface);
            QCOMPARE(interface->indexOfChild(item), i);
        }
        // The first row is under its own rectangle.
        const QRect first = interface->child(0)->rect();
        // Both rect() and childAt() work in screen coordinates, so the centre can be passed on
        // without mapping it.
        QCOMPARE(interface->childAt(first.center().x(), first.center().y()), interface->child(0));

        // Names added later are children at once, in the list's order.
        list->AddMany({QStringLiteral("apples"), QStringLiteral("Zebra")});
        // Compared with the list itself and not with fixed names, so the test asks only that both
        // agree, wherever "apples" and "Zebra" are sorted in.
        QCOMPARE(childNames(interface), list->Items());
        list->Clear();
        // The interface fetched at the start is still the one asked, so it has to read the list
        // afresh and not keep the names it first saw.
        QCOMPARE(interface->childCount(), 0);
    }

    void tabStripPresentsNamedTabs()
    {
        Windows windows;
        QAccessibleInterface* interface = accessible(Form3->FlatTabControl1);
        QVERIFY(interface);
        QCOMPARE(interface->role(), QAccessible::PageTabList);
        QCOMPARE(childNames(interface).mid(0, 3), Form3->FlatTabControl1->Tabs());
        // The pages follow the tabs, so a screen reader finds the controls on them, and a
        // control's focus event leads to its place in the tree.
        const QList<QWidget*> pages{Form3->Panel1, Form3->Panel2, Form3->Panel3};
        // Three tabs and three pages make six children: 0 to 2 are the tabs, 3 to 5 the pages, so
        // Panel2 is child 4. The pages count even while their panel is hidden.
        QCOMPARE(interface->childCount(), 3 + int(pages.size()));
        for (int i = 0; i < pages.size(); ++i) {
            QCOMPARE(interface->child(3 + i), accessible(pages.at(i)));
            QCOMPARE(interface->indexOfChild(accessible(pages.at(i))), 3 + i);
        }
        // The tab's interface is fetched before the press and asked again after it, so its
        // selected state must follow the strip.
        QAccessibleInterface* erase = interface->child(2);
        QCOMPARE(erase->role(), QAccessible::PageTab);
        QVERIFY(interface->child(0)->state().selected);
        QVERIFY(!erase->state().selected);

        // A screen reader's press on a tab takes the way of a mouse press.
        QSignalSpy changes(Form3->FlatTabControl1, &TFlatTabControl::OnTabChanged);
        QAccessibleActionInterface* actions = erase->actionInterface();
        QVERIFY(actions);
        // The action has to do all that a switch does: send the signal once, bring up the erase
        // panel and move the selection.
        actions->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(changes.count(), 1);
        QCOMPARE(Windows::visiblePanels(), QStringList{"erase"});
        QVERIFY(erase->state().selected);
    }

    void textControlsAreNamed_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("name");
        // The map sorts the rows by control name, so they do not run in the order written here.
        // The names are compared to the letter: the memo on the add page begins with a capital C,
        // the one on the change page with a small one.
        for (const auto& [control, name] : std::map<QString, QString>{
                 {"main: entry pane", "contents"},
                 {"main: quick note", "quicknote"},
                 {"main: options", "options"},
                 {"main: about", "about"},
                 {"options: name field", "entry"},
                 {"options: add contents", "Contents of this entry"},
                 {"options: add this entry", "add this entry"},
                 {"options: change choice", "please choose"},
                 {"options: change contents", "contents of this entry"},
                 {"options: change entry", "change entry"},
                 {"options: erase choice", "Please choose an entry"},
                 {"options: erase this entry", "erase this entry"},
                 {"about: contact lines", "Scriva 1.9"},
                 {"about: link line", "You'll find more programs at velbrook.example"},
             })
            QTest::newRow(qPrintable(control)) << control << name;
    }

    void textControlsAreNamed()
    {
        QFETCH(QString, control);
        QFETCH(QString, name);
        Windows windows;
        // The form pointers are read here, after the windows are made. The About dialog's two
        // memos can be asked although that dialog is never shown.
        const std::map<QString, QWidget*> controls{
            {"main: entry pane", Form1->FlatMemo1},
            {"main: quick note", Form1->FlatMemo2},
            {"main: options", Form1->FlatButton1},
            {"main: about", Form1->FlatButton2},
            {"options: name field", Form3->FlatEdit1},
            {"options: add contents", Form3->FlatMemo1},
            {"options: add this entry", Form3->FlatButton1},
            {"options: change choice", Form3->FlatComboBox1},
            {"options: change contents", Form3->FlatMemo2},
            {"options: change entry", Form3->FlatButton2},
            {"options: erase choice", Form3->FlatComboBox2},
            {"options: erase this entry", Form3->FlatButton3},
            {"about: contact lines", Form2->FlatMemo1},
            {"about: link line", Form2->FlatMemo2},
        };
        QAccessibleInterface* interface = accessible(controls.at(control));
        QVERIFY(interface);
        QCOMPARE(interface->text(QAccessible::Name), name);
    }

    // ---- long names -------------------------------------------------------------------------

    void listCutsLongNamesAndShowsThemWhole_data() { addLongAndShortName(); }

    void listCutsLongNamesAndShowsThemWhole()
    {
        QFETCH(int, index);
        QFETCH(bool, cut);
        Windows windows;
        TFlatListBox* list = Form1->FlatListBox1;
        const QString name = list->Item(index);
        const QString shown = list->ShownText(index);
        const QRect row = list->ItemRect(index);
        if (cut) {
            QVERIFY2(shown.endsWith(QChar(0x2026)), qPrintable(shown));
            // The ellipsis is a single character, so chopping one leaves the visible part, which
            // must be the beginning of the full name: a cut in the middle or at the front would
            // fail.
            QVERIFY(name.startsWith(shown.chopped(1)));
            QVERIFY(list->fontMetrics().horizontalAdvance(shown) < row.width());
            QCOMPARE(toolTipAt(list, row.center()), name);
        } else {
            QCOMPARE(shown, name);
            // A name that fits gets no tip, since a tip would only repeat what the row already
            // shows.
            QCOMPARE(toolTipAt(list, row.center()), QString());
        }
        // The row still answers a click as its item, and the list keeps its order.
        QTest::mouseClick(list, Qt::LeftButton, {}, row.center());
        QCOMPARE(list->ItemIndex(), index);
        QCOMPARE(list->Items(), kNames);
    }

    void nameLabelCutsLongNamesAndShowsThemWhole_data() { addLongAndShortName(); }

    void nameLabelCutsLongNamesAndShowsThemWhole()
    {
        QFETCH(int, index);
        QFETCH(bool, cut);
        Windows windows;
        Form1->FlatListBox1->SetItemIndex(index);
        // The click handler is called directly, so the label follows the selection without a mouse
        // event.
        Form1->FlatListBox1Click();
        // The cast gives null if Label1 is not a TElidedLabel. text() must keep the whole name;
        // only ShownText() is cut.
        auto* label = qobject_cast<TElidedLabel*>(Form1->Label1);
        QVERIFY(label);
        const QString name = kNames.at(index);
        QCOMPARE(label->text(), name);
        // The label ends where the entry pane ends.
        QVERIFY(label->geometry().right() <= Form1->FlatMemo1->geometry().right());
        if (cut) {
            QVERIFY2(label->ShownText().endsWith(QChar(0x2026)), qPrintable(label->ShownText()));
            QCOMPARE(toolTipAt(label, label->rect().center()), name);
        } else {
            QCOMPARE(label->ShownText(), name);
            // With a short name the label is only as wide as its text needs and does not stretch
            // to the end of the entry pane.
            QCOMPARE(label->width(), label->sizeHint().width());
            QCOMPARE(toolTipAt(label, label->rect().center()), QString());
        }
    }

    void choiceCutsLongNamesAndShowsThemWhole_data() { addLongAndShortName(); }

    void choiceCutsLongNamesAndShowsThemWhole()
    {
        QFETCH(int, index);
        QFETCH(bool, cut);
        Windows windows;
        // The drop-down list gets its names when its tab is opened, so the switch has to come
        // before an item can be chosen.
        Form3->FlatTabControl1->SelectTab(1);
        TFlatComboBox* choice = Form3->FlatComboBox1;
        choice->SetItemIndex(index);
        const QString name = kNames.at(index);
        const QString expectedTip = cut ? name : QString();
        // Closed: the chosen name, cut to the control.
        if (cut)
            QVERIFY2(choice->ShownText().endsWith(QChar(0x2026)), qPrintable(choice->ShownText()));
        else
            QCOMPARE(choice->ShownText(), name);
        // The hover is near the left edge at half the height, where the name begins.
        QCOMPARE(toolTipAt(choice, QPoint(10, choice->height() / 2)), expectedTip);
        // Open: the name's row, cut the same way.
        choice->showPopup();
        // Fetched only after showPopup(), and checked for null as well as for being visible. The
        // row's rectangle is in this window's coordinates, so the hover goes to it and not to the
        // closed control.
        QWidget* dropDown = choice->DropDownWindow();
        QVERIFY(dropDown && dropDown->isVisible());
        QCOMPARE(toolTipAt(dropDown, choice->DropDownRowRect(index).center()), expectedTip);
        // Closed again so that no open drop-down is left over when the windows go.
        choice->hidePopup();
    }

private:
    // Shared by the three tests on long names, in the list, the label and the drop-down. The
    // indexes point into kNames, so a change to its order has to be followed here.
    static void addLongAndShortName()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("cut");
        QTest::newRow("long name") << 0 << true;
        QTest::newRow("short name") << 1 << false;
    }

    // Functions instead of pointers, because the _data function asks for this map before the test
    // has made its windows. Each one reads Form1 or Form3 only when it is called.
    static std::map<QString, std::function<TFlatButton*()>> flatButtons()
    {
        return {{"options",
                 [] {
                     return Form1->FlatButton1;
                 }},
                {"about",
                 [] {
                     return Form1->FlatButton2;
                 }},
                {"add this entry", [] {
                     return Form3->FlatButton1;
                 }}};
    }
};

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
