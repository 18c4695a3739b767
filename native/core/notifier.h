#pragma once

#include <QString>

#include <optional>

namespace corvane {

// Desktop-notification service.
class Notifier {
public:
    virtual ~Notifier() = default;
    // Shows a notification; returns the service's error text on failure.
    virtual std::optional<QString> notify(const QString &title, const QString &body) = 0;
};

} // namespace corvane
