/*
 * Routes a named command from a window to the member function that carries it out and hands the
 * result to the caller's reply function. The constructor builds a table from command name to
 * handler, wrapping member functions of four different shapes into one signature; dispatch looks
 * the name up, wraps the JSON arguments and runs the handler. Handlers that take arguments read
 * them, check ok() and only then act, so a bad argument has no side effect. The window handlers
 * work on the label of the window that made the call.
 */
#include "commanddispatcher.h"

#include "mainwindow.h"

namespace corvane {

CommandDispatcher::CommandDispatcher(WindowShell &shell, const NativeLog &log, Notifier &notifier, SecretStore &secrets,
    ClientStateStore &state, DeviceDescription device)
    : m_shell(shell)
    , m_log(log)
    , m_notifier(notifier)
    , m_secrets(secrets)
    , m_state(state)
    , m_device(std::move(device))
{
    // The adapters capture `this`, so the handlers stay bound to this very object: a copied
    // dispatcher would still call into the one it was copied from. This one and the next two reply
    // before they return.
    const auto withArgs = [this](CommandResult (CommandDispatcher::*fn)(CommandArgs &)) -> Handler {
        return [this, fn](const QString &, CommandArgs &args, const CommandReply &reply) { reply((this->*fn)(args)); };
    };
    const auto plain = [this](CommandResult (CommandDispatcher::*fn)()) -> Handler {
        return [this, fn](const QString &, CommandArgs &, const CommandReply &reply) { reply((this->*fn)()); };
    };
    const auto onCaller = [this](CommandResult (CommandDispatcher::*fn)(const QString &)) -> Handler {
        return
            [this, fn](const QString &caller, CommandArgs &, const CommandReply &reply) { reply((this->*fn)(caller)); };
    };
    // The member function gets the reply itself and must call it, since nothing here answers on
    // its behalf.
    const auto later = [this](void (CommandDispatcher::*fn)(CommandArgs &, const CommandReply &)) -> Handler {
        return [this, fn](const QString &, CommandArgs &args, const CommandReply &reply) { (this->*fn)(args, reply); };
    };
    // A new command needs an entry here under the exact name the caller sends; the adapter has to
    // match the member function's parameters and return type.
    m_handlers = {
        {QStringLiteral("create_sticky_window"), withArgs(&CommandDispatcher::createStickyWindow)},
        {QStringLiteral("close_sticky_window"), withArgs(&CommandDispatcher::closeStickyWindow)},
        {QStringLiteral("set_sticky_always_on_top"), withArgs(&CommandDispatcher::setStickyAlwaysOnTop)},
        {QStringLiteral("focus_main_window"), plain(&CommandDispatcher::focusMainWindow)},
        {QStringLiteral("create_task_modal_window"), withArgs(&CommandDispatcher::createTaskModalWindow)},
        {QStringLiteral("close_task_modal_window"), plain(&CommandDispatcher::closeTaskModalWindow)},
        {QStringLiteral("focus_task_modal_window"), plain(&CommandDispatcher::focusTaskModalWindow)},
        {QStringLiteral("check_task_modal_exists"), plain(&CommandDispatcher::checkTaskModalExists)},
        {QStringLiteral("log_message"), withArgs(&CommandDispatcher::logMessage)},
        {QStringLiteral("send_notification"), withArgs(&CommandDispatcher::sendNotification)},
        {QStringLiteral("minimize_window"), onCaller(&CommandDispatcher::minimizeWindow)},
        {QStringLiteral("maximize_window"), onCaller(&CommandDispatcher::maximizeWindow)},
        {QStringLiteral("hide_window"), onCaller(&CommandDispatcher::hideWindow)},
        {QStringLiteral("close_window"), onCaller(&CommandDispatcher::closeWindow)},
        {QStringLiteral("read_secret"), later(&CommandDispatcher::readSecret)},
        {QStringLiteral("write_secret"), later(&CommandDispatcher::writeSecret)},
        {QStringLiteral("state_load"), plain(&CommandDispatcher::stateLoad)},
        {QStringLiteral("state_put"), withArgs(&CommandDispatcher::statePut)},
        {QStringLiteral("state_cas"), withArgs(&CommandDispatcher::stateCas)},
        {QStringLiteral("queue_append"), withArgs(&CommandDispatcher::queueAppend)},
        {QStringLiteral("queue_apply"), withArgs(&CommandDispatcher::queueApply)},
        {QStringLiteral("describe_device"),
            [this](const QString &, CommandArgs &, const CommandReply &reply) {
                reply(CommandResult::success(m_device.toJson()));
            }},
    };
}

// Looks in the same table as dispatch, so the answer is true for precisely those names that
// dispatch would not reject as not found.
bool CommandDispatcher::handles(const QString &name) const
{
    return m_handlers.count(name) > 0;
}

void CommandDispatcher::dispatch(const CommandCall &call, const CommandReply &reply)
{
    const auto handler = m_handlers.find(call.name);
    // An unknown name is still answered, with a failure, so the caller is not left waiting for a
    // reply.
    if (handler == m_handlers.end()) {
        reply(CommandResult::failure(QStringLiteral("command %1 not found").arg(call.name)));
        return;
    }
    // These arguments live only until dispatch returns. A handler that answers later must take its
    // values out of them and copy the reply function before it returns.
    CommandArgs args(call.name, call.args);
    handler->second(call.callerLabel, args, reply);
}

CommandResult CommandDispatcher::focusMainWindow()
{
    m_log.info(QStringLiteral("focus_main_window called"));
    // A missing main window is logged as a warning but reported as success, so the caller cannot
    // tell from the result whether anything was focused.
    if (!m_shell.exists(kMainWindowLabel)) {
        m_log.warn(QStringLiteral("main window not found for focus"));
        return CommandResult::success();
    }
    showMainWindow(m_shell);
    m_log.info(QStringLiteral("main window focused"));
    return CommandResult::success();
}

CommandResult CommandDispatcher::logMessage(CommandArgs &args)
{
    const QString level = args.requiredString(QStringLiteral("level"));
    const QString message = args.requiredString(QStringLiteral("message"));
    // Both keys are read before this single check; if both are bad, the error names `level`, which
    // was read first.
    if (!args.ok())
        return CommandResult::failure(args.error());
    m_log.write(level, message);
    return CommandResult::success();
}

CommandResult CommandDispatcher::sendNotification(CommandArgs &args)
{
    const QString title = args.requiredString(QStringLiteral("title"));
    const QString body = args.requiredString(QStringLiteral("body"));
    if (!args.ok())
        return CommandResult::failure(args.error());
    m_log.info(QStringLiteral("send_notification title=") + title + QStringLiteral(" body=") + body);
    // The notifier returns a text only when it fails, and that text becomes the command's error
    // unchanged.
    if (const auto error = m_notifier.notify(title, body))
        return CommandResult::failure(*error);
    return CommandResult::success();
}

CommandResult CommandDispatcher::minimizeWindow(const QString &caller)
{
    m_log.info(QStringLiteral("minimize_window called, label=") + caller);
    // Success means that the operation was posted, not that the window has already changed; the
    // same holds for the other window commands below.
    m_shell.post(caller, WindowOp::Minimize);
    return CommandResult::success();
}

CommandResult CommandDispatcher::maximizeWindow(const QString &caller)
{
    m_log.info(QStringLiteral("maximize_window called, label=") + caller);
    // The command is a toggle: a maximized window is restored. When the shell gives no state for
    // the label, the window counts as not maximized, so Maximize is posted.
    const bool maximized = m_shell.isMaximized(caller).value_or(false);
    m_shell.post(caller, maximized ? WindowOp::Unmaximize : WindowOp::Maximize);
    return CommandResult::success();
}

CommandResult CommandDispatcher::hideWindow(const QString &caller)
{
    m_log.info(QStringLiteral("hide_window called, label=") + caller);
    m_shell.post(caller, WindowOp::Hide);
    return CommandResult::success();
}

CommandResult CommandDispatcher::closeWindow(const QString &caller)
{
    m_log.info(QStringLiteral("close_window called, label=") + caller);
    // Closing only hides the window, so it can be shown again and the process is not ended from
    // here.
    m_shell.post(caller, WindowOp::Hide);
    m_log.info(QStringLiteral("main window hidden, app keeps running in tray"));
    return CommandResult::success();
}

} // namespace corvane
