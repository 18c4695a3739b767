/*
 * Turns the embedded configuration object into an AppConfig. Parsing does not stop at a bad entry:
 * missing or wrongly typed values take defaults, and the required texts are checked only
 * afterwards. The caller therefore gets the parsed values along with any error text.
 */
#include "appconfig.h"

#include <QJsonArray>

namespace corvane {

namespace {
// A value that is not an object means no size at all; inside an object, a missing or non-numeric
// side reads as 0.
std::optional<Size> sizeFrom(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    return Size {object.value(QStringLiteral("width")).toDouble(), object.value(QStringLiteral("height")).toDouble()};
}

WindowSpec windowFrom(const QJsonObject &json)
{
    WindowSpec spec;
    spec.label = json.value(QStringLiteral("label")).toString();
    spec.url = json.value(QStringLiteral("url")).toString();
    spec.title = json.value(QStringLiteral("title")).toString();
    // The 800 by 600 default replaces the size as a whole, not one side: {"width": 1024} alone
    // gives 1024 by 0.
    spec.size = sizeFrom(json.value(QStringLiteral("size"))).value_or(Size {800, 600});
    // Both limits stay empty when absent, so "no limit" can be told apart from a limit of zero.
    spec.minSize = sizeFrom(json.value(QStringLiteral("minSize")));
    spec.maxSize = sizeFrom(json.value(QStringLiteral("maxSize")));
    spec.centered = json.value(QStringLiteral("center")).toBool();
    spec.resizable = json.value(QStringLiteral("resizable")).toBool(true);
    spec.decorations = json.value(QStringLiteral("decorations")).toBool(true);
    spec.alwaysOnTop = json.value(QStringLiteral("alwaysOnTop")).toBool();
    return spec;
}
} // namespace

AppConfigResult parseAppConfig(const QJsonObject &json)
{
    AppConfigResult result;
    AppConfig &config = result.config;
    config.productName = json.value(QStringLiteral("productName")).toString();
    config.version = json.value(QStringLiteral("version")).toString();
    config.identifier = json.value(QStringLiteral("identifier")).toString();
    config.description = json.value(QStringLiteral("description")).toString();
    for (const QJsonValue &scheme : json.value(QStringLiteral("deepLinkSchemes")).toArray())
        config.deepLinkSchemes << scheme.toString();
    // A missing list reads as an empty array, so a configuration without windows is accepted.
    for (const QJsonValue &window : json.value(QStringLiteral("windows")).toArray())
        config.windows << windowFrom(window.toObject());

    if (config.productName.isEmpty() || config.identifier.isEmpty() || config.version.isEmpty())
        result.error = QStringLiteral("configuration lacks the product name, version or identifier");
    // Only one error text is kept: a finding here replaces the one set above.
    for (const WindowSpec &window : config.windows) {
        if (window.label.isEmpty() || window.url.isEmpty())
            result.error = QStringLiteral("configuration has a window without label or url");
    }
    return result;
}

} // namespace corvane
