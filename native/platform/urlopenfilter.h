#pragma once

#include <QObject>

#include <functional>

namespace corvane {

// URLs the system hands to the running app (the open-URL Apple event on macOS).
class UrlOpenFilter : public QObject {
    Q_OBJECT
public:
    explicit UrlOpenFilter(std::function<void(const QString &)> onUrl, QObject *parent = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::function<void(const QString &)> m_onUrl;
};

} // namespace corvane
