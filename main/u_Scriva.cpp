#include "main/u_Scriva.h"

#include "about/u_ScrivaInfo.h"
#include "editor/u_ScrivaEinst.h"
#include "platform/desktopwindow.h"
#include "store/datafile.h"
#include "store/datafolderlock.h"
#include "store/knownfile.h"
#include "store/notestore.h"
#include "store/outsidechange.h"
#include "widgets/TDFSToolBar.h"
#include "widgets/TElidedLabel.h"
#include "widgets/TFlatButton.h"
#include "widgets/TFlatListBox.h"
#include "widgets/TFlatMemo.h"
#include "widgets/TTrayIcon.h"
#include "widgets/accessibility.h"
#include "widgets/colors.h"
#include "widgets/placement.h"
#include "widgets/pngpicture.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QWindow>

TForm1* Form1 = nullptr;
std::int32_t MiniTop = 0;
std::int32_t MiniLeft = 0;
std::int32_t MaxiTop = 0;
std::int32_t MaxiLeft = 0;
std::int32_t EntryCount = 0;

void ResetScrivaUnitState()
{
    MiniTop = MiniLeft = MaxiTop = MaxiLeft = 0;
    EntryCount = 0;
}

namespace
{

// The read-only pane of the opened entry's lines.
constexpr QRect kEntryPane(88, 40, 138, 97);

QWidget* makePanel(QWidget* parent, const QRect& bounds)
{
    auto* panel = new QWidget(parent);
    panel->setGeometry(bounds);
    return panel;
}

/// The main window's colours from the theme: clBtnFace behind the list's panel and the roll-up
/// tab, cl3DLight on the panels and the memos.
void themeMainWindow(TForm1* form)
{
    colors::SetFace(form, colors::ButtonFace());
    form->DFSToolBar1->TabColor = colors::ButtonFace();
    form->DFSToolBar1->update();
    colors::SetFace(form->Panel1, colors::ButtonFace());
    colors::SetFace(form->Panel2, colors::Light3D());
    colors::SetFace(form->Panel3, colors::Light3D());
    for (TFlatMemo* memo : {form->FlatMemo1, form->FlatMemo2}) {
        memo->SetFlatColor(colors::Light3D());
        memo->SetFocusColor(colors::Light3D());
    }
    form->FlatMemo2->SetBorderColor(colors::Light3D());
}

} // namespace

// A dialog-type window, not a tool window: X11 window managers give a utility window no focus
// when it appears and leave it out of Alt+Tab once it is off the task bar, so the program's only
// window would never take the keyboard. The hints ask for a caption with a close button only.
TForm1::TForm1()
    : QWidget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(QStringLiteral(".Scriva."));
    setFont(WindowFont());

    {
        const WindowFontAsDefault textControlsFont;
        createControls();
    }
    colors::FollowTheme(this, [this] { themeMainWindow(this); });
    createTimers();
    createTrayAndMenu();
    SetAutoSize(true);

    // The guard runs once every component exists and before anything touches the data
    // folder: a second copy ends here without backup, load or save. The folder's own lock
    // also stops a copy of another session or machine that shares the folder.
    m_dataFolderLock = std::make_unique<store::DataFolderLock>();
    if (!TrayIcon1->Loaded() || !store::ClaimDataFolder(*m_dataFolderLock)) {
        m_secondCopy = true;
        Timer1->stop();
        Timer3->stop();
        return;
    }
    FormCreate();
    m_created = true;
}

TForm1::~TForm1()
{
    // An end that writes nothing need not wait for the start-up backup of a large notebook:
    // the data file stays as it is, and so does the older backup.
    if (m_created && m_loadRan && SaveHeaderAndQuickNoteWritesNothing())
        AbandonStartupBackup();
    // Nothing ends while a save is still being written, with or without an exit save.
    WaitForBackgroundSaves();
    // The exit save writes the window's state over the data file; before the load has run
    // that state is empty and would erase the quick note, so a program ended that early
    // (a signal at start) leaves the data file alone.
    if (m_created && m_loadRan)
        FormDestroy();
    store::ForgetDataFile();
    if (Form1 == this)
        Form1 = nullptr;
}

