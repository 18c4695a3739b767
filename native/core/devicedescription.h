#pragma once

#include <QJsonObject>
#include <QString>

namespace corvane {

// What the service shows for this installation's sessions, so a person can tell devices apart.
struct DeviceDescription {
    QString product; // "Zorvik Corvane"
    QString os; // "Debian GNU/Linux 12 (bookworm)"
    QString host; // the machine's host name

    QJsonObject toJson() const;
};

// This machine, as the operating system names it.
DeviceDescription describeThisDevice(const QString &productName);

} // namespace corvane
