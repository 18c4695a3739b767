/*
 * Collects the product name, operating system and host name of this machine and turns them into a
 * JSON object with fixed keys.
 */
#include "devicedescription.h"

#include <QSysInfo>

namespace corvane {

QJsonObject DeviceDescription::toJson() const
{
    return {{QStringLiteral("product"), product}, {QStringLiteral("os"), os}, {QStringLiteral("host"), host}};
}

DeviceDescription describeThisDevice(const QString &productName)
{
    return {productName, QSysInfo::prettyProductName(), QSysInfo::machineHostName()};
}

} // namespace corvane
