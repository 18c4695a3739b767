#pragma once

#include <QJsonValue>
#include <QString>

#include <functional>
#include <optional>

namespace corvane {

// Operations posted to a window through the event loop.
enum class WindowOp {
    Unminimize,
    Show,
    Hide,
    Minimize,
    Maximize,
    Unmaximize,
    Close,
    SetFocus,
    EnableDecorations,
    DisableDecorations,
    SetAlwaysOnTop,
    ClearAlwaysOnTop,
    StartDragging,
    // The start-up reveal: Show and SetFocus, unless the window was shown or put away before it.
    Reveal,
};

struct MonitorInfo {
    double physicalWidth = 0;
    double physicalHeight = 0;
    double scaleFactor = 1;
};

struct Size {
    double width = 0;
    double height = 0;
};

struct Point {
    double x = 0;
    double y = 0;
};

struct WindowSpec {
    QString label;
    QString url; // relative to the app origin, e.g. "index.html#/sticky?taskId=x"
    QString title;
    Size size;
    std::optional<Size> minSize;
    std::optional<Size> maxSize;
    std::optional<Point> position; // logical pixels; absent lets the platform place it
    bool centered = false;
    bool resizable = true;
    bool decorations = true;
    bool alwaysOnTop = false;
};

// What a window reports back; geometry in physical pixels with the window's scale factor.
struct WindowEvent {
    enum class Kind { Resized, Moved, CloseRequested, Focused, Other };
    Kind kind = Kind::Other;
    double physicalX = 0;
    double physicalY = 0;
    double physicalWidth = 0;
    double physicalHeight = 0;
    double scaleFactor = 1;
    bool focused = false;
};

using WindowEventHandler = std::function<void(const WindowEvent &)>;
// Called once the build task has finished: an error text, or nothing on success.
using BuildDone = std::function<void(const std::optional<QString> &error)>;

} // namespace corvane
