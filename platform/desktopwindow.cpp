#include "platform/desktopwindow.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#ifdef SCRIVA_HAVE_XCB
#include <QList>
#include <array>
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

/// The atoms of `names`, asked for all at once: a window shows only after the answers came,
/// and each question on its own would wait its own way to the server and back.
template <std::size_t N>
std::array<xcb_atom_t, N> internAtoms(xcb_connection_t* connection, const std::array<const char*, N>& names)
{
    std::array<xcb_intern_atom_cookie_t, N> asked{};
    for (std::size_t i = 0; i < N; ++i)
        asked[i] = xcb_intern_atom(connection, 0, uint16_t(std::strlen(names[i])), names[i]);
    std::array<xcb_atom_t, N> atoms{};
    for (std::size_t i = 0; i < N; ++i) {
        const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(connection, asked[i], nullptr), &std::free);
        atoms[i] = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }
    return atoms;
}

/// Adds `atoms` to, or takes them from, the _NET_WM_STATE of the hidden window `id`. The states
/// already asked for stay; Qt adds its own to them when it maps the window.
void changeStateProperty(xcb_connection_t* connection, xcb_window_t id, xcb_atom_t state,
                         const QList<xcb_atom_t>& changed, bool add)
{
    QList<xcb_atom_t> atoms;
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, id, state, XCB_ATOM_ATOM, 0, 1024),
                               nullptr),
        &std::free);
    if (reply && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
        const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
        atoms = QList<xcb_atom_t>(values, values + reply->value_len);
    }
    for (xcb_atom_t atom : changed) {
        atoms.removeAll(atom);
        if (add)
            atoms.append(atom);
    }
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
                        uint32_t(atoms.size()), atoms.constData());
}

/// Asks the window manager to add two states to the shown window `id`, or to take them away.
/// A mapped window's own _NET_WM_STATE belongs to the window manager, which ignores changes
/// made to it directly.
void requestStateChange(xcb_connection_t* connection, xcb_window_t id, xcb_atom_t state,
                        const QList<xcb_atom_t>& changed, bool add)
{
    constexpr uint32_t kRemove = 0;
    constexpr uint32_t kAdd = 1;
    constexpr uint32_t kFromApplication = 1;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = id;
    message.type = state;
    message.data.data32[0] = add ? kAdd : kRemove;
    message.data.data32[1] = changed.value(0);
    message.data.data32[2] = changed.value(1);
    message.data.data32[3] = kFromApplication;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_send_event(connection, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
}

xcb_connection_t* x11Connection()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

} // namespace
#endif

void SetTaskBarEntry(QWidget* window, bool shown)
{
#ifdef SCRIVA_HAVE_XCB
    xcb_connection_t* connection = window->isWindow() ? x11Connection() : nullptr;
    if (!connection)
        return;
    const auto id = xcb_window_t(window->winId()); // makes the native window when there is none yet
    const auto [state, skipTaskbar, skipPager] = internAtoms<3>(
        connection, {"_NET_WM_STATE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"});
    if (state == XCB_ATOM_NONE || skipTaskbar == XCB_ATOM_NONE || skipPager == XCB_ATOM_NONE)
        return;
    const QList<xcb_atom_t> skips{skipTaskbar, skipPager};
    if (window->isVisible())
        requestStateChange(connection, id, state, skips, !shown);
    else
        changeStateProperty(connection, id, state, skips, !shown);
    xcb_flush(connection);
#else
    Q_UNUSED(window);
    Q_UNUSED(shown);
#endif
}

void KeepWithOwner(QWidget* dialog, QWidget* owner)
{
    if (!dialog->isWindow() || !owner || dialog->isVisible())
        return;
    dialog->winId(); // the native window, whose owner is set below
    // An owner that was never shown has no native window yet; making one here would move it.
    if (QWindow* handle = dialog->windowHandle(); handle && owner->windowHandle())
        handle->setTransientParent(owner->windowHandle());
    SetTaskBarEntry(dialog, false);
}

bool HoldsKeyboardFocus(const QWindow* window)
{
    if (!window || !window->isExposed() || QGuiApplication::focusWindow() != window)
        return false;
#ifdef SCRIVA_HAVE_XCB
    if (xcb_connection_t* connection = x11Connection()) {
        const std::unique_ptr<xcb_get_input_focus_reply_t, decltype(&std::free)> reply(
            xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr), &std::free);
        return reply && reply->focus == xcb_window_t(window->winId());
    }
#endif
    return true;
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
