#include "http/Server.h"

#include <algorithm>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <unordered_set>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/url/parse.hpp>

#include "domain/kernel/Result.h"
#include "http/Envelope.h"

namespace corvane::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr auto kIdleTimeout = std::chrono::seconds(30);
// How long a stop waits for answers in progress (a password check, a write) to go out.
constexpr auto kDrainTimeout = std::chrono::seconds(10);
// Bytes of the header, and of a chunked body's trailer fields: Beast holds either whole in the
// read buffer before parsing it, so the buffer's bound is what limits trailers.
constexpr std::size_t kHeaderLimit = 16 * 1024;
// Header and trailer fields together; browsers send a few dozen.
constexpr std::ptrdiff_t kMaxHeaderFields = 100;
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

bool fillTarget(HttpRequest &out, std::string_view target)
{
    auto url = boost::urls::parse_origin_form(target);
    if (!url) {
        return false;
    }
    out.target = std::string(target);
    out.path = std::string(url->path());
    for (const auto &param : url->params()) {
        out.query.emplace(param.key, param.has_value ? param.value : std::string());
    }
    return true;
}

HttpRequest convert(bhttp::request<bhttp::string_body> &request, const std::string &remote)
{
    HttpRequest out;
    out.method = std::string(request.method_string());
    out.remoteAddress = remote;
    if (!fillTarget(out, request.target())) {
        out.transportError = 400;
    }
    for (const auto &field : request) {
        std::string name(field.name_string());
        for (char &c : name) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        out.headers.emplace_back(std::move(name), std::string(field.value()));
    }
    out.body = std::move(request.body());
    return out;
}

bool tooManyFields(const bhttp::request<bhttp::string_body> &request)
{
    return std::distance(request.begin(), request.end()) > kMaxHeaderFields;
}

bool isHeaderTooLarge(const beast::error_code &ec)
{
    return ec == bhttp::error::header_limit || ec == bhttp::error::buffer_overflow;
}

bhttp::response<bhttp::string_body> toBeast(HttpResponse &response, unsigned version, bool keepAlive)
{
    bhttp::response<bhttp::string_body> out {static_cast<bhttp::status>(response.status), version};
    out.set(bhttp::field::server, "corvane-service");
    out.set(bhttp::field::content_type, response.contentType);
    for (const auto &[name, value] : response.headers) {
        out.set(name, value);
    }
    out.body() = std::move(response.body);
    out.keep_alive(keepAlive);
    out.prepare_payload();
    return out;
}

// The status and headers of a streamed answer. The body has no length: it ends when the
// connection does.
std::string streamHead(const HttpResponse &response, unsigned version)
{
    bhttp::response_header<> head;
    head.version(version);
    head.result(static_cast<bhttp::status>(response.status));
    head.set(bhttp::field::server, "corvane-service");
    head.set(bhttp::field::content_type, response.contentType);
    for (const auto &[name, value] : response.headers) {
        head.set(name, value);
    }
    if (version >= 11) {
        head.set(bhttp::field::connection, "close");
    }
    std::ostringstream out;
    out << head;
    return out.str();
}

// A streamed answer's connection once its request is done: the socket and the bytes waiting to
// go out, nothing else, so an idle stream costs little. The client's going is noticed by waiting
// for the socket to turn readable (end of stream), with no read buffer held meanwhile.
class StreamConnection final : public BodyStream, public std::enable_shared_from_this<StreamConnection> {
public:
    using Registry = std::unordered_set<StreamConnection *>;

    // `endsByItself`: an answer being written, which a stopping server lets finish.
    StreamConnection(tcp::socket socket, Registry &open, bool endsByItself)
        : m_socket(std::move(socket))
        , m_open(open)
        , m_endsByItself(endsByItself)
    {
        m_open.insert(this);
    }
    ~StreamConnection() override
    {
        if (m_socket) {
            m_open.erase(this);
        }
    }

    void start()
    {
        beast::error_code ec;
        m_socket->non_blocking(true, ec);
        watch();
    }

