#pragma once

#include <QByteArray>
#include <QStringList>

namespace corvane {

// Whether Qt Quick should compose the windows with its software renderer: Chromium's GPU is off
// (`--disable-gpu` in its flags or the app's arguments) and nobody chose a Qt Quick backend
// (QT_QUICK_BACKEND). Pages are then drawn into memory anyway, and an OpenGL context per window
// would only cost memory: about 9 MB per pinned note on a software rasteriser.
bool shouldComposeInSoftware(
    const QByteArray &chromiumFlags, const QStringList &arguments, const QByteArray &quickBackend);

} // namespace corvane
