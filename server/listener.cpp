/*
 * Serves the hub over TLS: each accepted socket starts as an HttpSession, which answers one HTTP
 * request or, for "/play", hands its stream to a WsSession. That passes text messages to
 * hubMessage, and flush then spreads the hub's queued replies over the sessions. Sessions, hub and
 * timers run on the one thread in listenerRun, so they need no locks; the pool's threads just hash
 * passwords and post the result back. Start, run and stop are called in that order, and the hub
 * has to outlive the listener.
 */
#include "server/listener.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <deque>
#include <map>

#include "app/crypto.h"
#include "core/textio.h"
#include "server/hub.h"
#include "server/race.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ws = beast::websocket;
namespace ssl = asio::ssl;
using Tcp = asio::ip::tcp;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;
using WsStream = ws::stream<TlsStream>;

namespace {
constexpr auto kHandshakeTime = std::chrono::seconds(10);
constexpr auto kIdleTime = std::chrono::seconds(30);  // clients ping every 2 s
constexpr auto kSignInTime = std::chrono::seconds(60);  // a connection that never signs in gives its place back
// 16 << 20 is 16,777,216 bytes, counting the message being written.
constexpr size_t kMaxQueuedBytes = size_t(16) << 20;  // a client that stops reading is dropped
constexpr uintmax_t kMaxArtBytes = 4'000'000;
}  // namespace

struct WsSession;

struct ListenerImpl {
    Hub* hub = nullptr;
    std::filesystem::path artDir;
    int maxConnections = 0;
    // Counted up by HttpSession when it is built. The place is given back when a request is
    // answered, when a session ends without an answer, or by the WsSession that took it over.
    int live = 0;  // accepted connections not yet closed
    // Raised before use, so ids start at 1 and 0 can mean "not known to the hub".
    uint64_t nextId = 0;
    // Weak, because a session is kept alive by its own pending reads, writes and timers and goes
    // when the last of them ends.
    std::map<uint64_t, std::weak_ptr<WsSession>> sessions;
    // Once set, no connection is taken on, finished password runs are dropped and the hub hears of
    // no more disconnects.
    bool stopping = false;
    std::unique_ptr<asio::thread_pool> pool;
    ssl::context tls{ssl::context::tls_server};
    // Destroyed first, so handlers it still holds run their destructors while everything above exists.
    asio::io_context io{1};
    Tcp::acceptor acceptor{io};
    asio::signal_set signals{io};
    asio::steady_timer ticker{io};

    ~ListenerImpl() {
        if (pool) pool->join();  // its jobs post into `io`
    }
    void flush();
    void accept();
    void tick();
    void stop();
};

// The WebSocket phase of a connection: reads messages into the hub, writes what the hub answers.
struct WsSession : std::enable_shared_from_this<WsSession> {
    // Not owned; the listener outlives its sessions, since `io`, whose handlers hold them, is one
    // of its members.
    ListenerImpl* l;
    WsStream ws;
    uint64_t id = 0;
    beast::flat_buffer in;
    http::request<http::empty_body> upgrade;
    asio::steady_timer deadline;
    std::deque<std::string> queue;
    size_t queued = 0;
    // `writing` is set during a write and during the closing handshake, `closeAfter` asks for a
    // close once the queue is empty, and `closed` is final.
    bool writing = false, closeAfter = false, closed = false;

    WsSession(ListenerImpl* li, TlsStream&& s) : l(li), ws(std::move(s)), deadline(li->io) {}
    // `id` is still set if gone() has not run, for instance when `io` is destroyed with handlers
    // pending; the hub is told here in that case. If the upgrade failed, `id` is 0 and just the
    // place is given back.
    ~WsSession() {
        for (std::string& s : queue) secureZero(s.data(), s.size());
        if (id && !l->stopping) hubDisconnect(*l->hub, id);
        l->live--;
    }

    void start(http::request<http::empty_body>&& req, const std::string& peer) {
        upgrade = std::move(req);
        // Turns off the deadline left from the HTTP phase. The WebSocket stream has time-outs of
        // its own, and the two would otherwise cut across each other.
        beast::get_lowest_layer(ws).expires_never();
        ws::stream_base::timeout t{};
        t.handshake_timeout = kHandshakeTime;
        t.idle_timeout = kIdleTime;
        // Pings go out on a quiet connection before the idle time is up, so a client that still
        // answers is kept.
        t.keep_alive_pings = true;
        ws.set_option(t);
        ws.read_message_max(kMaxMessageBytes);
        ws.text(true);
        ws.async_accept(upgrade, [self = shared_from_this(), peer](beast::error_code ec) {
            if (ec) return;
            self->id = ++self->l->nextId;
            // Entered before hubConnect and flush, which would otherwise find no session for the
            // "hello" and drop it.
            self->l->sessions[self->id] = self;
            hubConnect(*self->l->hub, self->id, peer);
            self->l->flush();
            self->read();
            self->deadline.expires_after(kSignInTime);
            // A weak pointer, so the timer does not keep a dead session in memory for up to a
            // minute. The test is made once, 60 s after the upgrade; signing out later does not
            // close the connection.
            self->deadline.async_wait([w = std::weak_ptr<WsSession>(self)](beast::error_code e) {
                auto s = w.lock();
                if (!e && s && !s->closed && !hubSignedIn(*s->l->hub, s->id)) s->closeSoon();
            });
        });
    }

