#include "editor/u_ScrivaEinst.h"

#include "main/u_Scriva.h"
#include "platform/application.h"
#include "platform/messagebox.h"
#include "store/notestore.h"
#include "widgets/TFlatButton.h"
#include "widgets/TFlatComboBox.h"
#include "widgets/TFlatEdit.h"
#include "widgets/TFlatListBox.h"
#include "widgets/TFlatMemo.h"
#include "widgets/TFlatTabControl.h"
#include "widgets/accessibility.h"
#include "widgets/colors.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QGuiApplication>
#include <QScreen>
#include <QShortcut>

TForm3* Form3 = nullptr;

namespace
{

bool g_restartRequested = false;

// A drop-down text that stands for "nothing chosen", besides the empty one.
const QString kChoosePrompt = QStringLiteral("Please choose an item");

QWidget* makePanel(QWidget* parent, const QRect& bounds)
{
    auto* panel = new QWidget(parent);
    panel->setGeometry(bounds);
    return panel;
}

/// The dialog's colours from the theme: cl3DLight everywhere, the memos and the name field
/// on it while they are not in use.
void themeOptionsDialog(TForm3* form)
{
    for (QWidget* face : {static_cast<QWidget*>(form), form->Panel1, form->Panel2, form->Panel3})
        colors::SetFace(face, colors::Light3D());
    form->FlatMemo1->SetFlatColor(colors::Light3D());
    form->FlatMemo2->SetFlatColor(colors::Light3D());
    form->FlatEdit1->SetFlatColor(colors::Light3D());
}

QGroupBox* makeGroupBox(const QString& caption, QWidget* parent, const QRect& bounds)
{
    auto* box = new QGroupBox(caption, parent);
    box->setGeometry(bounds);
    return box;
}

TFlatMemo* makeContentsMemo(QGroupBox* parent)
{
    auto* memo = new TFlatMemo(parent);
    NameAfterCaption(memo, parent->title());
    memo->setGeometry(7, 16, 138, 97);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return memo;
}

TFlatComboBox* makeChoiceList(QGroupBox* parent, const QRect& bounds)
{
    auto* list = new TFlatComboBox(parent);
    NameAfterCaption(list, parent->title());
    list->setGeometry(bounds);
    return list;
}

/// Whether a name was chosen on the change or erase tab; tells the user when not.
bool chosen(const QString& name)
{
    if (!name.isEmpty() && name != kChoosePrompt)
        return true;
    platform::ShowPlainMessage(QStringLiteral("Please choose an item first!"));
    return false;
}

/// A name is one line of the data file: every line break in it (CR LF counted once) becomes
/// a blank, whether typed or pasted.
QString oneLine(QString name)
{
    name.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    for (QChar& c : name) {
        switch (c.unicode()) {
        case u'\n':
        case u'\v':
        case u'\f':
        case u'\r':
        case 0x85:
        case QChar::LineSeparator:
        case QChar::ParagraphSeparator:
            c = QLatin1Char(' ');
            break;
        default:
            break;
        }
    }
    return name;
}

} // namespace

bool RestartRequested()
{
    // An end signal while the program ends for its restart (a logout, the user's kill)
    // means end: the exit save runs as always, but no new copy comes up.
    return g_restartRequested && !platform::EndSignalReceived();
}

