/*
 * Manages the task modal, a window with one fixed label, so the other commands need no argument to
 * find it. Creating it turns the request into a URL and starts a background build; the page reads
 * its mode and defaults from that URL. Closing, focusing and checking work through the shell by
 * label, and the modal's close and focus are broadcast so that the other windows can follow.
 */
#include "commanddispatcher.h"
#include "placement.h"
#include "windowurls.h"

namespace corvane {

namespace {
const QString kTaskModal = QStringLiteral("task-modal");

// Text for the log that keeps an absent value apart from an empty one: no value gives None, an
// empty string gives Some("").
QString debugForm(const std::optional<QString> &value)
{
    return value ? QStringLiteral("Some(\"%1\")").arg(*value) : QStringLiteral("None");
}
} // namespace

CommandResult CommandDispatcher::createTaskModalWindow(CommandArgs &args)
{
    TaskModalRequest request;
    request.mode = args.requiredString(QStringLiteral("mode"));
    request.taskId = args.optionalString(QStringLiteral("taskId"));
    request.defaultDueDate = args.optionalString(QStringLiteral("defaultDueDate"));
    request.defaultListId = args.optionalString(QStringLiteral("defaultListId"));
    if (!args.ok())
        return CommandResult::failure(args.error());

    m_log.info(QStringLiteral("create_task_modal_window mode=") + request.mode + QStringLiteral(" task_id=")
        + debugForm(request.taskId));
    // A new request is not handed to the open modal, because its mode and ids travel in the URL
    // the window is created with.
    if (m_shell.exists(kTaskModal)) {
        m_log.info(QStringLiteral("task-modal already exists, closing old one"));
        m_shell.post(kTaskModal, WindowOp::Close);
    }

    WindowSpec spec;
    spec.label = kTaskModal;
    spec.url = taskModalUrl(request);
    spec.title = QStringLiteral("Corvane - 任务");
    // The width is fixed while the height follows the primary monitor. Its lower bound of 520
    // stays above the minimum height of 400 set below.
    spec.size = {600, taskModalHeight(m_shell.primaryMonitor())};
    spec.minSize = Size {480, 400};
    spec.decorations = true;

    // Copied because the build callback runs after this method has returned and its locals are
    // gone.
    const QString mode = request.mode;
    m_shell.spawnWindow(
        spec,
        [this](const WindowEvent &event) {
            // The other events of this window are ignored; its size and place are not reported to
            // the web UI.
            if (event.kind == WindowEvent::Kind::CloseRequested)
                m_shell.broadcast(QStringLiteral("task-modal:closed"), QJsonValue::Null);
        },
        [this, mode](const std::optional<QString> &error) {
            if (error)
                m_log.error(QStringLiteral("create_task_modal_window build failed: ") + *error);
            else
                m_log.info(QStringLiteral("task-modal window built successfully mode=") + mode);
        });
    // Says that the build was started; whether it succeeded is only logged.
    return CommandResult::success();
}

CommandResult CommandDispatcher::closeTaskModalWindow()
{
    m_log.info(QStringLiteral("close_task_modal_window called"));
    m_shell.post(kTaskModal, WindowOp::Close);
    return CommandResult::success();
}

CommandResult CommandDispatcher::focusTaskModalWindow()
{
    m_log.info(QStringLiteral("focus_task_modal_window called"));
    // False tells the caller that there is no modal to focus, which is an answer and not a
    // failure.
    if (!m_shell.exists(kTaskModal))
        return CommandResult::success(false);
    // The order matters: the window has to be restored and visible before it can take the focus.
    m_shell.post(kTaskModal, WindowOp::Unminimize);
    m_shell.post(kTaskModal, WindowOp::Show);
    m_shell.post(kTaskModal, WindowOp::SetFocus);
    m_shell.broadcast(QStringLiteral("task-modal:focus"), QJsonValue::Null);
    return CommandResult::success(true);
}

CommandResult CommandDispatcher::checkTaskModalExists()
{
    // The shell's labels include windows under construction, so this can be true before the modal
    // is on screen.
    return CommandResult::success(m_shell.exists(kTaskModal));
}

} // namespace corvane