    void read() {
        ws.async_read(in, [self = shared_from_this()](beast::error_code ec, size_t) { self->onRead(ec); });
    }

    // The next read starts after this message has been handled, so a client's messages reach the
    // hub one by one and in order.
    void onRead(beast::error_code ec) {
        if (ec) return gone();
        if (ws.got_text()) {
            std::string text = beast::buffers_to_string(in.data());
            hubMessage(*l->hub, id, text);
            // The message may hold a password or a token, so the copy and the read buffer are both
            // wiped. consume() alone would leave the bytes in memory.
            secureZero(text.data(), text.size());
            l->flush();
        }
        // Binary messages are not part of the protocol and are dropped.
        auto b = in.data();
        secureZero(b.data(), b.size());
        in.consume(in.size());
        // The flush above can end this very session, for example when its queue overflows.
        if (!closed) read();
    }

    void gone() {
        // Failed reads, failed writes, an overflow and a finished close all lead here, often more
        // than one of them for the same session; the first does the work.
        if (closed) return;
        closed = true;
        deadline.cancel();
        l->sessions.erase(id);
        if (!l->stopping) {
            hubDisconnect(*l->hub, id);
            l->flush();
        }
        // Cleared last: the calls above need it, and 0 tells the destructor that the hub knows
        // already.
        id = 0;
    }

    void send(std::string text) {
        if (closed) return;
        queued += text.size();
        if (queued > kMaxQueuedBytes) {
            secureZero(text.data(), text.size());
            // Closes the socket outright, since a client that does not read would not take part in
            // a closing handshake either. Pending operations then fail and let go of the session.
            beast::get_lowest_layer(ws).socket().close();
            return gone();
        }
        queue.push_back(std::move(text));
        pump();
    }

    // Messages queued earlier still go out first; pump starts the close when the queue is empty.
    void closeSoon() {
        closeAfter = true;
        pump();
    }

    void pump() {
        // The stream allows one write at a time. The handler of the running one calls pump again,
        // so a message queued meanwhile is not forgotten.
        if (writing || closed) return;
        if (queue.empty()) {
            if (closeAfter) {
                writing = true;
                ws.async_close(ws::close_code::normal, [self = shared_from_this()](beast::error_code) {
                    self->writing = false;
                    self->gone();
                });
            }
            return;
        }
        writing = true;
        // The buffer points into the queue's front string, which therefore stays in place until
        // the handler runs. Appending to a deque does not move its elements.
        ws.async_write(asio::buffer(queue.front()), [self = shared_from_this()](beast::error_code ec, size_t) {
            self->writing = false;
            std::string& s = self->queue.front();
            self->queued -= s.size();
            secureZero(s.data(), s.size());
            self->queue.pop_front();
            if (ec) return self->gone();
            self->pump();
        });
    }
};

// The first phase of every connection: TLS handshake and one HTTP request.
struct HttpSession : std::enable_shared_from_this<HttpSession> {
    ListenerImpl* l;
    TlsStream stream;
    std::string peer;
    beast::flat_buffer buffer;
    http::request_parser<http::empty_body> parser;
    bool counted = true;  // still counts toward the cap (until answered or handed to the WebSocket)

    HttpSession(ListenerImpl* li, Tcp::socket&& s, std::string p)
        : l(li), stream(std::move(s), li->tls), peer(std::move(p)) {
        // Counts from the start of the TLS handshake, not from the request.
        l->live++;
        parser.header_limit(8192);
    }
    ~HttpSession() {
        if (counted) l->live--;
    }

    void start() {
        // Not renewed before the request is read, so the handshake and the request share these 10
        // s.
        beast::get_lowest_layer(stream).expires_after(kHandshakeTime);
        stream.async_handshake(ssl::stream_base::server, [self = shared_from_this()](beast::error_code ec) {
            if (ec) return;
            http::async_read(self->stream, self->buffer, self->parser,
                             [self](beast::error_code ec2, size_t) { self->onRequest(ec2); });
        });
    }

