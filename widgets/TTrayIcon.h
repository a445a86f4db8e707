#pragma once

#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QString>
#include <memory>

class QLockFile;
class QMenu;
class QSystemTrayIcon;
class QTimer;

/// The program's icon in the notification area, and the single-instance guard.
///
/// The properties may be set in any order; the icon is placed only by PlaceIcon(), once
/// Loaded() has found the guard free, so a copy that has to end never shows an icon at all.
/// Without a notification area the component shows nothing and the program runs on; on X11
/// the toolkit places the icon as soon as a tray host appears, also after the host was
/// restarted.
///
/// A right click on the icon opens PopupMenu at the mouse. ToForeground() comes first, and
/// the menu waits until the window system has settled where the keyboard focus is: a menu
/// opened while the news that the focus had left the program was still on its way would be
/// closed by that news a moment later, and the click would be lost.
///
/// The guard is a lock file named IDMessage + ".lock" in the user's private runtime folder.
class TTrayIcon : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxToolTipLength = 62;

    explicit TTrayIcon(QObject* parent = nullptr);
    ~TTrayIcon() override;

    bool Active() const { return m_active; }
    void SetActive(bool active);
    QIcon Icon() const { return m_icon; }
    void SetIcon(const QIcon& icon);
    QString ToolTip() const { return m_toolTip; }
    /// Keeps the first 62 characters.
    void SetToolTip(const QString& text);
    QString IDMessage;
    bool ShowApp = false;
    QMenu* PopupMenu = nullptr;

    /// Runs the guard named by IDMessage, once all properties are set. False when another
    /// running copy holds it: this copy must end at once. Otherwise the guard is held until
    /// the component is destroyed (unless it could not be made at all), and HostPresent()
    /// tells whether a notification area is there.
    bool Loaded();
    /// Places the icon in the notification area, after Loaded() let the copy run; once.
    /// Placing it registers the icon with the tray host (over D-Bus or as an embedded X11
    /// window), which an owner may leave until its own window is on the screen.
    void PlaceIcon();

    /// Whether this component holds the guard.
    bool HoldsGuard() const { return m_guard != nullptr; }
    /// The guard's path for IDMessage; empty when the user has no usable private runtime folder.
    QString GuardPath() const;

    /// The toolkit's icon, for tests; null until PlaceIcon().
    QSystemTrayIcon* SystemTrayIcon() const { return m_tray; }

    /// Whether a notification area is there to show the icon, known from Loaded() on. On X11
    /// it is watched from PlaceIcon() on, since a tray host may come and go while the program
    /// runs.
    bool HostPresent() const { return m_hostPresent; }

signals:
    /// A notification area appeared or went away.
    void HostChanged(bool present);
    /// A right click asks for the menu: the program is to come to the front before it opens.
    void ToForeground();

private:
    void update();
    void checkHost();
    void menuRequested();
    void openMenu();

    static constexpr int kHostCheckMs = 2000;
    // How long the menu waits for the keyboard focus to come to the program. A window manager
    // may refuse it (focus-stealing prevention); the menu opens then all the same.
    static constexpr int kMenuFocusWaitMs = 300;

    bool m_active = false;
    bool m_loaded = false;
    bool m_hostPresent = false;
    QIcon m_icon;
    QString m_toolTip;
    QSystemTrayIcon* m_tray = nullptr;
    QTimer* m_menuFocusWait = nullptr;
    QPoint m_menuAt;
    std::unique_ptr<QLockFile> m_guard;
};