    void write(std::string_view bytes) override
    {
        if (!m_socket || m_finishing) {
            return;
        }
        if (!m_writing && m_queued.empty()) {
            // Straight to the kernel while it takes them: what waits here is only what a slow
            // client left, and an idle stream holds no buffer.
            beast::error_code ec;
            const std::size_t taken = m_socket->write_some(asio::buffer(bytes), ec);
            if (ec && ec != asio::error::would_block && ec != asio::error::try_again) {
                close();
                return;
            }
            bytes.remove_prefix(taken);
            if (bytes.empty()) {
                return;
            }
        }
        m_queued.append(bytes);
        flush();
    }
    std::size_t unsent() const override { return m_sending.size() + m_queued.size(); }
    void finish() override
    {
        m_finishing = true;
        flush();
    }
    void close() override
    {
        if (!m_socket) {
            return;
        }
        auto keep = shared_from_this(); // the callback below may drop the last other holder
        beast::error_code ec;
        m_socket->shutdown(tcp::socket::shutdown_both, ec);
        m_socket->close(ec);
        m_socket.reset();
        m_open.erase(this);
        std::string().swap(m_queued);
        if (auto closed = std::move(m_onClosed)) {
            closed();
        }
    }
    bool isOpen() const override { return m_socket.has_value(); }
    bool endsByItself() const { return m_endsByItself; }
    void onClosed(std::function<void()> closed) override { m_onClosed = std::move(closed); }

private:
    void flush()
    {
        if (!m_socket || m_writing) {
            return;
        }
        if (m_queued.empty()) {
            if (m_finishing) {
                close();
            }
            return;
        }
        m_sending.swap(m_queued);
        m_writing = true;
        asio::async_write(
            *m_socket, asio::buffer(m_sending), [self = shared_from_this()](const beast::error_code &ec, std::size_t) {
                self->m_writing = false;
                // An idle stream keeps no buffer from its last burst.
                std::string().swap(self->m_sending);
                if (ec) {
                    self->close();
                    return;
                }
                self->flush();
            });
    }

    void watch()
    {
        if (!m_socket) {
            return;
        }
        m_socket->async_wait(tcp::socket::wait_read, [self = shared_from_this()](const beast::error_code &ec) {
            if (ec || !self->m_socket) {
                if (ec != asio::error::operation_aborted) {
                    self->close();
                }
                return;
            }
            beast::error_code readError;
            const std::size_t waiting = self->m_socket->available(readError);
            if (readError || waiting == 0) {
                self->close(); // end of stream: the client went
                return;
            }
            // Nothing more is expected from the client; whatever it sends is dropped.
            char sink[256];
            self->m_socket->read_some(asio::buffer(sink), readError);
            if (readError) {
                self->close();
                return;
            }
            self->watch();
        });
    }

    std::optional<tcp::socket> m_socket;
    Registry &m_open;
    bool m_endsByItself;
    std::string m_sending; // being written
    std::string m_queued; // written after it
    bool m_writing = false;
    bool m_finishing = false;
    std::function<void()> m_onClosed;
};

struct Alarm {
    asio::steady_timer timer;
    std::function<void()> task;
    std::uint64_t setting = 0;
};

// Which lane the calling thread runs, if any: set once per lane thread by run().
thread_local std::optional<std::size_t> tCurrentLane;
thread_local const void *tCurrentServer = nullptr;

// One event loop on its own thread with the connections handed to it. Its handler, and what
// that handler reaches (its database connection, its App), are touched on this thread only.
struct Lane {
    asio::io_context ioc {1};
    // Keeps run() going while the lane has no connection yet.
    asio::executor_work_guard<asio::io_context::executor_type> work {ioc.get_executor()};
    Server::Handler handler;
    // Requests read and not yet answered; stop() waits for them (up to kDrainTimeout).
    std::size_t inFlight = 0;
    bool stopping = false;
    // Declared after the loop, so it goes before it.
    StreamConnection::Registry streams;

    explicit Lane(Server::Handler laneHandler)
        : handler(std::move(laneHandler))
    { }
    ~Lane() { closeStreams(true); }
    // Sockets must not outlive the loop they belong to, whoever still holds their stream. Streams
    // that end by themselves are left to finish unless `all`.
    void closeStreams(bool all)
    {
        const std::vector<StreamConnection *> open(streams.begin(), streams.end());
        for (auto *stream : open) {
            if (all || !stream->endsByItself()) {
                stream->close();
            }
        }
    }
    bool answersInProgress() const
    {
        return inFlight > 0
            || std::any_of(streams.begin(), streams.end(), [](const auto *stream) { return stream->endsByItself(); });
    }
};

} // namespace

struct Server::Impl {
    BodyLimit bodyLimit;
    std::vector<std::unique_ptr<Lane>> lanes;
    // Accepting (and the stop signals) on a thread of its own: a lane busy with a request must
    // not hold up the connections meant for the others.
    asio::io_context acceptIoc {1};
    asio::executor_work_guard<asio::io_context::executor_type> acceptWork {acceptIoc.get_executor()};
    std::optional<tcp::acceptor> acceptor;
    std::optional<asio::signal_set> signals;
    std::uint16_t port = 0;
    bool stopping = false;
    std::vector<std::unique_ptr<Alarm>> alarms;