    void onRequest(beast::error_code ec) {
        if (ec) return;
        auto& req = parser.get();
        const std::string target(req.target());
        // `live` includes this connection: with a cap of 100 the 100th is served and the 101st
        // gets the 503. Picture requests count as well.
        if (l->live > l->maxConnections || l->stopping) return reply(http::status::service_unavailable, "server full\n");
        if (target == "/play") {
            if (!ws::is_upgrade(req)) return reply(http::status::bad_request, "WebSocket only\n");
            auto s = std::make_shared<WsSession>(l, std::move(stream));
            // The place passes to the WsSession, whose destructor gives it back; leaving this set
            // would count it down twice.
            counted = false;
            s->start(parser.release(), peer);
            return;
        }
        if (target.rfind("/art/", 0) == 0 && (req.method() == http::verb::get || req.method() == http::verb::head)) {
            // For "/art/cup1/logo" the rest is "cup1/logo", which gives the id "cup1" and the
            // picture "logo". Without a second slash the path stays empty and the answer is 404.
            const std::string rest = target.substr(5);
            const size_t slash = rest.find('/');
            std::string type;
            const std::filesystem::path file = slash == std::string::npos
                                                   ? std::filesystem::path()
                                                   : artFile(l->artDir, rest.substr(0, slash), rest.substr(slash + 1), &type);
            std::string body, why;
            // A file that cannot be read or is over the limit falls through to the same 404 as an
            // unknown one.
            if (!file.empty() && readFileBytes(file, body, why, kMaxArtBytes))
                return reply(http::status::ok, std::move(body), type.c_str(), req.method() == http::verb::head);
        }
        reply(http::status::not_found, "not found\n");
    }

    void reply(http::status st, std::string body, const char* type = "text/plain", bool headOnly = false) {
        // An answered request is on its way out and no longer holds a place.
        if (counted) l->live--;
        counted = false;
        // Shared with the write handler, because the response has to exist until the write is
        // done.
        auto res = std::make_shared<http::response<http::string_body>>(st, parser.get().version());
        res->set(http::field::server, "quillbrand-server");
        res->set(http::field::content_type, type);
        res->keep_alive(false);
        res->body() = std::move(body);
        res->prepare_payload();
        // After prepare_payload, so that a HEAD answer states the picture's length but carries no
        // body.
        if (headOnly) res->body().clear();
        beast::get_lowest_layer(stream).expires_after(kHandshakeTime);
        http::async_write(stream, *res, [self = shared_from_this(), res](beast::error_code ec, size_t) {
            if (ec) return;
            // A client that does not answer the TLS shutdown is let go after 2 s.
            beast::get_lowest_layer(self->stream).expires_after(std::chrono::seconds(2));
            self->stream.async_shutdown([self](beast::error_code) {});
        });
    }
};

void ListenerImpl::flush() {
    // The batch is taken out of the hub first. A send below can end a session and call flush again
    // from inside this loop; that inner call works on the newly queued messages and leaves this
    // batch alone.
    for (HubOut& o : hubTake(*hub)) {
        auto it = sessions.find(o.conn);
        std::shared_ptr<WsSession> s = it == sessions.end() ? nullptr : it->second.lock();
        if (!s) {
            // The connection has gone. The text may hold a session token, so it is wiped rather
            // than just dropped.
            secureZero(o.text.data(), o.text.size());
            continue;
        }
        if (o.close) s->closeSoon();
        else s->send(std::move(o.text));
    }
}

void ListenerImpl::accept() {
    acceptor.async_accept(io, [this](beast::error_code ec, Tcp::socket sock) {
        // Returning without another accept() ends the chain.
        if (stopping) return;
        if (!ec) {
            beast::error_code e2;
            // Asked with an error code, since the client may have hung up already.
            const auto ep = sock.remote_endpoint(e2);
            // Far above the cap nobody even gets the TLS handshake that a 503 would need.
            if (!e2 && live < maxConnections * 2 + 64) {
                // The port goes last, after a colon; the hub cuts at the last colon to get the
                // address for its sign-in budget.
                std::string peer = ep.address().to_string() + ":" + std::to_string(ep.port());
                std::make_shared<HttpSession>(this, std::move(sock), std::move(peer))->start();
            }
        }
        // Runs after errors too, so one failed accept does not end the listening.
        accept();
    });
}

// The hub's timed work (race frames and time-outs, matchmaking waits) at the race frame rate.
void ListenerImpl::tick() {
    // Set again after the work is done, so the time between ticks is the frame time plus the work.
    ticker.expires_after(std::chrono::milliseconds(kRaceFrameMs));
    ticker.async_wait([this](beast::error_code ec) {
        if (ec || stopping) return;
        hubTick(*hub);
        flush();
        tick();
    });
}

