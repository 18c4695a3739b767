#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

#include "db/SqlValue.h"
#include "domain/kernel/Result.h"

// Validation of the structured task fields; each answers the value to store or a 400 naming the field.
namespace corvane::taskrules {

inline constexpr std::size_t kMaxTitleChars = 200;

const std::vector<std::string_view> &importances();
const std::vector<std::string_view> &taskStates();
const std::vector<std::string_view> &reminderTypes();

Result<db::SqlValue> readTitle(const boost::json::value &value);
Result<db::SqlValue> readEnum(
    std::string_view name, const boost::json::value &value, const std::vector<std::string_view> &allowed);
// Stored as normalised JSON: only the known members, timestamps in one format.
Result<db::SqlValue> readRecurrence(const boost::json::value &value);
Result<db::SqlValue> readChecklist(const boost::json::value &value);
Result<db::SqlValue> readTags(const boost::json::value &value);

} // namespace corvane::taskrules
