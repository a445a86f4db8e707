#pragma once

#include <QObject>
#include <QPoint>
#include <QWidget>
#include <cstdint>
#include <memory>

class QAction;
class QGroupBox;
class QLabel;
class QMenu;
class QTimer;
class TDFSToolBar;
class TFlatButton;
class TFlatListBox;
class TFlatMemo;
class TTrayIcon;
namespace store
{
class DataFolderLock;
}

/// Action list of the main window; its Tag is the click-sound suppression flag.
class TActionList : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    int Tag = 0;
};

/// The main window: entry list, entry pane, quick note, the roll-up tool bar, the timers,
/// the tray icon and its menu.
class TForm1 : public QWidget
{
    Q_OBJECT
public:
    TForm1();
    ~TForm1() override;

    TDFSToolBar* DFSToolBar1;
    QWidget* Panel1;
    QWidget* Panel2;
    QLabel* Label1;
    TFlatListBox* FlatListBox1;
    TFlatMemo* FlatMemo1;
    TFlatButton* FlatButton1;
    TFlatButton* FlatButton2;
    QWidget* Panel3;
    QGroupBox* GroupBox1;
    TFlatMemo* FlatMemo2;
    TActionList* ActionList1;
    QAction* KlickSound;
    QTimer* Timer1;
    QTimer* Timer2;
    QTimer* Timer3;
    QMenu* PopupMenu1;
    QAction* ueberScrivaIt1;
    QAction* Einstellungen1;
    QAction* Homepagebesuchen1;
    QAction* beenden1;
    TTrayIcon* TrayIcon1;

    /// True when the single-instance guard found another copy: this one must end at once,
    /// without backup, load or save.
    bool IsSecondCopy() const { return m_secondCopy; }

    /// Whether the deferred load has run (successfully or not).
    bool LoadRan() const { return m_loadRan; }

    /// The frame that the outer sizes of the two modes allow for: 3 pixels on each side and
    /// a 16-pixel caption bar, so that 254 x 271 holds a client area 248 pixels wide and 68 x 34
    /// one 62 pixels wide.
    static constexpr int kFrameWidth = 2 * 3;
    static constexpr int kFrameHeight = 2 * 3 + 16;

    /// Centres the window on the screen when it is shown for the first time.
    void setVisible(bool visible) override;

    /// Window AutoSize: on, the client area fits around the tool bar.
    void SetAutoSize(bool on);
    bool AutoSize() const { return m_autoSize; }
    /// Outer (frame) size and position, as the roll-up modes use them. Where the window system
    /// places windows itself (native Wayland), Top() and Left() are the position last asked for.
    void SetOuterSize(int width, int height);
    int Top() const;
    int Left() const;
    void SetTop(int top);
    void SetLeft(int left);
    void SetPosition(QPoint topLeft);

    /// Whether the window shows a task-bar button: only while no notification area holds the
    /// tray icon.
    bool NeedsTaskBarEntry() const;
    /// Restores the window if it is minimised, raises it and gives it the keyboard.
    void BringToFront();

public slots:
    void DFSToolBar1Maximize();
    void DFSToolBar1Restore();
    void FlatButton2Click();
    void KlickSoundExecute();
    void FlatButton1Click();
    void Timer1Timer();
    void Timer2Timer();
    void FlatListBox1Click();
    void FormDestroy();
    void FlatMemo2Change();
    void Timer3Timer();
    void FormShow();
    void beenden1Click();
    void Homepagebesuchen1Click();
    void FormCreate();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void createControls();
    void createTimers();
    void createTrayAndMenu();
    void centreOnScreen();
    /// The deferred load, once per run.
    void loadOnce();
    /// Runs one turn after the window's first paint.
    void windowOnScreen();
    /// What the user cannot see before the window is on the screen, once per run: at the
    /// window's first paint, or at the load when the window was never painted.
    void finishStart();

    static constexpr int kLongestWaitForExpose = 1000;

    bool m_secondCopy = false;
    /// Held for the whole run and freed once the exit save is made, before a restart starts.
    std::unique_ptr<store::DataFolderLock> m_dataFolderLock;
    bool m_created = false;
    bool m_autoSize = true;
    bool m_shown = false;
    QPoint m_askedPosition;
    bool m_loadRan = false;
    bool m_loadWaitsForExpose = false;
    bool m_startFinished = false;
};

extern TForm1* Form1;
extern std::int32_t MiniTop;
extern std::int32_t MiniLeft;
extern std::int32_t MaxiTop;
extern std::int32_t MaxiLeft;
extern std::int32_t EntryCount;

/// Moves the main window just far enough to be fully visible on the nearest screen when it
/// lies entirely outside every screen; a window on some screen stays where it is. Where the
/// window system places windows itself (native Wayland), nothing is moved.
void PlaceMainWindow(TForm1* form);

/// Puts the unit's globals back to their start values (tests that build several windows).
void ResetScrivaUnitState();
