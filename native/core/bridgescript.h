#pragma once

#include <QString>

namespace corvane {

// The script injected into every page before its own scripts: the channel library and
// the frozen `window.__CORVANE_NATIVE__` for one window.
QString buildBridgeScript(
    const QString &channelLibrary, const QString &label, const QString &serviceUrl, const QString &version);

} // namespace corvane
