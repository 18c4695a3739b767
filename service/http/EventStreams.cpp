/*
 * Keeps Server-Sent Event streams open for accounts and feeds them from the stored account events.
 * open() takes a place in the quota and checks the session, then returns a response whose callback
 * runs attach() once the connection hands over its body. attach() replays what is due, and later
 * wake() calls send what is new. m_byUser owns the streams, while m_quiet lists the open ones by
 * last write for the heartbeat. Closing only marks a stream; reap() or sweep() frees it later.
 * Only the quota is locked, so everything else must stay on one thread.
 */
#include "http/EventStreams.h"

#include <algorithm>
#include <charconv>
#include <iostream>

#include <boost/json/parse.hpp>

#include "domain/kernel/AccountEvents.h"
#include "http/Envelope.h"

namespace corvane::http {

namespace {

// Rows read at a time when a stream catches up.
constexpr std::int64_t kBatch = 200;

// The whole text must be a non-negative number. "12x", "-1", an empty text and a value too large
// for 64 bits all give nothing, which open() answers with a reset.
std::optional<std::int64_t> parseEventId(std::string_view text)
{
    std::int64_t id = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (error != std::errc() || end != text.data() + text.size() || id < 0) {
        return std::nullopt;
    }
    return id;
}

std::string eventText(const events::Event &event)
{
    // JSON text holds no line breaks, so the data is one line.
    return "id: " + std::to_string(event.id) + "\nevent: " + event.kind + "\ndata: " + event.data + "\n\n";
}

// Carries no id line, so a browser's EventSource keeps the last event id it had; only stored
// events move it.
std::string versionEvent(const char *kind, std::int64_t version)
{
    return std::string("event: ") + kind + "\ndata: {\"version\":" + std::to_string(version) + "}\n\n";
}

// The session a "session" event reports ended.
std::string endedSession(const events::Event &event)
{
    // With an error code, malformed data does not throw. It gives an empty string, which deliver()
    // reads as no session ended.
    boost::system::error_code ec;
    const auto data = boost::json::parse(event.data, ec);
    const auto *id = ec || !data.is_object() ? nullptr : data.as_object().if_contains("sessionId");
    return id != nullptr && id->is_string() ? std::string(id->get_string()) : std::string();
}

void logFailure(const char *what, const std::exception &error)
{
    std::cerr << "corvane-service: event stream " << what << " failed: " << error.what() << std::endl;
}

} // namespace

StreamQuota::Place::Place(std::shared_ptr<StreamQuota> quota, std::string userId)
    : m_quota(std::move(quota))
    , m_userId(std::move(userId))
{ }

// The count goes back when the last holder lets go of the place. A place shares ownership of its
// quota, so the quota is still there at this point.
StreamQuota::Place::~Place()
{
    m_quota->giveBack(m_userId);
}

StreamQuota::StreamQuota(const EventStreamLimits &limits)
    : m_perAccount(limits.perAccount)
    , m_total(limits.total)
{ }

std::pair<std::shared_ptr<StreamQuota::Place>, StreamQuota::Refusal> StreamQuota::take(const std::string &userId)
{
    {
        std::lock_guard lock(m_mutex);
        // Creates a zero entry for a new user. When the instance turns out to be full, that entry
        // is removed again, so refused users do not pile up in the map.
        auto &mine = m_byUser[userId];
        if (mine >= m_perAccount) {
            return {nullptr, Refusal::AccountFull};
        }
        if (m_open >= m_total) {
            if (mine == 0) {
                m_byUser.erase(userId);
            }
            return {nullptr, Refusal::InstanceFull};
        }
        ++mine;
        ++m_open;
    }
    return {std::make_shared<Place>(shared_from_this(), userId), Refusal::None};
}

void StreamQuota::giveBack(const std::string &userId)
{
    std::lock_guard lock(m_mutex);
    --m_open;
    if (const auto found = m_byUser.find(userId); found != m_byUser.end() && --found->second == 0) {
        m_byUser.erase(found);
    }
}

EventStreams::EventStreams(Env &env, EventStreamLimits limits, std::shared_ptr<StreamQuota> quota)
    : m_env(env)
    , m_limits(limits)
    , m_quota(quota ? std::move(quota) : std::make_shared<StreamQuota>(limits))
{ }

EventStreams::~EventStreams()
{
    for (auto &[userId, streams] : m_byUser) {
        for (auto &stream : streams) {
            if (!stream->closed) {
                // The callback points at this object and at the stream. It is taken off before
                // closing, so that it cannot run while the members are being destroyed or after
                // they are gone.
                stream->body->onClosed({});
                stream->body->close();
            }
        }
    }
}

HttpResponse EventStreams::open(const sessions::AuthContext &auth, std::optional<std::string_view> lastEventId)
{
    reap(auth.userId);
    auto taken = m_quota->take(auth.userId);
    const auto refusal = taken.second;
    // From here on the place is given back by itself: on each early return below, and also if the
    // response is dropped before its callback has run.
    auto counted = std::move(taken.first);
    if (refusal == StreamQuota::Refusal::AccountFull) {
        return failure({ErrorKind::TooManyRequests, "实时连接过多，请关闭部分窗口或设备后重试"});
    }
    if (refusal == StreamQuota::Refusal::InstanceFull) {
        return failure({ErrorKind::Busy, "服务繁忙，请稍后重试", 5});
    }
    const auto at = events::position(m_env, auth.userId);
    // Looked at again after the position: a session ended since is then either gone here, or
    // announced by an event after `at`, which the stream will carry.
    if (!sessions::isLive(m_env, auth.sessionId)) {
        return failure(unauthorized("登录已过期，请重新登录"));
    }
    // Without a usable id the stream starts at the present version. With floor 40 and version 90,
    // id 60 resumes after 60; 30 (already pruned) and 95 (ahead of the account) start at 90 with a
    // reset.
    Start start {at.version};
    if (lastEventId && !lastEventId->empty()) {
        const auto id = parseEventId(*lastEventId);
        if (id && *id >= at.floor && *id <= at.version) {
            start = {*id, false, true};
        } else {
            start.reset = true;
        }
    }
    HttpResponse response;
    response.contentType = "text/event-stream; charset=utf-8";
    response.headers = {{"Cache-Control", "no-cache"}, {"X-Accel-Buffering", "no"}};
    response.openStream = [this, auth, start, counted](
                              std::shared_ptr<BodyStream> body) { attach(std::move(body), auth, start, counted); };
    return response;
}

void EventStreams::attach(std::shared_ptr<BodyStream> body, const sessions::AuthContext &auth, Start start,
    std::shared_ptr<StreamQuota::Place> counted)
{
    auto owned = std::make_unique<Stream>();
    Stream &stream = *owned;
    stream.userId = auth.userId;
    stream.sessionId = auth.sessionId;
    stream.lastSent = start.from;
    stream.body = body;
    stream.lastWrite = std::chrono::steady_clock::now();
    stream.counted = std::move(counted);
    // The stream is entered in both collections before anything is sent, because a send can close
    // the body and run the callback below, which needs quietPlace. The reference stays valid while
    // the vector grows, since the vector holds pointers.
    stream.quietPlace = m_quiet.insert(m_quiet.end(), &stream);
    m_byUser[auth.userId].push_back(std::move(owned));
    ++m_live;
    // Marks the stream without freeing it, as a caller further up, such as deliver(), may still be
    // using it. The place is returned at once, so a client that reconnects is not refused because
    // of its old stream.
    body->onClosed([this, &stream] {
        stream.closed = true;
        stream.counted.reset();
        m_quiet.erase(stream.quietPlace);
        --m_live;
        m_reapAll = true;
    });
    try {
        stream.replaying = true;
        // Tells the client to wait three seconds before it reconnects.
        send(stream, "retry: 3000\n\n");
        if (start.reset) {
            sendReset(stream, start.from);
        }
        // Needed for a fresh stream too: the account may have changed between open() and this
        // moment.
        deliver(stream.userId, {&stream}, stream.lastSent);
        if (start.resumed && !stream.closed) {
            // Pruned while it was being read: what the client missed can no longer be told.
            if (const auto at = events::position(m_env, stream.userId); at.floor > start.from) {
                sendReset(stream, at.version);
            }
        }
        // A replay can contain the end of the stream's own session. The body is then already
        // finished and must get no further line.
        if (!stream.closed && !stream.ending) {
            send(stream, versionEvent("ready", stream.lastSent));
        }
        stream.replaying = false;
    } catch (const std::exception &error) {
        logFailure("start", error);
        body->close(); // the client comes back and tries again
    }
    armSweep();
}

// One read serves several streams. With streams at 10 and 14 and from at 10, event 12 goes to the
// first only and event 15 to both. A full batch of 200 leads to another read, which may turn out
// empty.
void EventStreams::deliver(const std::string &userId, std::vector<Stream *> streams, std::int64_t from)
{
    for (;;) {
        const auto batch = events::after(m_env, userId, from, kBatch);
        for (const auto &event : batch) {
            const std::string text = eventText(event);
            const std::string ended = event.kind == "session" ? endedSession(event) : std::string();
            for (Stream *stream : streams) {
                if (stream->closed || stream->ending || event.id <= stream->lastSent) {
                    continue;
                }
                send(*stream, text);
                stream->lastSent = event.id;
                if (!ended.empty() && ended == stream->sessionId && !stream->closed) {
                    // The client gets the event itself first. The mark then keeps further events
                    // and the ready line away from the finished body, and the place is free before
                    // the connection has closed.
                    stream->ending = true;
                    stream->counted.reset();
                    stream->body->finish();
                }
            }
            from = event.id;
        }
        if (static_cast<std::int64_t>(batch.size()) < kBatch) {
            return;
        }
    }
}

void EventStreams::wake(const std::string &userId)
{
    reap(userId);
    const auto streams = liveStreams(userId);
    if (streams.empty()) {
        return;
    }
    // Reading begins at the stream furthest behind; those ahead of it skip what they already have.
    std::int64_t from = streams.front()->lastSent;
    for (const Stream *stream : streams) {
        from = std::min(from, stream->lastSent);
    }
    try {
        deliver(userId, streams, from);
    } catch (const std::exception &error) {
        // Each stream keeps its place; the next change of the account tries again.
        logFailure("update", error);
    }
}

void EventStreams::wakeAll()
{
    // The ids are copied because wake() may erase the account's entry, which would break a loop
    // over the map itself.
    std::vector<std::string> users;
    users.reserve(m_byUser.size());
    for (const auto &[userId, streams] : m_byUser) {
        users.push_back(userId);
    }
    for (const auto &userId : users) {
        wake(userId);
    }
}

void EventStreams::sweep()
{
    // Cleared first, or armSweep() at the end would take the deadline just passed for one still
    // pending and set no new alarm.
    m_sweepAt.reset();
    if (m_reapAll) {
        m_reapAll = false;
        for (auto it = m_byUser.begin(); it != m_byUser.end();) {
            auto &streams = it->second;
            std::erase_if(streams, [](const auto &stream) { return stream->closed; });
            it = streams.empty() ? m_byUser.erase(it) : std::next(it);
        }
    }
    const auto now = std::chrono::steady_clock::now();
    // Each quiet stream once: a ping moves it to the back (or closes it).
    for (std::size_t left = m_quiet.size(); left > 0 && !m_quiet.empty(); --left) {
        // The front has been silent longest, so once it is not due, none behind it is.
        if (m_quiet.front()->lastWrite + m_limits.heartbeat > now) {
            break;
        }
        send(*m_quiet.front(), ": ping\n\n");
    }
    armSweep();
}

void EventStreams::send(Stream &stream, std::string_view bytes)
{
    if (stream.closed) {
        return;
    }
    // Replayed bytes do not count against the client. After a replay of 500 KB the limit is
    // maxUnsent plus 500 KB, and it stays there until a later send finds everything drained and
    // sets the allowance back to 0.
    if (stream.replaying) {
        stream.allowance += bytes.size();
    } else if (stream.body->unsent() == 0) {
        stream.allowance = 0;
    }
    stream.body->write(bytes);
    // Writing can run the close callback, which erases quietPlace from the list. Going on to the
    // splice would then use a dead iterator; the same holds after the close() below.
    if (stream.closed) {
        return; // the client was gone
    }
    if (stream.body->unsent() > m_limits.maxUnsent + stream.allowance) {
        stream.body->close(); // its client stopped reading
        return;
    }
    stream.lastWrite = std::chrono::steady_clock::now();
    // Keeps m_quiet ordered by last write. A splice moves the node itself, so quietPlace stays
    // valid.
    m_quiet.splice(m_quiet.end(), m_quiet, stream.quietPlace);
}

void EventStreams::sendReset(Stream &stream, std::int64_t version)
{
    send(stream, versionEvent("reset", version));
    // Never moves backwards, so events that have gone out are not sent again after a reset.
    stream.lastSent = std::max(stream.lastSent, version);
}

void EventStreams::armSweep()
{
    if (m_quiet.empty() || !m_alarm) {
        return;
    }
    // A little late rather than early: the streams that fall due meanwhile share the sweep, so
    // many streams do not mean a timer per stream.
    const auto due = m_quiet.front()->lastWrite + m_limits.heartbeat + m_limits.heartbeat / 16;
    // An alarm due no later is left alone, as its sweep arms the next one. With a heartbeat of 16
    // s, due is 17 s after the oldest write.
    if (m_sweepAt && *m_sweepAt <= due) {
        return;
    }
    m_sweepAt = due;
    // Rounded up so the alarm does not fire before due; a moment already past becomes a wait of
    // zero.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
    m_alarm(std::max(wait, std::chrono::milliseconds(0)));
}

// Frees closed streams, so it must not run while pointers from liveStreams() are in use. wake()
// therefore calls it before collecting them.
void EventStreams::reap(const std::string &userId)
{
    const auto found = m_byUser.find(userId);
    if (found == m_byUser.end()) {
        return;
    }
    std::erase_if(found->second, [](const auto &stream) { return stream->closed; });
    if (found->second.empty()) {
        m_byUser.erase(found);
    }
}

// Leaves out streams that are finishing but not yet closed. The pointers are borrowed and last
// only until the next reap() or sweep().
std::vector<EventStreams::Stream *> EventStreams::liveStreams(const std::string &userId) const
{
    std::vector<Stream *> out;
    if (const auto found = m_byUser.find(userId); found != m_byUser.end()) {
        for (const auto &stream : found->second) {
            if (!stream->closed && !stream->ending) {
                out.push_back(stream.get());
            }
        }
    }
    return out;
}

} // namespace corvane::http