    asio::io_context &ioc(std::size_t lane) { return lanes.at(lane)->ioc; }

    asio::awaitable<void> acceptLoop();
    asio::awaitable<void> drainThenStop(Lane &lane);
    asio::awaitable<void> session(Lane &lane, tcp::socket socket);
    asio::awaitable<void> writeError(beast::tcp_stream &stream, const DomainError &error);
    asio::awaitable<void> writeResponse(beast::tcp_stream &stream, HttpResponse response);
};

asio::awaitable<void> Server::Impl::acceptLoop()
{
    // Connections go to the lanes in turn, each accepted straight into its lane's loop.
    std::size_t next = 0;
    for (;;) {
        Lane &lane = *lanes[next];
        next = (next + 1) % lanes.size();
        auto [ec, socket] = co_await acceptor->async_accept(lane.ioc, kTuple);
        if (ec == asio::error::operation_aborted || !acceptor->is_open()) {
            co_return;
        }
        if (ec) {
            // Out of descriptors and the like: keep serving the open connections, retry shortly.
            asio::steady_timer pause(acceptIoc, std::chrono::milliseconds(100));
            co_await pause.async_wait(kTuple);
            continue;
        }
        socket.set_option(tcp::no_delay(true), ec);
        asio::co_spawn(lane.ioc, session(lane, std::move(socket)), asio::detached);
    }
}

asio::awaitable<void> Server::Impl::writeError(beast::tcp_stream &stream, const DomainError &error)
{
    co_await writeResponse(stream, failure(error));
}

asio::awaitable<void> Server::Impl::writeResponse(beast::tcp_stream &stream, HttpResponse response)
{
    auto out = toBeast(response, 11, false);
    co_await bhttp::async_write(stream, out, kTuple);
}

asio::awaitable<void> Server::Impl::session(Lane &lane, tcp::socket socket)
{
    beast::error_code ec;
    const auto endpoint = socket.remote_endpoint(ec);
    const std::string remote = ec ? std::string() : endpoint.address().to_string();
    beast::tcp_stream stream(std::move(socket));
    beast::flat_buffer buffer(kHeaderLimit);
    // No domain error kind fits a transport limit; the envelope is the same.
    const HttpResponse headerTooLarge = envelope(431, 431, "请求头过大", nullptr);
    for (;;) {
        bhttp::request_parser<bhttp::string_body> parser;
        parser.header_limit(kHeaderLimit);
        // The largest limit of any route; the real one is known once the target is.
        parser.body_limit(bodyLimit("/api/v1/users/me/avatar"));
        stream.expires_after(kIdleTimeout);
        auto [headerError, headerBytes] = co_await bhttp::async_read_header(stream, buffer, parser, kTuple);
        if (headerError == bhttp::error::body_limit) {
            const DomainError error {ErrorKind::PayloadTooLarge, "请求体过大"};
            co_await writeError(stream, error);
            break;
        }
        if (isHeaderTooLarge(headerError) || (!headerError && tooManyFields(parser.get()))) {
            co_await writeResponse(stream, headerTooLarge);
            break;
        }
        if (headerError) {
            if (headerError != bhttp::error::end_of_stream && headerError != beast::error::timeout
                && headerError != asio::error::connection_reset && headerError != asio::error::eof) {
                const DomainError error = badRequest("请求格式错误");
                co_await writeError(stream, error);
            }
            break;
        }
        const std::size_t limit = bodyLimit(parser.get().target());
        if (parser.content_length() && *parser.content_length() > limit) {
            const DomainError error {ErrorKind::PayloadTooLarge, "请求体过大"};
            co_await writeError(stream, error);
            break;
        }
        parser.body_limit(limit); // chunked bodies are checked as they arrive
        if (!parser.is_done() && beast::iequals(parser.get()[bhttp::field::expect], "100-continue")) {
            // curl and others wait for this before sending a larger body.
            bhttp::response<bhttp::empty_body> proceed {bhttp::status::continue_, parser.get().version()};
            auto [continueError, continueBytes] = co_await bhttp::async_write(stream, proceed, kTuple);
            if (continueError) {
                break;
            }
        }
        if (!parser.is_done()) {
            auto [bodyError, bodyBytes] = co_await bhttp::async_read(stream, buffer, parser, kTuple);
            if (bodyError == bhttp::error::body_limit) {
                const DomainError error {ErrorKind::PayloadTooLarge, "请求体过大"};
                co_await writeError(stream, error);
                break;
            }
            if (isHeaderTooLarge(bodyError) || (!bodyError && tooManyFields(parser.get()))) {
                co_await writeResponse(stream, headerTooLarge);
                break;
            }
            if (bodyError) {
                if (bodyError != beast::error::timeout) {
                    const DomainError error = badRequest("请求格式错误");
                    co_await writeError(stream, error);
                }
                break;
            }
        }
        auto &request = parser.get();
        ++lane.inFlight;
        struct Done {
            std::size_t &count;
            ~Done() { --count; }
        } done {lane.inFlight};
        // Once stopping, this answer is the connection's last.
        const bool keepAlive = request.keep_alive() && !lane.stopping;
        const unsigned version = request.version();
        HttpRequest converted = convert(request, remote);
        HttpResponse response = lane.handler(converted);
        if (response.openStream) {
            // From here the connection is the stream's; the request's buffers go with this frame.
            stream.expires_never();
            auto body = std::make_shared<StreamConnection>(stream.release_socket(), lane.streams, response.streamEnds);
            body->start();
            body->write(streamHead(response, version));
            response.openStream(body);
            co_return;
        }
        if (response.later) {
            // Finished on this lane once the worker pool is done; the connection waits.
            asio::steady_timer ready(lane.ioc, asio::steady_timer::time_point::max());
            std::optional<HttpResponse> answer;
            response.later->whenReady([&](HttpResponse finished) {
                answer = std::move(finished);
                ready.cancel();
            });
            if (!answer) {
                co_await ready.async_wait(kTuple);
            }
            if (!answer) {
                break; // shutting down
            }
            response = std::move(*answer);
        }
        auto out = toBeast(response, version, keepAlive);
        auto [writeErr, written] = co_await bhttp::async_write(stream, out, kTuple);
        if (writeErr || !keepAlive) {
            break;
        }
    }
    stream.socket().shutdown(tcp::socket::shutdown_send, ec);
}

