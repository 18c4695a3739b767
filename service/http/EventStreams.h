#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "domain/accounts/Sessions.h"
#include "domain/kernel/Env.h"
#include "http/HttpTypes.h"

namespace corvane::http {

struct EventStreamLimits {
    std::size_t perAccount = 10;
    std::size_t total = 10000;
    // A comment goes out after this much silence, so proxies and clients see the stream alive.
    std::chrono::milliseconds heartbeat {15000};
    // A client that lets more than this wait unsent has stopped reading: its stream is closed.
    std::size_t maxUnsent = 64 * 1024;
};

// The open streams of an instance over all its lanes, so that the bounds per account and in all
// hold whichever lane a stream lands on. Safe from any thread.
class StreamQuota : public std::enable_shared_from_this<StreamQuota> {
public:
    // A stream's place in the counts, given back when dropped.
    class Place {
    public:
        Place(std::shared_ptr<StreamQuota> quota, std::string userId);
        ~Place();
        Place(const Place &) = delete;
        Place &operator=(const Place &) = delete;

    private:
        std::shared_ptr<StreamQuota> m_quota;
        std::string m_userId;
    };
    enum class Refusal { None, AccountFull, InstanceFull };

    explicit StreamQuota(const EventStreamLimits &limits);
    // A place for one more stream of the account, or null and why there is none.
    std::pair<std::shared_ptr<Place>, Refusal> take(const std::string &userId);

private:
    void giveBack(const std::string &userId);

    std::size_t m_perAccount;
    std::size_t m_total;
    std::mutex m_mutex;
    std::unordered_map<std::string, std::size_t> m_byUser;
    std::size_t m_open = 0;
};

// The live event streams of one lane (GET /events, Server-Sent Events): which account and
// session each one follows and the last event it was sent. Told that an account changed, it
// reads the account's new events once and writes them to every stream of that account. Runs on
// its lane's thread only; the bounds are counted in `quota`, shared by the lanes.
class EventStreams {
public:
    // Runs sweep() once the delay has passed; a later call replaces an earlier one.
    using Alarm = std::function<void(std::chrono::milliseconds)>;

    // Without a quota it counts only its own streams.
    EventStreams(Env &env, EventStreamLimits limits, std::shared_ptr<StreamQuota> quota = nullptr);
    ~EventStreams();
    EventStreams(const EventStreams &) = delete;
    EventStreams &operator=(const EventStreams &) = delete;

    void setAlarm(Alarm alarm) { m_alarm = std::move(alarm); }
    // The answer to GET /events: an open stream, or why there is none. `lastEventId` is the
    // Last-Event-ID header, when sent.
    HttpResponse open(const sessions::AuthContext &auth, std::optional<std::string_view> lastEventId);
    // The account has new events.
    void wake(const std::string &userId);
    // Events may have been missed (the change listener was away): every stream looks again.
    void wakeAll();
    // Heartbeats for the streams that have been quiet long enough.
    void sweep();
    std::size_t count() const { return m_live; }

private:
    struct Stream {
        std::string userId;
        std::string sessionId;
        std::int64_t lastSent = 0;
        std::shared_ptr<BodyStream> body;
        bool closed = false;
        // Its own session ended: the rest goes out, then the stream ends.
        bool ending = false;
        // What a resumed stream was sent at once may wait unsent without it counting as a slow
        // reader, until it has all gone out.
        bool replaying = false;
        std::size_t allowance = 0;
        std::chrono::steady_clock::time_point lastWrite;
        std::list<Stream *>::iterator quietPlace;
        // Held while the stream counts against the bounds: until it ends or closes.
        std::shared_ptr<StreamQuota::Place> counted;
    };
    // Where a new stream starts reading.
    struct Start {
        std::int64_t from = 0;
        bool reset = false; // the client's last event is no longer kept (or never was)
        bool resumed = false;
    };

    void attach(std::shared_ptr<BodyStream> body, const sessions::AuthContext &auth, Start start,
        std::shared_ptr<StreamQuota::Place> counted);
    // Sends every event of the account after `from` to those of `streams` that have not had it.
    void deliver(const std::string &userId, std::vector<Stream *> streams, std::int64_t from);
    void send(Stream &stream, std::string_view bytes);
    void sendReset(Stream &stream, std::int64_t version);
    void armSweep();
    void reap(const std::string &userId);
    std::vector<Stream *> liveStreams(const std::string &userId) const;

    Env &m_env;
    EventStreamLimits m_limits;
    std::shared_ptr<StreamQuota> m_quota;
    Alarm m_alarm;
    std::optional<std::chrono::steady_clock::time_point> m_sweepAt;
    std::unordered_map<std::string, std::vector<std::unique_ptr<Stream>>> m_byUser;
    // Open streams, the longest quiet first: the heartbeat sweep looks only at the front.
    std::list<Stream *> m_quiet;
    std::size_t m_live = 0;
    // Closed streams wait to be dropped until the next sweep (or their account's next look).
    bool m_reapAll = false;
};

} // namespace corvane::http
