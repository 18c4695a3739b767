#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace corvane {

// Only web and mail addresses may leave the app; returns the refusal text otherwise.
std::optional<QString> checkExternalUrl(const QUrl &url);

} // namespace corvane
