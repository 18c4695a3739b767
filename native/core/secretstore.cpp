/*
 * Accepts secret keys made of letters, digits, "_", "." and "-", so "api.token" passes while an
 * empty key or "a/b" does not.
 */
#include "secretstore.h"

#include <QRegularExpression>

namespace corvane {

bool isValidSecretKey(const QString &key)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_.-]{1,64}$"));
    return pattern.match(key).hasMatch();
}

} // namespace corvane
