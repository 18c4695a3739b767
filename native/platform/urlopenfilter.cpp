/*
 * Passes non-file URLs from FileOpen events to a callback and consumes those events; the creator
 * must install the filter.
 */
#include "urlopenfilter.h"

#include <QFileOpenEvent>

namespace corvane {

UrlOpenFilter::UrlOpenFilter(std::function<void(const QString &)> onUrl, QObject *parent)
    : QObject(parent)
    , m_onUrl(std::move(onUrl))
{ }

bool UrlOpenFilter::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FileOpen) {
        const QUrl url = static_cast<QFileOpenEvent *>(event)->url();
        // Local files go on to normal event handling.
        if (!url.isLocalFile()) {
            m_onUrl(url.toString(QUrl::FullyEncoded));
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace corvane
