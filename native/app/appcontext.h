#pragma once

#include "core/appconfig.h"
#include "core/permissions.h"

#include <QSet>

namespace corvane {

// Everything the shell needs to start, all of it embedded in the executable.
struct AppContext {
    AppConfig config;
    PermissionTable permissions;
    QSet<QString> assetKeys;
    QString channelLibrary; // the web channel's page-side script
};

struct AppContextResult {
    AppContext context;
    QString error;
};

// Builds the context on a thread with an 8 MiB stack; stops the process when that
// thread cannot be made.
AppContextResult buildAppContextOnLargeStack();

} // namespace corvane
