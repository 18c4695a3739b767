/*
 * Registers system-wide hot keys with Carbon and turns their press and release events into
 * ShortcutEvent calls. registerShortcut gives each key a number taken from its place in
 * m_registrations; Carbon hands that number back to onHotKey, and dispatch uses it to find the
 * shortcut again. Events reach the app only once attachHandler has installed the Carbon handler.
 */
#include "macglobalshortcuts.h"

#include <Carbon/Carbon.h>

namespace corvane {

namespace {
constexpr OSType kSignature = 'CRVN';

// Carbon virtual key codes of the letters the app uses (ANSI layout positions).
std::optional<UInt32> virtualKey(QChar key)
{
    // Case does not matter: 'n' and 'N' give the same code. A shortcut on another letter needs its
    // own case here, or registerShortcut reports an error.
    switch (key.toUpper().unicode()) {
    case 'N':
        return kVK_ANSI_N;
    case 'T':
        return kVK_ANSI_T;
    default:
        return std::nullopt;
    }
}

UInt32 carbonModifiers(int modifiers)
{
    // Flags are tested one by one, so combinations add up: Control with Shift gives controlKey |
    // shiftKey.
    UInt32 mask = 0;
    // The app's shortcuts use the Control key, not Command.
    if (modifiers & ControlModifier)
        mask |= controlKey;
    if (modifiers & ShiftModifier)
        mask |= shiftKey;
    if (modifiers & AltModifier)
        mask |= optionKey;
    if (modifiers & MetaModifier)
        mask |= cmdKey;
    return mask;
}

OSStatus onHotKey(EventHandlerCallRef, EventRef event, void *userData)
{
    EventHotKeyID id {};
    if (GetEventParameter(event, kEventParamDirectObject, typeEventHotKeyID, nullptr, sizeof(id), nullptr, &id)
        != noErr)
        return eventNotHandledErr;
    // userData is the object that attachHandler passed in, so it must stay at the same address
    // while the handler is installed.
    static_cast<MacGlobalShortcuts *>(userData)->dispatch(id.id, GetEventKind(event) == kEventHotKeyPressed);
    return noErr;
}
} // namespace

MacGlobalShortcuts::MacGlobalShortcuts() = default;

MacGlobalShortcuts::~MacGlobalShortcuts()
{
    for (const Registration &registration : m_registrations)
        UnregisterEventHotKey(static_cast<EventHotKeyRef>(registration.ref));
    if (m_eventHandler)
        RemoveEventHandler(static_cast<EventHandlerRef>(m_eventHandler));
}

std::optional<QString> MacGlobalShortcuts::attachHandler(std::function<void(const ShortcutEvent &)> handler)
{
    m_handler = std::move(handler);
    // A second call only swaps the callback. The installed Carbon handler reads m_handler at each
    // event, and installing it again would deliver events twice.
    if (m_eventHandler)
        return std::nullopt;
    const EventTypeSpec types[]
        = {{kEventClassKeyboard, kEventHotKeyPressed}, {kEventClassKeyboard, kEventHotKeyReleased}};
    EventHandlerRef ref = nullptr;
    const OSStatus status = InstallApplicationEventHandler(&onHotKey, 2, types, this, &ref);
    if (status != noErr)
        return QStringLiteral("cannot install the hot key handler (OSStatus %1)").arg(status);
    m_eventHandler = ref;
    return std::nullopt;
}

std::optional<QString> MacGlobalShortcuts::registerShortcut(const Shortcut &shortcut)
{
    const auto key = virtualKey(shortcut.key);
    if (!key)
        return QStringLiteral("no key code for %1").arg(shortcutText(shortcut));
    // Ids start at 1: with two entries in the list, the next id is 3 and its entry lands at index
    // 2. A failed registration appends nothing, so its number is used again.
    const EventHotKeyID id {kSignature, static_cast<UInt32>(m_registrations.size() + 1)};
    EventHotKeyRef ref = nullptr;
    const OSStatus status
        = RegisterEventHotKey(*key, carbonModifiers(shortcut.modifiers), id, GetApplicationEventTarget(), 0, &ref);
    if (status != noErr)
        return QStringLiteral("%1 is already taken (OSStatus %2)").arg(shortcutText(shortcut)).arg(status);
    m_registrations.append({ref, shortcut});
    return std::nullopt;
}

void MacGlobalShortcuts::dispatch(unsigned int id, bool pressed) const
{
    // Rejecting 0 and numbers past the end keeps the index below, id - 1, inside the list.
    if (!m_handler || id == 0 || id > static_cast<unsigned int>(m_registrations.size()))
        return;
    const Shortcut &shortcut = m_registrations[int(id) - 1].shortcut;
    m_handler({shortcut.modifiers, shortcut.key, pressed});
}

} // namespace corvane
