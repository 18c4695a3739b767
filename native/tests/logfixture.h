#pragma once

#include "core/nativelog.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

namespace corvane::testing {

// A native log in a temporary directory with a fixed clock; `messages()` strips the
// "[seconds] " prefix and keeps "[LEVEL] message".
class LogFixture {
public:
    LogFixture()
        : log([this] { return dir.path(); }, [] { return std::int64_t(1700000000); })
    { }

    QStringList lines() const
    {
        QFile file(log.filePath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QStringList messages() const
    {
        QStringList result;
        for (const QString &line : lines())
            result << line.section(QLatin1Char(' '), 1);
        return result;
    }

    QTemporaryDir dir;
    NativeLog log;
};

} // namespace corvane::testing