Server::Server(Handler handler, BodyLimit bodyLimit)
    : Server(std::vector<Handler> {std::move(handler)}, std::move(bodyLimit))
{ }

Server::Server(std::vector<Handler> handlers, BodyLimit bodyLimit)
    : m_impl(std::make_unique<Impl>())
{
    if (handlers.empty()) {
        throw std::invalid_argument("a server needs at least one lane");
    }
    m_impl->bodyLimit = std::move(bodyLimit);
    for (auto &handler : handlers) {
        m_impl->lanes.push_back(std::make_unique<Lane>(std::move(handler)));
    }
    m_impl->acceptor.emplace(m_impl->acceptIoc);
    m_impl->signals.emplace(m_impl->acceptIoc);
}

Server::~Server() = default;

std::size_t Server::lanes() const
{
    return m_impl->lanes.size();
}

std::optional<std::size_t> Server::currentLane() const
{
    return tCurrentServer == m_impl.get() ? tCurrentLane : std::nullopt;
}

std::optional<std::string> Server::listen(const std::string &host, std::uint16_t port)
{
    beast::error_code ec;
    const auto address = asio::ip::make_address(host, ec);
    if (ec) {
        return "invalid listen address " + host;
    }
    const tcp::endpoint endpoint(address, port);
    auto &acceptor = *m_impl->acceptor;
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) {
        acceptor.set_option(asio::socket_base::reuse_address(true), ec);
        acceptor.bind(endpoint, ec);
    }
    if (!ec) {
        acceptor.listen(asio::socket_base::max_listen_connections, ec);
    }
    if (ec) {
        return "cannot listen on " + host + ":" + std::to_string(port) + ": " + ec.message();
    }
    m_impl->port = acceptor.local_endpoint().port();
    asio::co_spawn(m_impl->acceptIoc, m_impl->acceptLoop(), asio::detached);
    return std::nullopt;
}

std::uint16_t Server::port() const
{
    return m_impl->port;
}

void Server::every(std::chrono::milliseconds period, std::function<void()> task)
{
    auto loop = [](asio::io_context &ioc, std::chrono::milliseconds every,
                    std::function<void()> work) -> asio::awaitable<void> {
        asio::steady_timer timer(ioc);
        for (;;) {
            timer.expires_after(every);
            auto [ec] = co_await timer.async_wait(kTuple);
            if (ec) {
                co_return;
            }
            try {
                work();
            } catch (const std::exception &error) {
                std::cerr << "corvane-service: periodic task failed: " << error.what() << std::endl;
            }
        }
    };
    asio::co_spawn(m_impl->ioc(0), loop(m_impl->ioc(0), period, std::move(task)), asio::detached);
}