void ListenerImpl::stop() {
    if (stopping) return;
    hubNoticeAll(*hub, "The server is shutting down.");
    // Has to come before `stopping` is set, so sessions that end during this flush are still
    // reported to the hub.
    flush();
    stopping = true;
    beast::error_code ec;
    acceptor.close(ec);
    signals.cancel(ec);
    ticker.cancel();
    for (auto& [id, w] : sessions)
        if (auto s = w.lock()) s->closeSoon();
    // Give the goodbyes a moment to leave, then end the loop whatever is still open.
    auto t = std::make_shared<asio::steady_timer>(io, std::chrono::milliseconds(300));
    // The handler holds the timer itself, which would otherwise be destroyed and cancelled at the
    // end of this function.
    t->async_wait([this, t](beast::error_code) { io.stop(); });
}

bool listenerStart(Listener& l, Hub& hub, ListenerConfig& cfg, std::string* err) {
    auto impl = std::make_shared<ListenerImpl>();
    impl->hub = &hub;
    impl->artDir = cfg.artDir;
    impl->maxConnections = cfg.maxConnections;
    // Wipes the private key on every failed path; the good path does so once the key is loaded.
    // That is why cfg is not const.
    auto fail = [&](const std::string& what) {
        if (err) *err = what;
        secureZero(cfg.keyPem.data(), cfg.keyPem.size());
        return false;
    };
    beast::error_code ec;
    impl->tls.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                          ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
    impl->tls.use_certificate_chain(asio::buffer(cfg.certPem), ec);
    if (ec) return fail("certificate: " + ec.message());
    impl->tls.use_private_key(asio::buffer(cfg.keyPem), ssl::context::pem, ec);
    secureZero(cfg.keyPem.data(), cfg.keyPem.size());
    if (ec) return fail("key: " + ec.message());
    const auto addr = asio::ip::make_address(cfg.host, ec);
    if (ec) return fail("listen address " + cfg.host + ": " + ec.message());
    const Tcp::endpoint ep(addr, cfg.port);
    impl->acceptor.open(ep.protocol(), ec);
    // Each step runs if the one before it worked, so `ec` keeps the first error for the message
    // below.
    if (!ec) impl->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) impl->acceptor.bind(ep, ec);
    if (!ec) impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return fail("listen on " + cfg.host + ":" + std::to_string(cfg.port) + ": " + ec.message());
    // At least one thread, since with none a password check would not run.
    impl->pool = std::make_unique<asio::thread_pool>(size_t(std::max(1, cfg.hashThreads)));
    ListenerImpl* raw = impl.get();
    hub.offload = [raw](std::function<void()> work, std::function<void()> done) {
        // The pool thread runs `work` and then posts `done` to `io`, so the hub is touched on its
        // own thread alone. The lambda is mutable so that `done` can be moved on instead of
        // copied.
        asio::post(*raw->pool, [raw, work = std::move(work), done = std::move(done)]() mutable {
            work();
            asio::post(raw->io, [raw, done = std::move(done)] {
                if (raw->stopping) return;
                done();
                // `done` queues its answer outside any message being read, so it has to be sent
                // from here.
                raw->flush();
            });
        });
    };
    // These two just queue their first operation; nothing is handled until listenerRun runs the
    // loop.
    impl->accept();
    impl->tick();
    l.impl = std::move(impl);
    return true;
}

uint16_t listenerPort(const Listener& l) {
    beast::error_code ec;
    // The port actually bound, which is how a caller learns it after asking for port 0. Gives 0
    // before a successful start.
    return l.impl ? l.impl->acceptor.local_endpoint(ec).port() : 0;
}

// Blocks until stop() ends the loop, as the accept and the ticker keep renewing themselves. The
// calling thread becomes the hub's thread.
void listenerRun(Listener& l, bool signals) {
    ListenerImpl* raw = l.impl.get();
    if (!raw) return;
    if (signals) {
        raw->signals.add(SIGINT);
        raw->signals.add(SIGTERM);
        raw->signals.async_wait([raw](beast::error_code ec, int) {
            if (!ec) raw->stop();
        });
    }
    raw->io.run();
    // Password checks still running finish into nothing; the hub is left as the last message made it.
    raw->pool->join();
    // The function holds a raw pointer to this listener, so it must not stay in the hub. With it
    // unset, the hub hashes in the calling thread.
    raw->hub->offload = nullptr;
}

void listenerStop(Listener& l) {
    // Posted rather than called, so another thread may ask for the stop while the work itself runs
    // on the loop's thread.
    if (ListenerImpl* raw = l.impl.get()) asio::post(raw->io, [raw] { raw->stop(); });
}
