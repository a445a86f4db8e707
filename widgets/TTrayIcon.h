#pragma once

#include <QIcon>
#include <QObject>
#include <QString>
#include <memory>

class QLockFile;
class QMenu;
class QSystemTrayIcon;

/// The program's icon in the notification area, and the single-instance guard.
///
/// The guard is a lock file named IDMessage + ".lock" in the user's runtime folder; a lock
/// left by a copy that was killed is taken over. Without a notification area the component
/// shows nothing and the program runs on.
class TTrayIcon : public QObject
{
    Q_OBJECT
public:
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

    /// Runs the guard named by IDMessage. False when another copy holds it: this copy must
    /// end at once; its icon has already been taken away again.
    bool Loaded();

    /// The toolkit's icon, for tests; null while inactive.
    QSystemTrayIcon* SystemTrayIcon() const { return m_tray; }

private:
    void update();

    bool m_active = false;
    QIcon m_icon;
    QString m_toolTip;
    QSystemTrayIcon* m_tray = nullptr;
    std::unique_ptr<QLockFile> m_guard;
};
