/*
 * Accepts connections on one io_context run by several threads and gives each connection its own
 * strand, so a Session needs no lock. A Session goes round a loop of callbacks: readHeader,
 * onHeader, readBody, onBody, the handler on the pool, respond, then readHeader again or close.
 * Impl is shared by the sessions and holds the connection count and the weak list that a stop
 * walks. Call listen with success before run; run returns when the io_context has no work left or
 * the grace period has stopped it.
 */
#include "server/HttpServer.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace plonko::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using error_code = beast::error_code;

namespace {
class Session;
}

struct HttpServer::Impl {
    HttpSettings settings;
    Handler handler;
    asio::io_context ioc;
    // Made in run() with the configured size; destroyed (joined) before ioc, to which its
    // threads post the answers.
    std::optional<asio::thread_pool> handlers;
    tcp::acceptor acceptor{ioc};
    asio::signal_set signals{ioc, SIGTERM, SIGINT};
    std::atomic<bool> stopping{false};
    // Counts live Sessions, rejected ones included: accept adds one before it makes the Session,
    // whose destructor takes it off.
    std::atomic<int> connections{0};
    std::mutex sessionsMutex;
    // Weak, so the list keeps no connection alive. Ordering by owner keeps an entry's place stable
    // after its session has died, which a std::set relies on.
    std::set<std::weak_ptr<Session>, std::owner_less<std::weak_ptr<Session>>> sessions;
    // The stop's deadline: cut what still runs after the grace period. Cancelled when the
    // last connection ends, so run() returns as soon as the work is done.
    asio::strand<asio::io_context::executor_type> control = asio::make_strand(ioc);
    asio::steady_timer graceTimer{control};

    void accept();
    void beginStop();
    // fetch_sub gives the count before the subtraction, so 1 means the last connection. The cancel
    // is posted to control because this runs on whichever thread drops the Session, and a timer
    // must not be used by two threads at once.
    void connectionEnded() {
        if (connections.fetch_sub(1) == 1 && stopping) {
            asio::post(control, [this] { graceTimer.cancel(); });
        }
    }
};

namespace {

// Pastes both texts in unescaped, so pass only literals without quotes, backslashes or control
// characters.
std::string jsonError(const char* code, const char* msg) {
    return std::string(R"({"s":"ERROR","code":")") + code + R"(","msg":")" + msg + "\"}";
}

// Kept alive by the shared_ptr in its pending callback; no list owns it. Once a path ends without
// starting another operation, the last reference goes and the destructor reports to Impl. busy_,
// buffer_ and parser_ are touched only on the connection's strand.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, HttpServer::Impl& server) : stream_(std::move(socket)), server_(server) {
        error_code ec;
        auto ep = stream_.socket().remote_endpoint(ec);
        if (!ec) remote_ = ep.address().to_string();
    }
    ~Session() { server_.connectionEnded(); }

    void start() {
        asio::dispatch(stream_.get_executor(), beast::bind_front_handler(&Session::readHeader, shared_from_this()));
    }

    // Called on stop: an idle connection (nothing of a next request received) is closed
    // now; one whose request has begun to arrive closes after its answer.
    void stopIfIdle() {
        asio::post(stream_.get_executor(), [self = shared_from_this()] {
            error_code ec;
            // Bytes of a next request may sit in buffer_, read along with the previous one, or
            // still in the kernel's socket buffer.
            const bool arriving = self->buffer_.size() > 0 || self->stream_.socket().available(ec) > 0;
            if (!self->busy_ && !arriving) {
                self->stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
                self->stream_.close();
            }
        });
    }

    // Answers a connection over the limit and closes it.
    void reject() {
        asio::dispatch(stream_.get_executor(), [self = shared_from_this()] {
            self->busy_ = true;
            self->respond(503, jsonError("unavailable", "too many connections"), false);
        });
    }

