#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "domain/kernel/Env.h"

// A user's tasks page after page, each page starting after the last record of the one before
// (keyset paging). The live tasks go by creation and the trash by deletion, newest first: keys
// that no edit changes, so a walk meets every task that stays put exactly once, whatever is
// created, edited or deleted between its pages, and no page costs more than its own rows.
namespace corvane::taskpages {

enum class StateFilter { Any, Open, Done };

// Where the previous page ended: its last record's key time and id.
struct Cursor {
    std::string key;
    std::string id;
};

struct Walk {
    std::int64_t limit = 500;
    StateFilter state = StateFilter::Any;
    std::optional<Cursor> after;
};

// The cursor text handed out with a page, and read back from the next request; nothing when
// the text is not one this service could have made.
std::string formatCursor(const Cursor &cursor);
std::optional<Cursor> parseCursor(std::string_view text);

// JSON text {"tasks":[...],"nextCursor":"..." or null}; null once nothing follows.
std::string live(Env &env, const std::string &userId, const Walk &walk);
// The trash, newest deletion first; `state` is not applied.
std::string trash(Env &env, const std::string &userId, const Walk &walk);

} // namespace corvane::taskpages
