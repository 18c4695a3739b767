/*
 * Grabs key combinations on the X root window and turns the key events that come back into
 * ShortcutEvent calls. registerShortcut finds the key code, takes the grabs and notes them in
 * m_grabs; nativeEventFilter looks incoming events up there and calls the handler that
 * attachHandler stored. m_down carries the held keys from one event to the next, so that a repeat
 * can be told from a fresh press.
 */
#include "x11globalshortcuts.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

namespace corvane {

namespace {
// X compares a grab's modifiers exactly with the keyboard state, so a lock key that is on would
// defeat a single grab. Control (4) is grabbed as 4, 6, 20 and 22.
constexpr quint16 kLockVariants[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
// The state of an event also carries lock and mouse button bits; masking with this leaves what
// Grab::modifiers holds.
constexpr quint16 kRelevantModifiers = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

QNativeInterface::QX11Application *x11()
{
    return qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
}

quint16 toX11Modifiers(int modifiers)
{
    quint16 mask = 0;
    if (modifiers & ControlModifier)
        mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & ShiftModifier)
        mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & AltModifier)
        mask |= XCB_MOD_MASK_1;
    if (modifiers & MetaModifier)
        mask |= XCB_MOD_MASK_4;
    return mask;
}

int fromX11Modifiers(quint16 state)
{
    int modifiers = 0;
    if (state & XCB_MOD_MASK_CONTROL)
        modifiers |= ControlModifier;
    if (state & XCB_MOD_MASK_SHIFT)
        modifiers |= ShiftModifier;
    if (state & XCB_MOD_MASK_1)
        modifiers |= AltModifier;
    if (state & XCB_MOD_MASK_4)
        modifiers |= MetaModifier;
    return modifiers;
}

xcb_window_t rootWindow(xcb_connection_t *connection)
{
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}
} // namespace

X11GlobalShortcuts::X11GlobalShortcuts() = default;

X11GlobalShortcuts::~X11GlobalShortcuts()
{
    if (m_filterInstalled && qGuiApp)
        qGuiApp->removeNativeEventFilter(this);
}

std::optional<QString> X11GlobalShortcuts::attachHandler(std::function<void(const ShortcutEvent &)> handler)
{
    if (!x11() || !x11()->connection())
        return QStringLiteral("global shortcuts need an X11 display");
    m_handler = std::move(handler);
    // Holding a combination must not look like a stream of presses.
    if (Display *display = x11()->display())
        XkbSetDetectableAutoRepeat(display, True, nullptr);
    if (!m_filterInstalled) {
        qGuiApp->installNativeEventFilter(this);
        m_filterInstalled = true;
    }
    return std::nullopt;
}

std::optional<QString> X11GlobalShortcuts::registerShortcut(const Shortcut &shortcut)
{
    QNativeInterface::QX11Application *native = x11();
    if (!native || !native->connection() || !native->display())
        return QStringLiteral("global shortcuts need an X11 display");
    xcb_connection_t *connection = native->connection();
    // Keysym names are case-sensitive, hence the lower case. Key code 0 belongs to no key and
    // stands here for an unknown name as well as for a key missing from the layout.
    const KeySym keysym = XStringToKeysym(QString(shortcut.key.toLower()).toLatin1().constData());
    const KeyCode keycode = keysym == NoSymbol ? 0 : XKeysymToKeycode(native->display(), keysym);
    if (keycode == 0)
        return QStringLiteral("no key code for %1").arg(shortcutText(shortcut));

    const quint16 modifiers = toX11Modifiers(shortcut.modifiers);
    const xcb_window_t root = rootWindow(connection);
    QList<xcb_void_cookie_t> cookies;
    // All four requests go out before the first is checked, as a check waits for the server.
    for (const quint16 lock : kLockVariants)
        cookies << xcb_grab_key_checked(
            connection, 1, root, modifiers | lock, keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    bool taken = false;
    // No early exit: each error is heap memory that has to be freed here.
    for (const xcb_void_cookie_t &cookie : cookies) {
        if (xcb_generic_error_t *error = xcb_request_check(connection, cookie)) {
            taken = true;
            free(error);
        }
    }
    // One refused variant fails the whole shortcut, so those that did succeed are given back.
    if (taken) {
        for (const quint16 lock : kLockVariants)
            xcb_ungrab_key(connection, keycode, root, modifiers | lock);
        // No reply is awaited for the ungrabs, so they could sit in the output buffer without
        // this.
        xcb_flush(connection);
        return QStringLiteral("%1 is already taken by another application").arg(shortcutText(shortcut));
    }
    m_grabs.append({keycode, modifiers, shortcut.key});
    return std::nullopt;
}

bool X11GlobalShortcuts::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result)
{
    Q_UNUSED(result);
    if (eventType != "xcb_generic_event_t" || !m_handler)
        return false;
    const auto *event = static_cast<xcb_generic_event_t *>(message);
    const quint8 type = event->response_type & ~0x80;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    const auto *key = reinterpret_cast<const xcb_key_press_event_t *>(event);
    const quint16 state = key->state & kRelevantModifiers;
    for (const Grab &grab : m_grabs) {
        if (grab.keycode != key->detail || grab.modifiers != state)
            continue;
        const bool pressed = type == XCB_KEY_PRESS;
        if (pressed && m_down.contains(key->detail))
            return true; // auto-repeat
        if (pressed)
            m_down.insert(key->detail);
        else
            m_down.remove(key->detail);
        m_handler({fromX11Modifiers(state), grab.key, pressed});
        return true;
    }
    // If Control is let go before K, the release of K arrives without Control and matches no grab.
    // The key must still leave m_down, or its next press would pass for auto-repeat.
    if (type == XCB_KEY_RELEASE)
        m_down.remove(key->detail);
    return false;
}

} // namespace corvane
