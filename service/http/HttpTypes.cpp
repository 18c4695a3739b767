/*
 * Finds request headers and hands a late answer to its taker, whichever of the two arrives first.
 */
#include "http/HttpTypes.h"

namespace corvane::http {

std::optional<std::string_view> HttpRequest::header(std::string_view lowerName) const
{
    for (const auto &[name, value] : headers) {
        if (name == lowerName) {
            return std::string_view(value);
        }
    }
    return std::nullopt;
}

void LaterAnswer::whenReady(Taker take)
{
    if (m_ready) {
        take(std::move(*m_ready));
        m_ready.reset();
        return;
    }
    m_take = std::move(take);
}

void LaterAnswer::complete(HttpResponse response)
{
    // Finishers run before either path below, so a response kept for a later taker is already
    // finished.
    for (auto &finish : m_finishers) {
        finish(response);
    }
    if (m_take) {
        // The local copy keeps the callable alive while it runs.
        auto take = std::move(m_take);
        take(std::move(response));
        return;
    }
    m_ready = std::move(response);
}

} // namespace corvane::http
