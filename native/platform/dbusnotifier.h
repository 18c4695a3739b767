#pragma once

#include "core/notifier.h"

namespace corvane {

// Desktop notifications through the freedesktop notification service on the session bus.
class DBusNotifier : public Notifier {
public:
    explicit DBusNotifier(QString appName);
    std::optional<QString> notify(const QString &title, const QString &body) override;

private:
    QString m_appName;
};

} // namespace corvane