void TForm1::createControls()
{
    DFSToolBar1 = new TDFSToolBar(this);
    DFSToolBar1->setGeometry(0, 0, 248, 248);
    connect(DFSToolBar1, &TDFSToolBar::OnResize, this, &TForm1::KlickSoundExecute);
    connect(DFSToolBar1, &TDFSToolBar::OnMaximize, this, &TForm1::DFSToolBar1Maximize);
    connect(DFSToolBar1, &TDFSToolBar::OnRestore, this, &TForm1::DFSToolBar1Restore);

    Panel1 = makePanel(DFSToolBar1->Contents(), QRect(0, 2, 237, 244));
    Panel2 = makePanel(Panel1, QRect(0, 0, 233, 152));

    Label1 = new TElidedLabel(QStringLiteral("contents:"), Panel2);
    Label1->move(89, 27);
    // An entry's name is shown up to the pane's right edge, cut there when it is longer.
    Label1->setMaximumWidth(kEntryPane.right() + 1 - Label1->x());
    Label1->adjustSize();

    FlatListBox1 = new TFlatListBox(Panel2);
    FlatListBox1->setGeometry(6, 9, 79, 138);
    connect(FlatListBox1, &TFlatListBox::OnClick, this, &TForm1::FlatListBox1Click);

    FlatMemo1 = new TFlatMemo(Panel2);
    FlatMemo1->setGeometry(kEntryPane);
    FlatMemo1->SetReadOnly(true);
    NameAfterCaption(FlatMemo1, Label1->text());

    FlatButton1 = new TFlatButton(QStringLiteral("options"), Panel2);
    FlatButton1->setGeometry(141, 4, 47, 19);
    connect(FlatButton1, &TFlatButton::clicked, this, &TForm1::FlatButton1Click);

    FlatButton2 = new TFlatButton(QStringLiteral("about"), Panel2);
    FlatButton2->setGeometry(191, 4, 35, 19);
    connect(FlatButton2, &TFlatButton::clicked, this, &TForm1::FlatButton2Click);

    Panel3 = makePanel(Panel1, QRect(0, 154, 233, 90));
    // The Fusion style draws a group box's frame from a picture it loads by name.
    CachePngPicture(QStringLiteral(":/qt-project.org/styles/commonstyle/images/fusion_groupbox.png"));
    GroupBox1 = new QGroupBox(QStringLiteral("quicknote:"), Panel3);
    GroupBox1->setGeometry(5, 1, 224, 86);

    FlatMemo2 = new TFlatMemo(GroupBox1);
    FlatMemo2->setGeometry(4, 13, 215, 71);
    connect(FlatMemo2, &TFlatMemo::OnChange, this, &TForm1::FlatMemo2Change);
    // Every autosave tick takes the whole quick note; a long one must not hold up typing.
    FlatMemo2->FollowText();
    NameAfterCaption(FlatMemo2, GroupBox1->title());

    ActionList1 = new TActionList(this);
    KlickSound = new QAction(QStringLiteral("KlickSound"), ActionList1);
    connect(KlickSound, &QAction::triggered, this, &TForm1::KlickSoundExecute);

    FlatListBox1->setFocus();
    setFocusProxy(FlatListBox1);
}

void TForm1::createTimers()
{
    Timer1 = new QTimer(this);
    Timer1->setInterval(100);
    connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    Timer1->start();

    Timer2 = new QTimer(this);
    Timer2->setInterval(500);
    connect(Timer2, &QTimer::timeout, this, &TForm1::Timer2Timer);

    Timer3 = new QTimer(this);
    Timer3->setInterval(30000);
    connect(Timer3, &QTimer::timeout, this, &TForm1::Timer3Timer);
    Timer3->start();
}

void TForm1::SetAutoSize(bool on)
{
    m_autoSize = on;
    if (on)
        setFixedSize(DFSToolBar1->width(), DFSToolBar1->height());
}

void TForm1::SetOuterSize(int width, int height)
{
    // The client area, which the tool bar fills, keeps its width whatever frame the window
    // system draws around it.
    setFixedSize(width - kFrameWidth, height - kFrameHeight);
    DFSToolBar1->resize(this->width(), DFSToolBar1->height());
    if (m_autoSize)
        SetAutoSize(true);
}

// Where the window system does not let a program place its windows (native Wayland), the
// window's position is the one last asked for: what it reports there is not where the window
// stands, and saving it would overwrite the remembered positions with numbers that mean nothing.
int TForm1::Top() const
{
    return platform::CanPlaceWindows() ? y() : m_askedPosition.y();
}
int TForm1::Left() const
{
    return platform::CanPlaceWindows() ? x() : m_askedPosition.x();
}
void TForm1::SetTop(int top)
{
    SetPosition(QPoint(Left(), top));
}
void TForm1::SetLeft(int left)
{
    SetPosition(QPoint(left, Top()));
}
void TForm1::SetPosition(QPoint topLeft)
{
    m_askedPosition = topLeft;
    move(topLeft);
}

void TForm1::setVisible(bool visible)
{
    if (visible && !m_shown)
        centreOnScreen();
    // Window managers read the task-bar rule when the window is mapped, each time it is.
    if (visible && !isVisible())
        platform::SetTaskBarEntry(this, NeedsTaskBarEntry());
    QWidget::setVisible(visible);
}

