#pragma once

#include <QString>

#include <optional>

namespace corvane {

// Starting the app at login. The shell never switches it on by itself.
class AutostartService {
public:
    virtual ~AutostartService() = default;
    // Each returns an error text on failure.
    virtual std::optional<QString> enable() = 0;
    virtual std::optional<QString> disable() = 0;
    virtual bool isEnabled() const = 0;
};

// Autostart as one per-user file (an XDG autostart entry, a LaunchAgent plist).
class FileAutostart : public AutostartService {
public:
    FileAutostart(QString path, QString content);

    std::optional<QString> enable() override;
    std::optional<QString> disable() override;
    bool isEnabled() const override;

    const QString &path() const { return m_path; }

private:
    QString m_path;
    QString m_content;
};

} // namespace corvane
