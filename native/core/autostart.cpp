/*
 * Switches autostart on and off by writing or removing one file. Its presence is the whole state;
 * the content is never read back or compared.
 */
#include "autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace corvane {

FileAutostart::FileAutostart(QString path, QString content)
    : m_path(std::move(path))
    , m_content(std::move(content))
{ }

std::optional<QString> FileAutostart::enable()
{
    if (!QDir().mkpath(QFileInfo(m_path).absolutePath()))
        return QStringLiteral("cannot create the folder of ") + m_path;
    // QSaveFile writes to a temporary file and commit() moves it into place, so a failed write
    // leaves an earlier entry as it was.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    // A failed write is not lost here: commit() then returns false.
    file.write(m_content.toUtf8());
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

std::optional<QString> FileAutostart::disable()
{
    QFile file(m_path);
    // An absent file already counts as disabled, so a repeated call succeeds.
    if (file.exists() && !file.remove())
        return file.errorString();
    return std::nullopt;
}

bool FileAutostart::isEnabled() const
{
    return QFileInfo::exists(m_path);
}

} // namespace corvane