TForm3::TForm3()
    : TCentredFirstTime<QWidget>(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                              Qt::WindowCloseButtonHint)
{
    g_restartRequested = false;
    setWindowTitle(QStringLiteral("options"));
    setFont(WindowFont());
    setFixedSize(313, 223);

    FlatTabControl1 = new TFlatTabControl(this);
    FlatTabControl1->setGeometry(3, 7, 308, 210);
    FlatTabControl1->SetTabs({QStringLiteral("add an entry"), QStringLiteral("change an entry"),
                              QStringLiteral("erase an entry")});
    connect(FlatTabControl1, &TFlatTabControl::OnTabChanged, this, &TForm3::FlatTabControl1TabChanged);

    // Within each panel the button is created first: it comes first in the tab order.
    Panel1 = makePanel(FlatTabControl1, QRect(7, 23, 293, 181));
    FlatButton1 = new TFlatButton(QStringLiteral("add this entry"), Panel1);
    FlatButton1->setGeometry(203, 22, 76, 19);
    connect(FlatButton1, &TFlatButton::clicked, this, &TForm3::FlatButton1Click);
    GroupBox1 = makeGroupBox(QStringLiteral("entry:"), Panel1, QRect(8, 0, 153, 42));
    FlatEdit1 = new TFlatEdit(GroupBox1);
    FlatEdit1->setGeometry(7, 16, 138, 19);
    NameAfterCaption(FlatEdit1, GroupBox1->title());
    GroupBox2 = makeGroupBox(QStringLiteral("Contents of this entry:"), Panel1, QRect(8, 52, 153, 121));
    FlatMemo1 = makeContentsMemo(GroupBox2);

    Panel2 = makePanel(FlatTabControl1, QRect(9, 21, 293, 181));
    FlatButton2 = new TFlatButton(QStringLiteral("change entry"), Panel2);
    FlatButton2->setGeometry(209, 22, 72, 19);
    connect(FlatButton2, &TFlatButton::clicked, this, &TForm3::FlatButton2Click);
    GroupBox7 = makeGroupBox(QStringLiteral("please choose:"), Panel2, QRect(0, 4, 154, 46));
    FlatComboBox1 = makeChoiceList(GroupBox7, QRect(10, 17, 136, 21));
    connect(FlatComboBox1, &TFlatComboBox::OnChange, this, &TForm3::FlatComboBox1Change);
    GroupBox4 = makeGroupBox(QStringLiteral("contents of this entry:"), Panel2, QRect(1, 58, 153, 121));
    FlatMemo2 = makeContentsMemo(GroupBox4);
    Panel2->hide();

    Panel3 = makePanel(FlatTabControl1, QRect(6, 21, 293, 181));
    FlatButton3 = new TFlatButton(QStringLiteral("erase this entry"), Panel3);
    FlatButton3->setGeometry(209, 63, 80, 19);
    connect(FlatButton3, &TFlatButton::clicked, this, &TForm3::FlatButton3Click);
    GroupBox5 = makeGroupBox(QStringLiteral("Please choose an entry:"), Panel3, QRect(7, 48, 171, 47));
    FlatComboBox2 = makeChoiceList(GroupBox5, QRect(8, 18, 153, 21));
    Panel3->hide();

    // The tabs switch from anywhere in the dialog as well, as a tab dialog's do; the keys
    // take the same way as a press on the tab.
    const auto switchBy = [this](int steps) {
        return [this, steps] {
            FlatTabControl1->SelectTabCyclic(steps);
        };
    };
    new QShortcut(QKeySequence::NextChild, this, switchBy(1));
    new QShortcut(QKeySequence::PreviousChild, this, switchBy(-1));
    // X11 reports Ctrl+Shift+Tab as Backtab, which the toolkit then matches as Ctrl+Shift+Tab or
    // Ctrl+Backtab but never as the Ctrl+Shift+Backtab of the binding above. One of those two is
    // enough: with both, the match would be ambiguous and neither would fire.
    new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), this, switchBy(-1));
    new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_PageDown), this, switchBy(1));
    new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_PageUp), this, switchBy(-1));

    colors::FollowTheme(this, [this] { themeOptionsDialog(this); });
    FlatTabControl1->setFocus();
}

void TForm3::FlatTabControl1TabChanged()
{
    Panel1->hide();
    Panel2->hide();
    Panel3->hide();
    // The lists are taken afresh from the main list each time, so a name never stands twice.
    switch (FlatTabControl1->TabIndex()) {
    case 0:
        Panel1->show();
        break;
    case 1:
        FlatComboBox1->SetItems(Form1->FlatListBox1->Items());
        Panel2->show();
        break;
    case 2:
        FlatComboBox2->SetItems(Form1->FlatListBox1->Items());
        Panel3->show();
        break;
    }
}

void TForm3::FlatComboBox1Change()
{
    ReadEntryContents(FlatComboBox1->Text(), FlatMemo2, nullptr);
}

void TForm3::FlatButton1Click()
{
    Form1->KlickSoundExecute();
    // The name goes in as typed: empty names, names in use and blanks are all accepted.
    const QString name = oneLine(FlatEdit1->Text());
    if (!AppendEntry(name, FlatMemo1))
        return;
    hide();
    FlatEdit1->SetText(QString());
    FlatMemo1->Clear();
    close();
    RestartAfterEdit();
}

void TForm3::FlatButton2Click()
{
    Form1->KlickSoundExecute();
    const QString name = FlatComboBox1->Text();
    if (!chosen(name))
        return;
    // One rewrite: when the new section cannot be written the old one stays in the file.
    if (!ChangeEntry(name, FlatMemo2))
        return;
    hide();
    close();
    RestartAfterEdit();
}

void TForm3::FlatButton3Click()
{
    Form1->KlickSoundExecute();
    const QString name = FlatComboBox2->Text();
    if (!chosen(name))
        return;
    RemoveEntry(name);
    hide();
    RestartAfterEdit();
}

void TForm3::RestartAfterEdit()
{
    SaveHeaderAndQuickNote();
    g_restartRequested = true;
    QCoreApplication::quit();
}
