#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace corvane {

// Maps a request path to an embedded asset key: one trailing "/" removed, empty means
// "index.html", then the exact path, path + ".html", path + "/index.html", and finally
// "index.html" (so client-side routes get the page shell). Nothing when even that is missing.
std::optional<QString> resolveAssetPath(const QString &requestPath, const std::function<bool(const QString &)> &exists);

// Content type from the file extension (and for unknown types, the content).
QByteArray contentTypeFor(const QString &path, const QByteArray &content);

} // namespace corvane
