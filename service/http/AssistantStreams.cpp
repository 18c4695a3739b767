#include "http/AssistantStreams.h"

#include <boost/json/serialize.hpp>

#include "http/Envelope.h"

namespace corvane::http {

namespace json = boost::json;

namespace {

using SteadyClock = std::chrono::steady_clock;

std::string dataLine(const json::object &object)
{
    // JSON text holds no line breaks, so the data is one line.
    return "data: " + json::serialize(object) + "\n\n";
}

} // namespace

// One answer: the model call and the open body it is written to. The body holds the relay
// until it closes; the call and the timer only point at it.
class AssistantStreams::Relay : public std::enable_shared_from_this<Relay> {
public:
    Relay(Timer timer, std::chrono::milliseconds heartbeat)
        : m_timer(std::move(timer))
        , m_heartbeat(heartbeat)
    { }
    // An answer that never reached its connection ends its call too.
    ~Relay() { stopCall(); }
    Relay(const Relay &) = delete;
    Relay &operator=(const Relay &) = delete;

    assistant::ChatSink sink()
    {
        std::weak_ptr<Relay> weak = weak_from_this();
        return {[weak](std::string_view piece) {
                    if (auto relay = weak.lock()) {
                        relay->send(dataLine({{"content", piece}}));
                    }
                },
            [weak](const assistant::StreamEnd &end) {
                if (auto relay = weak.lock()) {
                    relay->finishWith(end);
                }
            }};
    }
    void setCall(std::shared_ptr<assistant::ChatCall> call) { m_call = std::move(call); }

    void attach(std::shared_ptr<BodyStream> body)
    {
        if (!body->isOpen()) {
            stopCall(); // gone before it began
            return;
        }
        m_body = std::move(body);
        m_body->onClosed([self = shared_from_this()] {
            self->m_closed = true;
            self->stopCall(); // the client went (or the server stops): the model need not go on
        });
        // Whatever the sink was told before the connection was handed over.
        std::string waiting;
        waiting.swap(m_waiting);
        send(waiting);
        if (m_ended) {
            m_body->finish();
            return;
        }
        armHeartbeat(m_heartbeat);
    }

private:
    void send(std::string_view bytes)
    {
        if (bytes.empty()) {
            return;
        }
        if (!m_body) {
            m_waiting.append(bytes);
            return;
        }
        m_body->write(bytes);
        m_lastWrite = SteadyClock::now();
    }

    void finishWith(const assistant::StreamEnd &end)
    {
        if (!end.ok) {
            send(dataLine({{"error", end.error}}));
        }
        send("data: [DONE]\n\n");
        m_ended = true;
        m_call.reset();
        if (m_body) {
            m_body->finish();
        }
    }

    void stopCall()
    {
        if (m_call && !m_ended) {
            m_call->cancel();
        }
        m_call.reset();
    }

    void armHeartbeat(std::chrono::milliseconds wait)
    {
        if (m_timer) {
            m_timer(wait, [weak = weak_from_this()] {
                if (auto relay = weak.lock()) {
                    relay->beat();
                }
            });
        }
    }

    void beat()
    {
        if (m_closed || m_ended) {
            return;
        }
        const auto quiet = SteadyClock::now() - m_lastWrite;
        if (quiet >= m_heartbeat) {
            send(": ping\n\n");
            armHeartbeat(m_heartbeat);
        } else {
            armHeartbeat(std::chrono::ceil<std::chrono::milliseconds>(m_heartbeat - quiet));
        }
    }

    Timer m_timer;
    std::chrono::milliseconds m_heartbeat;
    std::shared_ptr<assistant::ChatCall> m_call;
    std::shared_ptr<BodyStream> m_body;
    std::string m_waiting; // written before the body is there
    SteadyClock::time_point m_lastWrite;
    bool m_ended = false;
    bool m_closed = false;
};

AssistantStreams::AssistantStreams(std::chrono::milliseconds heartbeat)
    : m_heartbeat(heartbeat)
{ }

HttpResponse AssistantStreams::open(const Starter &start)
{
    auto relay = std::make_shared<Relay>(m_timer, m_heartbeat);
    auto call = start(relay->sink());
    if (!call) {
        return failure({ErrorKind::Busy, "服务器繁忙，请稍后重试", 1});
    }
    relay->setCall(std::move(call));
    HttpResponse response;
    response.contentType = "text/event-stream; charset=utf-8";
    // Unbuffered through nginx and the like, and never cached.
    response.headers = {{"Cache-Control", "no-cache"}, {"X-Accel-Buffering", "no"}};
    response.openStream = [relay](std::shared_ptr<BodyStream> body) { relay->attach(std::move(body)); };
    response.streamEnds = true;
    return response;
}

} // namespace corvane::http
