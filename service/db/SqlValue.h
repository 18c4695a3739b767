#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace corvane::db {

struct Null { };

// One bindable parameter or one read column.
using SqlValue = std::variant<Null, std::int64_t, double, std::string>;

} // namespace corvane::db
