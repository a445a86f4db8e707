#include "platform/desktopwindow.h"

#include <QGuiApplication>
#include <QWidget>

#ifdef SCRIVA_HAVE_XCB
#include <QList>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>
#endif

namespace platform
{

#ifdef SCRIVA_HAVE_XCB
namespace
{

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name)
{
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name),
                              nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

} // namespace
#endif

void KeepOffTaskBar(QWidget* window)
{
#ifdef SCRIVA_HAVE_XCB
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !window->isWindow())
        return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    const auto id = xcb_window_t(window->winId()); // makes the native window when there is none yet
    const xcb_atom_t state = internAtom(connection, "_NET_WM_STATE");
    const xcb_atom_t skipTaskbar = internAtom(connection, "_NET_WM_STATE_SKIP_TASKBAR");
    const xcb_atom_t skipPager = internAtom(connection, "_NET_WM_STATE_SKIP_PAGER");
    if (state == XCB_ATOM_NONE || skipTaskbar == XCB_ATOM_NONE || skipPager == XCB_ATOM_NONE)
        return;

    // The states already asked for stay; Qt adds its own to them when it maps the window.
    QList<xcb_atom_t> atoms;
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, id, state, XCB_ATOM_ATOM, 0, 1024),
                               nullptr),
        &std::free);
    if (reply && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
        const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
        atoms = QList<xcb_atom_t>(values, values + reply->value_len);
    }
    for (xcb_atom_t wanted : {skipTaskbar, skipPager}) {
        if (!atoms.contains(wanted))
            atoms.append(wanted);
    }
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
                        uint32_t(atoms.size()), atoms.constData());
    xcb_flush(connection);
#else
    Q_UNUSED(window);
#endif
}

QString ChooseWindowPlatform(const QProcessEnvironment& environment)
{
    if (!environment.value(QStringLiteral("QT_QPA_PLATFORM")).isEmpty())
        return {};
    const bool waylandSession = !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty() ||
                                environment.value(QStringLiteral("XDG_SESSION_TYPE"))
                                        .compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0;
    if (!waylandSession || environment.value(QStringLiteral("DISPLAY")).isEmpty())
        return {};
    return QStringLiteral("xcb");
}

bool CanPlaceWindows()
{
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

} // namespace platform
