/*
 * Turns a domain result into a handler's answer: errors pass through unchanged, a value is moved
 * into JSON, and a bare Status becomes JSON null.
 */
#pragma once

#include <utility>

#include <boost/json/value.hpp>

#include "domain/kernel/Result.h"

namespace corvane::http::handlers {

template <class T> Result<boost::json::value> toAnswer(Result<T> result)
{
    if (!result) {
        return result.error();
    }
    return boost::json::value(std::move(*result));
}

inline Result<boost::json::value> toAnswer(const Status &status)
{
    if (!status) {
        return status.error();
    }
    return boost::json::value(nullptr);
}

} // namespace corvane::http::handlers