void Server::stopOnSignals()
{
    m_impl->signals->add(SIGINT);
    m_impl->signals->add(SIGTERM);
    m_impl->signals->async_wait([this](const beast::error_code &ec, int) {
        if (!ec) {
            stop();
        }
    });
}

void Server::post(std::function<void()> task)
{
    post(0, std::move(task));
}

void Server::post(std::size_t lane, std::function<void()> task)
{
    asio::post(m_impl->ioc(lane), std::move(task));
}

void Server::postAfterCurrentStep(std::function<void()> task)
{
    const auto here = currentLane();
    if (!here || *here == 0) {
        post(0, std::move(task));
        return;
    }
    // Through this lane first: what runs on it now (a request and its transaction) is over by then.
    post(*here, [this, task = std::move(task)]() mutable { post(0, std::move(task)); });
}

void Server::after(std::chrono::milliseconds delay, std::function<void()> task)
{
    after(0, delay, std::move(task));
}

void Server::after(std::size_t lane, std::chrono::milliseconds delay, std::function<void()> task)
{
    auto timer = std::make_shared<asio::steady_timer>(m_impl->ioc(lane), delay);
    timer->async_wait([timer, task = std::move(task)](const beast::error_code &ec) {
        if (!ec) {
            task();
        }
    });
}

Server::AlarmId Server::addAlarm(std::function<void()> task)
{
    return addAlarm(0, std::move(task));
}

Server::AlarmId Server::addAlarm(std::size_t lane, std::function<void()> task)
{
    m_impl->alarms.push_back(std::make_unique<Alarm>(Alarm {asio::steady_timer(m_impl->ioc(lane)), std::move(task)}));
    return m_impl->alarms.size() - 1;
}

void Server::setAlarm(AlarmId id, std::chrono::milliseconds delay)
{
    Alarm &alarm = *m_impl->alarms.at(id);
    // A wait that had already fired but not yet run is told apart by its setting.
    const std::uint64_t setting = ++alarm.setting;
    alarm.timer.expires_after(delay);
    alarm.timer.async_wait([&alarm, setting](const beast::error_code &ec) {
        if (ec || setting != alarm.setting) {
            return;
        }
        try {
            alarm.task();
        } catch (const std::exception &error) {
            std::cerr << "corvane-service: timed task failed: " << error.what() << std::endl;
        }
    });
}

void Server::run()
{
    auto runLane = [impl = m_impl.get()](std::size_t index) {
        tCurrentServer = impl;
        tCurrentLane = index;
        impl->ioc(index).run();
        tCurrentLane.reset();
        tCurrentServer = nullptr;
    };
    std::vector<std::thread> others;
    others.emplace_back([impl = m_impl.get()] { impl->acceptIoc.run(); });
    for (std::size_t index = 1; index < m_impl->lanes.size(); ++index) {
        others.emplace_back(runLane, index);
    }
    runLane(0);
    for (auto &thread : others) {
        thread.join();
    }
}

asio::awaitable<void> Server::Impl::drainThenStop(Lane &lane)
{
    const auto deadline = std::chrono::steady_clock::now() + kDrainTimeout;
    asio::steady_timer pause(lane.ioc);
    while (lane.answersInProgress() && std::chrono::steady_clock::now() < deadline) {
        pause.expires_after(std::chrono::milliseconds(10));
        co_await pause.async_wait(kTuple);
    }
    lane.ioc.stop();
}

void Server::stop()
{
    asio::post(m_impl->acceptIoc, [impl = m_impl.get()] {
        if (impl->stopping) {
            return;
        }
        impl->stopping = true;
        beast::error_code ec;
        impl->acceptor->close(ec);
        impl->signals->cancel(ec);
        impl->acceptWork.reset();
        for (auto &owned : impl->lanes) {
            asio::post(owned->ioc, [impl, lane = owned.get()] {
                lane->stopping = true;
                // Event streams never finish by themselves; their clients reconnect elsewhere.
                lane->closeStreams(false);
                // Idle keep-alive connections are simply dropped with the loop; answers in progress
                // (streamed ones too) go out first.
                asio::co_spawn(lane->ioc, impl->drainThenStop(*lane), asio::detached);
            });
        }
    });
}

} // namespace corvane::http