void TForm1::centreOnScreen()
{
    // The position is that of the outer frame, so the frame's size is centred.
    CentreOnScreen(this, QSize(width() + kFrameWidth, height() + kFrameHeight));
    m_askedPosition = pos();
}

void TForm1::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        // The first expose is the first paint: the window paints itself as it is handled.
        if (QWindow* window = windowHandle())
            window->installEventFilter(this);
        FormShow();
    }
}

void TForm1::closeEvent(QCloseEvent* event)
{
    // Closing the main window is never refused and always ends the program.
    event->accept();
    QCoreApplication::quit();
}

void TForm1::FormCreate()
{
    EnsureDataFolder();
    MakeStartupBackupInBackground();
}

void TForm1::FormShow()
{
    // There is no separate application window to hide: the window itself asks to be left off
    // the task bar before each showing (setVisible).
}

void TForm1::FormDestroy()
{
    SaveHeaderAndQuickNote();
}

void TForm1::Timer1Timer()
{
    Timer1->stop();
    QWindow* window = windowHandle();
    if (isVisible() && window && !window->isExposed()) {
        // Not on the screen yet (a busy machine or window manager can outlast the timer):
        // the load waits until the window has been exposed and painted, so that it never
        // stands black through a long load; if it is never exposed, a second is enough.
        m_loadWaitsForExpose = true;
        window->installEventFilter(this);
        QTimer::singleShot(kLongestWaitForExpose, this, &TForm1::loadOnce);
        return;
    }
    if (isVisible())
        repaint();
    loadOnce();
}

bool TForm1::NeedsTaskBarEntry() const
{
    // Without a notification area the task bar and Alt+Tab are the only ways back to a
    // covered window.
    return !TrayIcon1->HostPresent();
}

void TForm1::BringToFront()
{
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    // A dialog that closes gives the keyboard back to the main window, whatever the window
    // manager would pick next.
    if (event->type() == QEvent::Hide && !event->spontaneous() && (watched == Form2 || watched == Form3) &&
        isVisible()) {
        BringToFront();
        return QWidget::eventFilter(watched, event);
    }
    if (event->type() == QEvent::Expose && watched == windowHandle() && windowHandle()->isExposed()) {
        // The window paints itself as the expose event is handled; what waits for it comes after.
        watched->removeEventFilter(this);
        QTimer::singleShot(0, this, &TForm1::windowOnScreen);
    }
    return QWidget::eventFilter(watched, event);
}

void TForm1::windowOnScreen()
{
    finishStart();
    if (m_loadWaitsForExpose)
        loadOnce();
}

void TForm1::finishStart()
{
    if (m_startFinished)
        return;
    m_startFinished = true;
    // Registering the icon with the tray host, and the program icon's large sizes (a window
    // switcher's, a screen's at twice the scale), cost a bare window's start-up time again
    // and show nothing that the user could see before the window itself.
    TrayIcon1->PlaceIcon();
    QGuiApplication::setWindowIcon(TrayIcon1->Icon());
}

void TForm1::loadOnce()
{
    if (m_loadRan)
        return;
    if (QWindow* window = windowHandle())
        window->removeEventFilter(this);
    m_loadRan = true;
    finishStart();
    LoadNotes();
    // Another program (a sync tool, an editor) may change the file from now on.
    WatchDataFile(this);
    // A backup that failed before the window was up has waited for it.
    QTimer::singleShot(0, this, [] { TellFailedStartupBackup(); });
}

void TForm1::FlatMemo2Change()
{
    FlatMemo2->Tag = 1;
}

void TForm1::Timer3Timer()
{
    if (FlatMemo2->Tag != 0) {
        FlatMemo2->Tag = 0;
        // The file work runs beside the window: copying a large entry area takes longer than
        // a window may stand still.
        SaveHeaderAndQuickNoteInBackground();
    }
}

namespace
{

/// A dialog is made the first time it is asked for, not at start: the main window shows
/// without waiting for it, and a session that never opens it never holds it. The program's
/// end destroys it with the others (app/main.cpp).
template <typename Dialog> Dialog* madeOnFirstUse(Dialog*& dialog)
{
    if (!dialog)
        dialog = new Dialog;
    return dialog;
}

void showModeless(QWidget* dialog, TForm1* owner)
{
    platform::KeepWithOwner(dialog, owner);
    dialog->installEventFilter(owner);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

} // namespace

void TForm1::FlatButton1Click()
{
    KlickSoundExecute();
    showModeless(madeOnFirstUse(Form3), this);
}

void TForm1::FlatButton2Click()
{
    KlickSoundExecute();
    showModeless(madeOnFirstUse(Form2), this);
}
