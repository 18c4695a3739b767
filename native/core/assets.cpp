/*
 * Finds which embedded asset answers a request path, and which content type belongs to a path and
 * its bytes. The two functions share no state. The first asks the caller's exists test about one
 * candidate key after another; the second tries the file extension and falls back to the first
 * bytes of the content.
 */
#include "assets.h"

#include <QHash>

namespace corvane {

std::optional<QString> resolveAssetPath(const QString &requestPath, const std::function<bool(const QString &)> &exists)
{
    QString path = requestPath;
    // "/" becomes empty here, while "/notes/" becomes "/notes" and then "notes" once the next step
    // drops the leading slash.
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    if (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    // Keys are plain relative paths; a dot segment must never climb out of the table.
    if (path.split(QLatin1Char('/')).contains(QStringLiteral("..")))
        return std::nullopt;
    if (path.isEmpty())
        path = QStringLiteral("index.html");

    // With only "notes/index.html" and "index.html" present, "notes" stops at the third candidate;
    // the page shell must stay last or it would hide real pages.
    for (const QString &candidate :
        {path, path + QStringLiteral(".html"), path + QStringLiteral("/index.html"), QStringLiteral("index.html")}) {
        if (exists(candidate))
            return candidate;
    }
    return std::nullopt;
}

QByteArray contentTypeFor(const QString &path, const QByteArray &content)
{
    static const QHash<QString, QByteArray> byExtension = {
        {QStringLiteral("html"), "text/html"},
        {QStringLiteral("js"), "text/javascript"},
        {QStringLiteral("mjs"), "text/javascript"},
        {QStringLiteral("css"), "text/css"},
        {QStringLiteral("json"), "application/json"},
        {QStringLiteral("png"), "image/png"},
        {QStringLiteral("jpg"), "image/jpeg"},
        {QStringLiteral("jpeg"), "image/jpeg"},
        {QStringLiteral("gif"), "image/gif"},
        {QStringLiteral("svg"), "image/svg+xml"},
        {QStringLiteral("ico"), "image/x-icon"},
        {QStringLiteral("webp"), "image/webp"},
        {QStringLiteral("woff"), "font/woff"},
        {QStringLiteral("woff2"), "font/woff2"},
        {QStringLiteral("txt"), "text/plain"},
        {QStringLiteral("map"), "application/json"},
        {QStringLiteral("wasm"), "application/wasm"},
    };
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // The dot must come after the last slash: in "v1.2/readme" they are at 2 and 4, so there is no
    // extension. With neither present both are -1 and the test fails too.
    if (dot > slash) {
        const auto type = byExtension.constFind(path.mid(dot + 1).toLower());
        if (type != byExtension.constEnd())
            return type.value();
    }
    // Reached without an extension and also with one that the table lacks.
    if (content.startsWith("\x89PNG"))
        return "image/png";
    if (content.trimmed().startsWith("<"))
        return "text/html";
    return "application/octet-stream";
}

} // namespace corvane
