#include "widgets/TTrayIcon.h"

#include <QDir>
#include <QLockFile>
#include <QMenu>
#include <QStandardPaths>
#include <QSystemTrayIcon>

TTrayIcon::TTrayIcon(QObject* parent) : QObject(parent) {}

TTrayIcon::~TTrayIcon()
{
    if (m_tray)
        m_tray->hide();
    m_guard.reset();
}

void TTrayIcon::SetActive(bool active)
{
    m_active = active;
    if (active && !m_tray) {
        m_tray = new QSystemTrayIcon(this);
        if (PopupMenu)
            m_tray->setContextMenu(PopupMenu);
    }
    update();
}

void TTrayIcon::SetIcon(const QIcon& icon)
{
    m_icon = icon;
    update();
}

void TTrayIcon::SetToolTip(const QString& text)
{
    m_toolTip = text.left(62);
    update();
}

void TTrayIcon::update()
{
    if (!m_tray)
        return;
    if (PopupMenu && m_tray->contextMenu() != PopupMenu)
        m_tray->setContextMenu(PopupMenu);
    m_tray->setIcon(m_icon);
    m_tray->setToolTip(m_toolTip);
    // The toolkit cannot show an icon without an image; it comes when Icon is set.
    m_tray->setVisible(m_active && !m_icon.isNull());
}

bool TTrayIcon::Loaded()
{
    if (IDMessage.isEmpty())
        return true;
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    m_guard = std::make_unique<QLockFile>(folder + QLatin1Char('/') + IDMessage + QStringLiteral(".lock"));
    m_guard->setStaleLockTime(0);
    if (m_guard->tryLock(0))
        return true;
    if (m_guard->error() != QLockFile::LockFailedError)
        return true; // the guard cannot be made at all: let this copy run
    m_guard.reset();
    if (m_tray)
        m_tray->hide();
    return false;
}
