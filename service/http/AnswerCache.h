#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>

namespace corvane::http {

// Kept answers of read routes, per user and normalised request, in one least-recently-used
// list bounded in bytes over all users (the plain and the gzipped copy both count).
class AnswerCache {
public:
    struct Answer {
        std::string body;
        std::string gzipped; // empty: not worth compressing
        std::int64_t version = 0; // the account's data version it was made from
    };

    explicit AnswerCache(std::size_t budgetBytes);

    // The kept answer, now the most recent; nullptr when there is none.
    const Answer *find(const std::string &userId, const std::string &key);
    // Keeps `answer`, dropping the least recent ones to stay in budget. One larger than the
    // whole budget is not kept.
    void put(const std::string &userId, const std::string &key, Answer answer);
    void forgetUser(const std::string &userId);

    std::size_t bytes() const { return m_bytes; }
    std::size_t size() const { return m_entries.size(); }
    std::size_t budget() const { return m_budget; }

private:
    struct Entry {
        std::string userId;
        std::string key;
        Answer answer;
        std::size_t cost;
    };
    using Entries = std::list<Entry>;

    void drop(Entries::iterator entry);

    std::size_t m_budget;
    std::size_t m_bytes = 0;
    Entries m_entries; // most recent first
    std::unordered_map<std::string, std::unordered_map<std::string, Entries::iterator>> m_byUser;
};

} // namespace corvane::http
