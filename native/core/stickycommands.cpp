/*
 * Opens, closes and pins sticky note windows, one per task, and relays their events to the web UI.
 * The label derived from the task id ties a note to its window, so each command finds the window
 * again from the id alone. Creating a note shows the existing window if there is one; otherwise it
 * builds a WindowSpec and lets the shell construct the window in the background. From then on the
 * window's events pass through onStickyEvent, which broadcasts them in logical pixels.
 */
#include "commanddispatcher.h"
#include "mainwindow.h"
#include "placement.h"
#include "windowurls.h"

#include <QJsonObject>

namespace corvane {

namespace {
// Logical pixels, used for whichever of width and height the request leaves out. The default lies
// between the two limits below.
constexpr Size kDefaultNoteSize {280, 200};
constexpr Size kMinNoteSize {200, 150};
constexpr Size kMaxNoteSize {600, 500};
// The web UI keeps each pin as this record, with the note's colour, place and `alwaysOnTop`.
const QString kPinRecordPrefix = QStringLiteral("sticky:");
} // namespace

// Whether the user last left the note floating: the pin's record is the one place that choice
// is kept, so a note opened again (after a restart, say) agrees with its own 置顶 button.
// A note without a readable choice floats.
bool CommandDispatcher::keptAlwaysOnTop(const QString &taskId)
{
    const auto pin = m_state.get(kPinRecordPrefix + taskId);
    // A failed read must not keep the note from opening, so it is logged and the default is used.
    if (!pin.ok()) {
        m_log.warn(QStringLiteral("reading the pin of ") + taskId + QStringLiteral(" failed (non-fatal): ")
            + pin.error->message);
        return true;
    }
    // A missing record, a value that is not an object and a flag that is not a boolean all end up
    // as a non-boolean here and give true. Only a stored `false` keeps the note from floating.
    const QJsonValue flag = pin.value.toObject().value(QStringLiteral("alwaysOnTop"));
    return flag.isBool() ? flag.toBool() : true;
}

CommandResult CommandDispatcher::createStickyWindow(CommandArgs &args)
{
    const QString taskId = args.requiredString(QStringLiteral("taskId"));
    const auto x = args.optionalNumber(QStringLiteral("x"));
    const auto y = args.optionalNumber(QStringLiteral("y"));
    const auto width = args.optionalNumber(QStringLiteral("width"));
    const auto height = args.optionalNumber(QStringLiteral("height"));
    // Checked once after all arguments are read and before anything is logged or opened.
    if (!args.ok())
        return CommandResult::failure(args.error());

    m_log.info(QStringLiteral("create_sticky_window START task_id=") + taskId);
    const QString label = stickyLabel(taskId);
    // One snapshot serves both the duplicate check and the grid count. It includes windows still
    // being built, so a second request for the same task during the build does not start another
    // window, and notes opened in quick succession are counted.
    const QStringList labels = m_shell.labels();
    if (labels.contains(label)) {
        // A hidden note comes back where it was; the window keeps its position.
        m_log.info(QStringLiteral("sticky window already exists, showing it: ") + label);
        showStickyWindow(m_shell, label);
        return CommandResult::success();
    }

    WindowSpec spec;
    spec.label = label;
    spec.url = stickyUrl(taskId);
    spec.title = QStringLiteral("Corvane Sticky");
    // Each dimension falls back by itself: a request with only width 400 gives 400 x 200.
    spec.size = {width.value_or(kDefaultNoteSize.width), height.value_or(kDefaultNoteSize.height)};
    spec.minSize = kMinNoteSize;
    spec.maxSize = kMaxNoteSize;
    // Placement computes with the requested size even when the maximum size clips the window.
    spec.position = (x && y) ? Point {*x, *y}
                             : stickyGridPosition(m_shell.primaryMonitor(), spec.size, countStickyLabels(labels));
    spec.decorations = false;
    spec.alwaysOnTop = keptAlwaysOnTop(taskId);

    // Returns before the window is built, so the success below means that the build was started. A
    // build error reaches only the log. The callbacks run later and hold their own copies of the
    // task id and label, but they use `this`, so the dispatcher must outlive them.
    m_shell.spawnWindow(
        spec, [this, taskId](const WindowEvent &event) { onStickyEvent(taskId, event); },
        [this, label](const std::optional<QString> &error) {
            if (error)
                m_log.error(QStringLiteral("create_sticky_window build failed: ") + *error);
            else
                m_log.info(QStringLiteral("sticky window built successfully: ") + label);
            m_log.info(QStringLiteral("create_sticky_window END"));
        });
    return CommandResult::success();
}

void CommandDispatcher::onStickyEvent(const QString &taskId, const WindowEvent &event)
{
    // Event geometry is physical while the web UI and WindowSpec work in logical pixels. A width
    // of 560 at scale 2 is sent as 280. A scale of zero or less counts as 1, which avoids dividing
    // by zero.
    const double scale = event.scaleFactor > 0 ? event.scaleFactor : 1;
    switch (event.kind) {
    case WindowEvent::Kind::Resized:
        m_shell.broadcast(QStringLiteral("sticky:resized"),
            QJsonObject {{QStringLiteral("taskId"), taskId}, {QStringLiteral("width"), event.physicalWidth / scale},
                {QStringLiteral("height"), event.physicalHeight / scale}});
        break;
    case WindowEvent::Kind::Moved:
        m_shell.broadcast(QStringLiteral("sticky:moved"),
            QJsonObject {{QStringLiteral("taskId"), taskId}, {QStringLiteral("x"), event.physicalX / scale},
                {QStringLiteral("y"), event.physicalY / scale}});
        break;
    case WindowEvent::Kind::CloseRequested:
        // The payload is the bare task id, not an object as for resizing and moving.
        m_shell.broadcast(QStringLiteral("sticky:closed"), taskId);
        break;
    case WindowEvent::Kind::Focused:
        // Carries just the focus flag; the payload does not say which note it belongs to.
        m_shell.broadcast(QStringLiteral("sticky:focus"), event.focused);
        break;
    case WindowEvent::Kind::Other:
        break;
    }
}

CommandResult CommandDispatcher::closeStickyWindow(CommandArgs &args)
{
    const QString taskId = args.requiredString(QStringLiteral("taskId"));
    if (!args.ok())
        return CommandResult::failure(args.error());
    m_log.info(QStringLiteral("close_sticky_window task_id=") + taskId);
    // The result of the post is not passed on, so closing a note that is not open also succeeds.
    m_shell.post(stickyLabel(taskId), WindowOp::Close);
    return CommandResult::success();
}

CommandResult CommandDispatcher::setStickyAlwaysOnTop(CommandArgs &args)
{
    const QString taskId = args.requiredString(QStringLiteral("taskId"));
    const bool alwaysOnTop = args.requiredBool(QStringLiteral("alwaysOnTop"));
    if (!args.ok())
        return CommandResult::failure(args.error());
    m_log.info(QStringLiteral("set_sticky_always_on_top task_id=") + taskId + QStringLiteral(" always_on_top=")
        + (alwaysOnTop ? QStringLiteral("true") : QStringLiteral("false")));
    const QString label = stickyLabel(taskId);
    // Without a window there is nothing to change, and that is no error: createStickyWindow reads
    // the choice from the pin record when the note is opened. This command does not write that
    // record.
    if (!m_shell.exists(label))
        return CommandResult::success();
    // The window was there a moment ago, so a failed post is reported to the page instead of being
    // taken for a closed note.
    if (!m_shell.post(label, alwaysOnTop ? WindowOp::SetAlwaysOnTop : WindowOp::ClearAlwaysOnTop))
        return CommandResult::failure(QStringLiteral("failed to set always on top for ") + label);
    return CommandResult::success();
}

} // namespace corvane
