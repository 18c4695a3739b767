#pragma once

#include "core/notifier.h"

namespace corvane {

// Desktop notifications through the user-notification centre.
class MacNotifier : public Notifier {
public:
    MacNotifier();
    std::optional<QString> notify(const QString &title, const QString &body) override;
};

} // namespace corvane
