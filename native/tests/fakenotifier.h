#pragma once

#include "core/notifier.h"

#include <utility>
#include <vector>

namespace corvane::testing {

// Records what was shown; answers with `failure`.
class FakeNotifier : public Notifier {
public:
    std::optional<QString> failure;
    std::vector<std::pair<QString, QString>> shown;

    std::optional<QString> notify(const QString &title, const QString &body) override
    {
        shown.emplace_back(title, body);
        return failure;
    }
};

} // namespace corvane::testing