private:
    void readHeader() {
        // A stop leaves a busy connection alone, so the loop looks for one before it waits for
        // another request.
        if (server_.stopping) return close();
        busy_ = false;
        // A Beast parser serves one message, so each request gets a new one. buffer_ is kept, as
        // it may already hold the next request's start.
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(server_.settings.maxHeader));
        parser_->body_limit(server_.settings.maxBody);
        // Also bounds the idle wait on a kept-alive connection. When it runs out, onHeader gets an
        // error and closes without an answer.
        stream_.expires_after(std::chrono::milliseconds(server_.settings.readTimeoutMs));
        http::async_read_header(stream_, buffer_, *parser_,
                                beast::bind_front_handler(&Session::onHeader, shared_from_this()));
    }

    // Returns true when it has answered; on false the caller closes. Time-outs and socket errors
    // have other categories, and end_of_stream and partial_message mean the peer stopped sending,
    // so these get no answer. The two limits come first because they share the category of the
    // general 400 case.
    bool refuseParse(const error_code& ec) {
        if (ec == http::error::body_limit) {
            respond(413, jsonError("too_large", "body over the limit"), false);
        } else if (ec == http::error::header_limit) {
            respond(431, jsonError("bad_request", "header block over the limit"), false);
        } else if (ec.category() == http::make_error_code(http::error::bad_target).category() &&
                   ec != http::error::end_of_stream && ec != http::error::partial_message) {
            respond(400, jsonError("bad_request", "malformed HTTP request"), false);
        } else {
            return false;
        }
        return true;
    }

    void onHeader(error_code ec, std::size_t) {
        if (ec) {
            if (!refuseParse(ec)) close();
            return;
        }
        busy_ = true;  // a request has begun: it finishes even when a stop comes now
        auto& req = parser_->get();
        if (req[http::field::expect] == "100-continue" && !parser_->is_done()) {
            // libcurl waits for this before it sends a larger body.
            auto cont = std::make_shared<http::response<http::empty_body>>(http::status::continue_, req.version());
            stream_.expires_after(std::chrono::milliseconds(server_.settings.writeTimeoutMs));
            http::async_write(stream_, *cont, [self = shared_from_this(), cont](error_code wec, std::size_t) {
                if (wec) return self->close();
                self->readBody();
            });
            return;
        }
        readBody();
    }

    void readBody() {
        if (parser_->is_done()) return onBody({}, 0);
        stream_.expires_after(std::chrono::milliseconds(server_.settings.readTimeoutMs));
        http::async_read(stream_, buffer_, *parser_, beast::bind_front_handler(&Session::onBody, shared_from_this()));
    }

    void onBody(error_code ec, std::size_t) {
        if (ec) {
            if (!refuseParse(ec)) close();
            return;
        }
        auto& req = parser_->get();
        HttpRequest request;
        request.method = std::string(req.method_string());
        request.target = std::string(req.target());
        request.contentType = std::string(req[http::field::content_type]);
        request.remote = remote_;
        request.body = std::move(req.body());
        auto enc = req["pc-enc-support"];
        request.encoding.encSupport = enc == "2" ? 2 : enc == "1" ? 1 : 0;
        request.encoding.zipSupport = req["pc-zip-support"] == "1";
        const bool keepAlive = req.keep_alive();
        // The guard keeps the network threads running (a graceful stop included) while the
        // request is with the handler pool and nothing else is pending on the connection.
        auto work = asio::make_work_guard(stream_.get_executor());
        // Two hops: the handler runs on a pool thread, then the answer is posted back to the
        // strand, where the stream is used. No read is started in between, so a connection has one
        // request at work at a time.
        asio::post(*server_.handlers, [self = shared_from_this(), request = std::move(request), keepAlive,
                                       work = std::move(work)]() mutable {
            auto answer = std::make_shared<HttpResponse>(self->server_.handler(request));
            asio::post(self->stream_.get_executor(), [self, answer, keepAlive, work = std::move(work)]() mutable {
                self->keepAlive_ = keepAlive;
                // The content type and headers go by reference and are read before respond
                // returns, while this lambda's answer keeps them alive. work is released after the
                // write has started, which then keeps the io_context running itself.
                self->respond(answer->status, std::move(answer->body), keepAlive, answer->contentType,
                              &answer->headers);
                work.reset();
            });
        });
    }

    void respond(int status, std::string body, bool keepAlive, const std::string& contentType = "application/json",
                 const std::vector<std::pair<std::string, std::string>>* headers = nullptr) {
        auto res = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(status), 11);
        res->set(http::field::server, "plonko-server");
        if (!contentType.empty() && status != 204) res->set(http::field::content_type, contentType);
        if (headers) {
            for (const auto& [name, value] : *headers) res->set(name, value);
        }
        res->body() = std::move(body);
        const bool keep = keepAlive && !server_.stopping;
        res->keep_alive(keep);
        res->prepare_payload();
        stream_.expires_after(std::chrono::milliseconds(server_.settings.writeTimeoutMs));
        http::async_write(stream_, *res, [self = shared_from_this(), res, keep](error_code ec, std::size_t) {
            if (ec || !keep || self->server_.stopping) return self->close();
            self->readHeader();
        });
    }

    void close() {
        error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
        stream_.close();
    }

    beast::tcp_stream stream_;
    HttpServer::Impl& server_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::string remote_;
    bool busy_ = false;
    bool keepAlive_ = true;
};

}  // namespace

