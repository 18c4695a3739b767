/*
 * Decides on software composition: an explicit Qt Quick backend always wins, otherwise a
 * `--disable-gpu` flag in either list turns it on.
 */
#include "rendering.h"

namespace corvane {

bool shouldComposeInSoftware(
    const QByteArray &chromiumFlags, const QStringList &arguments, const QByteArray &quickBackend)
{
    if (!quickBackend.trimmed().isEmpty())
        return false;
    // Compares the whole flag, so a longer one such as `--disable-gpu-compositing` does not count.
    const auto gpuOff = [](QByteArrayView flag) { return flag == "--disable-gpu"; };
    // simplified() collapses runs of whitespace, so splitting at single spaces yields whole flags.
    for (const QByteArray &flag : chromiumFlags.simplified().split(' '))
        if (gpuOff(flag))
            return true;
    for (const QString &argument : arguments)
        if (gpuOff(argument.toLatin1()))
            return true;
    return false;
}

} // namespace corvane
