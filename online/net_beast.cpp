// The WebSocket backend on Linux: Boost.Beast over OpenSSL.
// Implements: name look-up, TCP connect, TLS with SNI and peer plus host-name verification against the system's
// certificate authorities (and the extra one of NetClient::caFile), the upgrade to /play, whole text messages
// in both directions, binary messages dropped. Every step before the connection opens has a time-out; an open
// connection that hears nothing for NetClient::silenceMs is lost. netAbort stops the connection's I/O context,
// which ends every pending step at once (an open connection first gets up to 250 ms to send its close frame).
// Not implemented: proxies.
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <chrono>
#include <future>
#include <memory>

#include "online/net.h"
#include "online/secret.h"
#include "online/tls_beast.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ssl = asio::ssl;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

struct Conn {
    asio::io_context ioc;
    ssl::context tls{ssl::context::tls_client};
    tcp::resolver resolver{ioc};
    websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws{ioc, tls};
    asio::steady_timer deadline{ioc};
    beast::flat_buffer buffer;
    websocket::response_type response;
    bool timedOut = false;
    bool closing = false;
};

// Every connect step gets the same budget; on expiry the socket is closed, which fails the step.
void arm(Conn& k) {
    k.deadline.expires_after(std::chrono::milliseconds(kNetTimeoutMs));
    k.deadline.async_wait([&k](error_code ec) {
        if (ec) return;
        k.timedOut = true;
        k.resolver.cancel();
        error_code ignored;
        beast::get_lowest_layer(k.ws).socket().close(ignored);
    });
}

unsigned long codeOf(const Conn& k, const error_code& ec) {
    if (k.timedOut) return 110;  // ETIMEDOUT
    return static_cast<unsigned long>(ec.value());
}

void readNext(NetClient& c, Conn& k) {
    k.ws.async_read(k.buffer, [&c, &k](error_code ec, size_t) {
        // Any error (including the read limit and the silence time-out) ends the connection.
        if (ec || c.stop) return;
        if (k.ws.got_text()) {
            std::string msg = beast::buffers_to_string(k.buffer.data());
            c.received(std::move(msg));
        }
        // A binary message is dropped: it never reaches the game.
        k.buffer.consume(k.buffer.size());
        readNext(c, k);
    });
}

void onUpgraded(NetClient& c, Conn& k, error_code ec) {
    k.deadline.cancel();
    if (ec) {
        const unsigned status = k.response.result_int();
        if (ec == websocket::error::upgrade_declined && status != 0 && status != 101) {
            c.fail(status == 503 ? "server full" : "server refused the connection", status);
        } else if (status == 101) {
            c.fail("upgrade failed", codeOf(k, ec));
        } else {
            c.fail("server did not answer", codeOf(k, ec));
        }
        return;
    }
    websocket::stream_base::timeout t{};
    t.handshake_timeout = std::chrono::milliseconds(kNetTimeoutMs);
    t.idle_timeout = std::chrono::milliseconds(c.silenceMs);
    t.keep_alive_pings = false;
    k.ws.set_option(t);
    k.ws.read_message_max(kNetMaxMessage);
    k.ws.auto_fragment(false);
    if (!c.opened()) return;
    readNext(c, k);
}

void start(NetClient& c, Conn& k) {
    const std::string host = c.host;
    const std::string port = std::to_string(c.port);
    arm(k);
    k.resolver.async_resolve(host, port, [&c, &k, host](error_code ec, tcp::resolver::results_type results) {
        if (ec) {
            k.deadline.cancel();
            c.fail("cannot reach the server", codeOf(k, ec));
            return;
        }
        beast::get_lowest_layer(k.ws).async_connect(results, [&c, &k, host](error_code ec, const tcp::endpoint&) {
            if (ec) {
                k.deadline.cancel();
                c.fail("server did not answer", codeOf(k, ec));
                return;
            }
            k.ws.next_layer().async_handshake(ssl::stream_base::client, [&c, &k, host](error_code ec) {
                if (ec) {
                    k.deadline.cancel();
                    c.fail("server did not answer", codeOf(k, ec));
                    return;
                }
                k.ws.set_option(websocket::stream_base::decorator([](websocket::request_type& req) {
                    req.set(beast::http::field::user_agent, "Quillbrand");
                }));
                k.ws.async_handshake(k.response, c.port == 443 ? host : host + ":" + std::to_string(c.port), "/play",
                                     [&c, &k](error_code ec) { onUpgraded(c, k, ec); });
            });
        });
    });
}

}  // namespace

void netRun(NetClient& c) {
    std::unique_ptr<Conn> k;
    try {
        k = std::make_unique<Conn>();
    } catch (...) {
        c.fail("network unavailable", 0);
        return;
    }
    {
        std::lock_guard<std::mutex> l(c.lock);
        if (c.stop) return;
        c.backend = k.get();
    }
    setUpTls(k->tls, k->ws.next_layer(), c.host, c.caFile);
    if (c.host.empty() || c.port <= 0 || c.port > 65535) {
        c.fail("cannot reach the server", 0);
    } else {
        start(c, *k);
        try {
            k->ioc.run();
        } catch (...) {
            // An allocation failure inside a handler: the connection is simply lost.
        }
    }
    {
        std::lock_guard<std::mutex> l(c.lock);
        c.backend = nullptr;
    }
    // The context is stopped or out of work; pending handlers are destroyed with it.
}

bool netSend(NetClient& c, const std::string& text) {
    auto done = std::make_shared<std::promise<bool>>();
    std::future<bool> result = done->get_future();
    {
        std::lock_guard<std::mutex> l(c.lock);
        Conn* k = static_cast<Conn*>(c.backend);
        if (!k) return false;
        // The copy lives in the handler and is wiped when the write has finished.
        auto copy = std::make_shared<std::string>(text);
        asio::post(k->ioc, [k, copy, done] {
            k->ws.text(true);
            k->ws.async_write(asio::buffer(*copy), [copy, done](error_code ec, size_t) {
                wipeText(*copy);
                done->set_value(!ec);
            });
        });
    }
    // A handler destroyed unrun (the connection closed) breaks the promise, which also ends the wait.
    if (result.wait_for(std::chrono::milliseconds(kNetTimeoutMs)) != std::future_status::ready) return false;
    try {
        return result.get();
    } catch (...) {
        return false;
    }
}

void netAbort(NetClient& c) {
    std::lock_guard<std::mutex> l(c.lock);
    Conn* k = static_cast<Conn*>(c.backend);
    if (!k) return;
    if (c.stop && c.state == NetOpen && !k->closing) {
        // An open connection ends with a close frame (1000), given at most 250 ms before it is simply dropped.
        k->closing = true;
        asio::post(k->ioc, [k] {
            k->deadline.expires_after(std::chrono::milliseconds(250));
            k->deadline.async_wait([k](error_code ec) {
                if (!ec) k->ioc.stop();
            });
            k->ws.async_close(websocket::close_code::normal, [k](error_code) { k->ioc.stop(); });
        });
        return;
    }
    k->ioc.stop();
}
