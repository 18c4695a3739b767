#pragma once

#include <QString>

#include <cstdint>
#include <functional>

namespace corvane {

QString formatLogLine(std::int64_t secondsSinceEpoch, const QString &level, const QString &message);

// Appends lines to "corvane-debug.log". Every call opens, appends and closes;
// every failure is silent.
class NativeLog {
public:
    using DirectoryResolver = std::function<QString()>; // empty: the current directory
    using Clock = std::function<std::int64_t()>; // seconds since the epoch

    explicit NativeLog(DirectoryResolver resolveDirectory, Clock clock = systemSeconds);

    void write(const QString &level, const QString &message) const;
    void info(const QString &message) const { write(QStringLiteral("INFO"), message); }
    void warn(const QString &message) const { write(QStringLiteral("WARN"), message); }
    void error(const QString &message) const { write(QStringLiteral("ERROR"), message); }

    QString filePath() const;

    static std::int64_t systemSeconds();

private:
    DirectoryResolver m_resolveDirectory;
    Clock m_clock;
};

} // namespace corvane
