/*
 * Keeps answers in one recency list, with a per-user index of iterators into it. Both structures
 * and the byte total must change together, because a stale iterator or cost would break later
 * evictions. Versions are stored but not compared here; that is left to the caller.
 */
#include "http/AnswerCache.h"

namespace corvane::http {

namespace {

// Node, map slots and string headers: small, but counted so that many tiny answers cannot
// pass for free.
constexpr std::size_t kEntryOverhead = 256;

} // namespace

AnswerCache::AnswerCache(std::size_t budgetBytes)
    : m_budget(budgetBytes)
{ }

const AnswerCache::Answer *AnswerCache::find(const std::string &userId, const std::string &key)
{
    const auto user = m_byUser.find(userId);
    if (user == m_byUser.end()) {
        return nullptr;
    }
    const auto found = user->second.find(key);
    if (found == user->second.end()) {
        return nullptr;
    }
    // Splicing relinks the node without moving it, so the iterator in the index stays valid.
    m_entries.splice(m_entries.begin(), m_entries, found->second);
    return &found->second->answer;
}

void AnswerCache::put(const std::string &userId, const std::string &key, Answer answer)
{
    // The key counts twice, as the entry and the index each hold a copy.
    const std::size_t cost
        = answer.body.size() + answer.gzipped.size() + userId.size() + 2 * key.size() + kEntryOverhead;
    auto &keys = m_byUser[userId];
    if (const auto old = keys.find(key); old != keys.end()) {
        // Dropping a user's last entry also erases the map `keys` refers to, so the code below
        // looks the user up afresh.
        drop(old->second);
    }
    if (cost > m_budget) {
        if (const auto user = m_byUser.find(userId); user != m_byUser.end() && user->second.empty()) {
            m_byUser.erase(user);
        }
        return;
    }
    while (m_bytes + cost > m_budget && !m_entries.empty()) {
        drop(std::prev(m_entries.end()));
    }
    m_entries.push_front(Entry {userId, key, std::move(answer), cost});
    m_byUser[userId][key] = m_entries.begin();
    m_bytes += cost;
}

void AnswerCache::forgetUser(const std::string &userId)
{
    const auto user = m_byUser.find(userId);
    if (user == m_byUser.end()) {
        return;
    }
    for (const auto &[key, entry] : user->second) {
        m_bytes -= entry->cost;
        m_entries.erase(entry);
    }
    m_byUser.erase(user);
}

void AnswerCache::drop(Entries::iterator entry)
{
    const auto user = m_byUser.find(entry->userId);
    // The index goes first, since its lookup reads the key stored in the entry.
    user->second.erase(entry->key);
    if (user->second.empty()) {
        m_byUser.erase(user);
    }
    m_bytes -= entry->cost;
    m_entries.erase(entry);
}

} // namespace corvane::http
