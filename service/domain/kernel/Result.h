#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace corvane {

enum class ErrorKind {
    BadRequest,
    Unauthorized,
    Forbidden,
    NotFound,
    Conflict,
    PayloadTooLarge,
    UnsupportedMediaType,
    Unprocessable,
    TooManyRequests,
    Internal,
    Upstream, // a service we depend on (WeChat) failed or did not answer
    Busy, // too much work queued right now; the caller should retry shortly
};

// An expected failure: its message is user-facing Chinese text, shown by the client unchanged.
struct DomainError {
    ErrorKind kind;
    std::string message;
    // For TooManyRequests and a busy service: when to come back, sent as Retry-After.
    std::int64_t retryAfterSeconds = 0;
};

inline DomainError badRequest(std::string message)
{
    return {ErrorKind::BadRequest, std::move(message)};
}
inline DomainError notFound(std::string message)
{
    return {ErrorKind::NotFound, std::move(message)};
}
inline DomainError unauthorized(std::string message)
{
    return {ErrorKind::Unauthorized, std::move(message)};
}

struct Ok { };

template <class T> class Result {
public:
    Result(T value)
        : m_value(std::move(value))
    { }
    Result(DomainError error)
        : m_value(std::move(error))
    { }

    bool ok() const { return m_value.index() == 0; }
    explicit operator bool() const { return ok(); }
    T &value() { return std::get<0>(m_value); }
    const T &value() const { return std::get<0>(m_value); }
    T &operator*() { return value(); }
    T *operator->() { return &value(); }
    const DomainError &error() const { return std::get<1>(m_value); }

private:
    std::variant<T, DomainError> m_value;
};

using Status = Result<Ok>;

} // namespace corvane