void HttpServer::Impl::accept() {
    acceptor.async_accept(asio::make_strand(ioc), [this](error_code ec, tcp::socket socket) {
        if (ec) {
            if (!acceptor.is_open()) return;  // stopped
        } else {
            // fetch_add gives the count before this connection: with maxConnections 1024, the
            // 1024th sees 1023 and is served, the 1025th sees 1024 and is rejected.
            const bool over = connections.fetch_add(1) >= settings.maxConnections;
            auto session = std::make_shared<Session>(std::move(socket), *this);
            if (over) {
                session->reject();
            } else {
                {
                    std::lock_guard<std::mutex> lock(sessionsMutex);
                    for (auto it = sessions.begin(); it != sessions.end();) {
                        it = it->expired() ? sessions.erase(it) : std::next(it);
                    }
                    sessions.insert(session);
                }
                session->start();
                // beginStop sets stopping before it takes its list of sessions, so one inserted
                // too late for that list finds stopping true here and is still closed when idle.
                if (stopping) session->stopIfIdle();
            }
        }
        if (!stopping) accept();
    });
}

void HttpServer::Impl::beginStop() {
    asio::post(ioc, [this] {
        if (stopping.exchange(true)) return;
        error_code ec;
        acceptor.close(ec);
        // A pending signal wait counts as work and would keep run() from returning.
        signals.cancel(ec);
        std::vector<std::shared_ptr<Session>> live;
        {
            std::lock_guard<std::mutex> lock(sessionsMutex);
            for (auto& weak : sessions) {
                if (auto s = weak.lock()) live.push_back(std::move(s));
            }
        }
        for (auto& s : live) s->stopIfIdle();
        // Requests that hang past the grace period are cut: the process must end.
        asio::post(control, [this] {
            graceTimer.expires_after(std::chrono::milliseconds(settings.shutdownGraceMs));
            graceTimer.async_wait([this](error_code ec) {
                if (!ec) ioc.stop();
            });
            // The last connection may have ended before the timer was armed, when its cancel had
            // nothing to end. Without this check run() would wait out the whole grace period.
            if (connections.load() == 0) graceTimer.cancel();
        });
    });
}

HttpServer::HttpServer(HttpSettings settings, Handler handler) : impl_(std::make_unique<Impl>()) {
    impl_->settings = std::move(settings);
    impl_->handler = std::move(handler);
}

HttpServer::~HttpServer() = default;

bool HttpServer::listen(std::string& error) {
    error_code ec;
    auto address = asio::ip::make_address(impl_->settings.host, ec);
    if (ec) {
        error = "bad listen address " + impl_->settings.host;
        return false;
    }
    tcp::endpoint endpoint(address, impl_->settings.port);
    auto& acc = impl_->acceptor;
    acc.open(endpoint.protocol(), ec);
    // Each step runs only if those before it succeeded, so ec keeps the first error. reuse_address
    // must precede bind to have an effect on it.
    if (!ec) acc.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acc.bind(endpoint, ec);
    if (!ec) acc.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        error = "cannot listen on " + impl_->settings.host + ":" + std::to_string(impl_->settings.port) + ": " +
                ec.message();
        return false;
    }
    return true;
}

// Asks the socket, not the settings, so after port 0 it gives the port the system chose. 0 means
// no address, as before listen.
unsigned short HttpServer::boundPort() const {
    error_code ec;
    auto ep = impl_->acceptor.local_endpoint(ec);
    return ec ? 0 : ep.port();
}

void HttpServer::run() {
    impl_->signals.async_wait([this](error_code ec, int) {
        if (!ec) impl_->beginStop();
    });
    // Queued before any thread runs, since ioc.run() returns at once without work. Filling
    // handlers afterwards is early enough, because no callback runs until ioc.run().
    impl_->accept();
    int threads = impl_->settings.threads > 0 ? impl_->settings.threads
                                              : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    impl_->handlers.emplace(static_cast<size_t>(std::max(1, impl_->settings.handlerThreads)));
    std::vector<std::thread> pool;
    // Starts at 1 because the calling thread serves too: threads = 4 makes 3 here.
    for (int i = 1; i < threads; ++i) pool.emplace_back([this] { impl_->ioc.run(); });
    impl_->ioc.run();
    for (auto& t : pool) t.join();
    // Requests cut by the grace period finish their Redis call (bounded by its time-out).
    impl_->handlers->join();
}

void HttpServer::stop() { impl_->beginStop(); }

}  // namespace plonko::server
