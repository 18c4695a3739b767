#pragma once

#include "windowtypes.h"

#include <QJsonObject>
#include <QList>
#include <QStringList>

namespace corvane {

struct AppConfig {
    QString productName;
    QString version;
    QString identifier;
    QString description;
    QStringList deepLinkSchemes;
    QList<WindowSpec> windows;
};

// Parses the embedded configuration; an error text when it is unusable.
struct AppConfigResult {
    AppConfig config;
    QString error;
};
AppConfigResult parseAppConfig(const QJsonObject &json);

} // namespace corvane
