#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace corvane {

// Where every window loads the web UI from: the copy embedded in the executable, served on
// this origin by the asset scheme handler.
QUrl embeddedWebOrigin();

// Development builds may load the web UI from the Vite development server instead: an
// http://localhost, 127.0.0.1 or [::1] address with a port and nothing else ("" gives the
// default, port 5173). Nothing for any other text: a page from elsewhere must never get the
// native bridge.
std::optional<QUrl> devServerOrigin(const QString &text);

// Same scheme, host and port.
bool isSameOrigin(const QUrl &origin, const QUrl &url);

} // namespace corvane
