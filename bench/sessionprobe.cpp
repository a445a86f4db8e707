#include "sessionprobe.h"

#include "editor/u_ScrivaEinst.h"
#include "main/u_Scriva.h"
#include "store/notestore.h"
#include "widgets/TFlatComboBox.h"
#include "widgets/TFlatListBox.h"
#include "widgets/TFlatMemo.h"
#include "widgets/TFlatTabControl.h"

#include <QApplication>
#include <QStringList>
#include <cstdlib>

namespace
{

void paintAll()
{
    QCoreApplication::processEvents();
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible())
            window->repaint();
}

/// What an autosave tick does after the user typed: the save is on the disk before the next
/// step, so that step comes right after the program's own write.
void typeAndAutosave(const QString& typed)
{
    Form1->FlatMemo2->SetLines({typed});
    Form1->Timer3Timer();
    WaitForBackgroundSaves();
    paintAll();
}

bool openMiddleEntry()
{
    Form1->FlatListBox1->SetItemIndex(Form1->FlatListBox1->Count() / 2);
    Form1->FlatListBox1Click();
    paintAll();
    return !Form1->FlatMemo1->Lines().isEmpty();
}

bool openAndCloseDropDown()
{
    Form1->FlatButton1Click();
    Form3->FlatTabControl1->SelectTab(1);
    Form3->FlatComboBox1->showPopup();
    paintAll();
    const bool shown = QApplication::activePopupWidget() != nullptr &&
                       Form3->FlatComboBox1->count() == Form1->FlatListBox1->Count();
    Form3->FlatComboBox1->hidePopup();
    Form3->close();
    paintAll();
    return shown;
}

} // namespace

void RunSession()
{
    typeAndAutosave(QStringLiteral("typed in the session"));
    const bool opened = openMiddleEntry();
    const bool dropped = openAndCloseDropDown();
    // A step that did nothing would make the session look lighter than it is: such a run
    // ends at once with a status that the probe counts as failed.
    if (!opened || !dropped)
        std::_Exit(1);
    typeAndAutosave(QStringLiteral("typed again"));
    QCoreApplication::quit();
}
