#include "widgets/TTrayIcon.h"

#include "platform/desktopwindow.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDateTime>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLockFile>
#include <QMenu>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>

namespace
{

// A copy that is starting fills its new guard file within microseconds; one that has stayed
// empty this long was left by a copy that died while creating it.
constexpr qint64 kUnfinishedGuardMs = 5000;

enum class GuardState { Held, HeldByAnother, Unavailable };

// QLockFile takes a guard over when the process named in it is gone. Two kinds of guard stay
// behind all the same: one naming this very process (its number was handed out again, as
// happens in a fresh sandbox) and one that never got its contents. No running copy can hold
// either, but the number check cannot tell. The removal runs under the ".rmlock" lock that
// QLockFile's own stale-lock removal takes, so two removers never overlap, and
// removeStaleLockFile() removes nothing that a live process still holds its file lock on.
bool removeAbandonedGuard(const QString& path)
{
    QLockFile removal(path + QStringLiteral(".rmlock"));
    if (!removal.tryLock(0))
        return false;
    QLockFile guard(path);
    qint64 pid = 0;
    QString host;
    QString application;
    bool abandoned = false;
    if (guard.getLockInfo(&pid, &host, &application)) {
        abandoned = pid == QCoreApplication::applicationPid();
    } else {
        const QDateTime modified = QFileInfo(path).lastModified();
        abandoned =
            modified.isValid() && qAbs(modified.msecsTo(QDateTime::currentDateTime())) > kUnfinishedGuardMs;
    }
    return abandoned && guard.removeStaleLockFile();
}

GuardState acquireGuard(QLockFile& lock, const QString& path)
{
    // Only the holder's death frees a guard: a copy may run for months, so the file's age
    // says nothing.
    lock.setStaleLockTime(0);
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (lock.tryLock(0))
            return GuardState::Held;
        if (lock.error() != QLockFile::LockFailedError)
            return GuardState::Unavailable;
        const QFileInfo existing(path);
        if (existing.isSymLink())
            return GuardState::Unavailable;
        if (!existing.exists())
            continue; // the holder ended in between
        if (!existing.isFile())
            return GuardState::Unavailable; // something other than a guard holds the name
        if (!removeAbandonedGuard(path))
            return GuardState::HeldByAnother;
    }
    return GuardState::HeldByAnother;
}

} // namespace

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
    update();
}

void TTrayIcon::SetIcon(const QIcon& icon)
{
    m_icon = icon;
    update();
}

void TTrayIcon::SetToolTip(const QString& text)
{
    QString cut = text.left(kMaxToolTipLength);
    if (cut.size() == kMaxToolTipLength && cut.back().isHighSurrogate())
        cut.chop(1);
    m_toolTip = cut;
    update();
}

QString TTrayIcon::GuardPath() const
{
    if (IDMessage.isEmpty())
        return {};
    // Qt hands out the runtime folder only when it belongs to this user alone (mode 0700,
    // owned by the user, no symbolic link), including its fallback for a session without
    // XDG_RUNTIME_DIR. Without such a folder there is no place that others cannot reach, and
    // the copy runs without a guard rather than trusting a shared one.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        return {};
    return folder + QLatin1Char('/') + IDMessage + QStringLiteral(".lock");
}

bool TTrayIcon::Loaded()
{
    if (m_loaded)
        return true;
    const QString path = GuardPath();
    if (!path.isEmpty()) {
        auto lock = std::make_unique<QLockFile>(path);
        switch (acquireGuard(*lock, path)) {
        case GuardState::Held:
            m_guard = std::move(lock);
            break;
        case GuardState::HeldByAnother:
            return false;
        case GuardState::Unavailable:
            break;
        }
    }
    m_loaded = true;
    // An owner decides from it whether its window needs a task-bar button before the window
    // first shows, and so before the icon is placed.
    m_hostPresent = QSystemTrayIcon::isSystemTrayAvailable();
    return true;
}

void TTrayIcon::PlaceIcon()
{
    if (!m_loaded || m_tray)
        return;
    m_tray = new QSystemTrayIcon(this);
    // The menu is not handed to the toolkit, which would open it at once on the click.
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Context)
            menuRequested();
    });
    m_menuFocusWait = new QTimer(this);
    m_menuFocusWait->setSingleShot(true);
    m_menuFocusWait->setInterval(kMenuFocusWaitMs);
    connect(m_menuFocusWait, &QTimer::timeout, this, &TTrayIcon::openMenu);
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* focused) {
        if (focused && m_menuFocusWait->isActive())
            openMenu();
    });
    update();
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        // The toolkit tells nobody when a tray host comes or goes; asking costs one look at the
        // tray selection's owner (or at the StatusNotifier watcher), so a slow poll will do.
        auto* hostCheck = new QTimer(this);
        connect(hostCheck, &QTimer::timeout, this, &TTrayIcon::checkHost);
        hostCheck->start(kHostCheckMs);
    }
}

void TTrayIcon::checkHost()
{
    const bool present = QSystemTrayIcon::isSystemTrayAvailable();
    if (present == m_hostPresent)
        return;
    m_hostPresent = present;
    emit HostChanged(present);
}

void TTrayIcon::menuRequested()
{
    if (!PopupMenu || PopupMenu->isVisible() || m_menuFocusWait->isActive())
        return;
    m_menuAt = QCursor::pos();
    // Where the focus was at the click, before the program asks for it. Where the program's
    // account and the window system's agree, the menu can open at once. Otherwise the focus is
    // on its way, away from the program or to it, and the program hears of its arrival as the
    // focus window changing.
    const bool settled = platform::HoldsKeyboardFocus(QGuiApplication::focusWindow());
    emit ToForeground();
    if (settled)
        openMenu();
    else
        m_menuFocusWait->start();
}

void TTrayIcon::openMenu()
{
    m_menuFocusWait->stop();
    if (PopupMenu)
        PopupMenu->popup(m_menuAt);
}

void TTrayIcon::update()
{
    if (!m_tray)
        return;
    if (m_tray->icon().cacheKey() != m_icon.cacheKey())
        m_tray->setIcon(m_icon);
    if (m_tray->toolTip() != m_toolTip)
        m_tray->setToolTip(m_toolTip);
    // On X11 the toolkit watches for a tray host and places a visible icon whenever one
    // appears, also when the host restarts; elsewhere a missing notification area stays
    // missing, and asking for the icon there would only print warnings.
    const bool trayReachable = m_hostPresent || QGuiApplication::platformName() == QLatin1String("xcb");
    // The toolkit cannot show an icon without an image.
    const bool shown = m_active && !m_icon.isNull() && trayReachable;
    if (m_tray->isVisible() != shown)
        m_tray->setVisible(shown);
}
