/*
 * Declares the command table's owner together with the call that goes in and the result that comes
 * out. A call carries the label of the calling window, a command name and JSON arguments; the
 * result travels back through a reply function, which lets quick and slow commands share one path.
 * Private handlers differ in shape according to what they need, and the constructor adapts each
 * shape to the common handler type.
 */
#pragma once

#include "clientstate.h"
#include "commandargs.h"
#include "devicedescription.h"
#include "nativelog.h"
#include "notifier.h"
#include "secretstore.h"
#include "windowshell.h"

#include <QJsonObject>
#include <QJsonValue>

#include <functional>
#include <map>

namespace corvane {

// Either a success with a value, which may be null, or a failure with an error text. Build it
// through the two factories, which keep the unused half empty.
struct CommandResult {
    bool ok = true;
    QJsonValue value; // null for commands without a result
    QString error;

    // Filled by position, so the order of the three fields must not change without changing both
    // factories.
    static CommandResult success(QJsonValue value = QJsonValue::Null) { return {true, std::move(value), {}}; }
    static CommandResult failure(QString error) { return {false, QJsonValue::Null, std::move(error)}; }
};

// The label says which window is asking; commands such as minimize act on it instead of taking a
// target from the arguments.
struct CommandCall {
    QString callerLabel;
    QString name;
    QJsonObject args;
};

using CommandReply = std::function<void(const CommandResult &)>;

// The commands the web UI may call by name: the fourteen window and desktop commands,
// the credential-store pair, which answers later, the client-state commands and the
// description of this device.
class CommandDispatcher {
public:
    // The first five objects are kept by reference and must outlive the dispatcher; the device
    // description is held by value.
    CommandDispatcher(WindowShell &shell, const NativeLog &log, Notifier &notifier, SecretStore &secrets,
        ClientStateStore &state, DeviceDescription device);

    // Answers through `reply`, at once or once the command has finished.
    void dispatch(const CommandCall &call, const CommandReply &reply);
    bool handles(const QString &name) const;

private:
    using Handler = std::function<void(const QString &caller, CommandArgs &args, const CommandReply &reply)>;

    // These two return nothing because their result may come later: they must answer through
    // `reply`.
    void readSecret(CommandArgs &args, const CommandReply &reply);
    void writeSecret(CommandArgs &args, const CommandReply &reply);

    CommandResult stateLoad();
    CommandResult statePut(CommandArgs &args);
    CommandResult stateCas(CommandArgs &args);
    CommandResult queueAppend(CommandArgs &args);
    CommandResult queueApply(CommandArgs &args);
    CommandResult stateFailure(const QString &command, const ClientStateError &error) const;
    void announceStateChange(const QStringList &keys, bool queue);

    CommandResult createStickyWindow(CommandArgs &args);
    CommandResult closeStickyWindow(CommandArgs &args);
    CommandResult setStickyAlwaysOnTop(CommandArgs &args);
    CommandResult focusMainWindow();
    CommandResult createTaskModalWindow(CommandArgs &args);
    CommandResult closeTaskModalWindow();
    CommandResult focusTaskModalWindow();
    CommandResult checkTaskModalExists();
    CommandResult logMessage(CommandArgs &args);
    CommandResult sendNotification(CommandArgs &args);
    // These four take no arguments, only the caller's label, so a window can use them on itself
    // alone.
    CommandResult minimizeWindow(const QString &caller);
    CommandResult maximizeWindow(const QString &caller);
    CommandResult hideWindow(const QString &caller);
    CommandResult closeWindow(const QString &caller);

    void onStickyEvent(const QString &taskId, const WindowEvent &event);
    bool keptAlwaysOnTop(const QString &taskId);

    WindowShell &m_shell;
    const NativeLog &m_log;
    Notifier &m_notifier;
    SecretStore &m_secrets;
    ClientStateStore &m_state;
    const DeviceDescription m_device;
    std::map<QString, Handler> m_handlers;
};

} // namespace corvane
