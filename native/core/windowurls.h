#pragma once

#include <QString>

#include <optional>

namespace corvane {

// Percent-encodes a value as a URI query component (everything but unreserved characters).
QString encodeQueryComponent(const QString &value);

QString stickyLabel(const QString &taskId);
QString stickyUrl(const QString &taskId);

struct TaskModalRequest {
    QString mode;
    std::optional<QString> taskId;
    std::optional<QString> defaultDueDate;
    std::optional<QString> defaultListId;
};

QString taskModalUrl(const TaskModalRequest &request);

} // namespace corvane
