// httpGet on Linux: Boost.Beast over OpenSSL, on its own I/O context, checked like the WebSocket: the system's
// certificate authorities plus the extra one of caFile, the peer's certificate and its host name verified, SNI
// for host names. Every step (look-up, connect, TLS, request, answer) has a time-out; httpAbort stops the
// context, which ends whatever step is pending at once. Not implemented: proxies, redirects.
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <chrono>
#include <memory>

#include "online/http.h"
#include "online/net.h"
#include "online/tls_beast.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

struct Req {
    asio::io_context ioc;
    ssl::context tls{ssl::context::tls_client};
    tcp::resolver resolver{ioc};
    beast::ssl_stream<beast::tcp_stream> stream{ioc, tls};
    asio::steady_timer deadline{ioc};
    beast::flat_buffer buffer;
    http::request<http::empty_body> request;
    http::response_parser<http::string_body> parser;
    bool done = false;
};

void arm(Req& r) {
    r.deadline.expires_after(std::chrono::milliseconds(kNetTimeoutMs));
    r.deadline.async_wait([&r](error_code ec) {
        if (ec) return;
        r.resolver.cancel();
        error_code ignored;
        beast::get_lowest_layer(r.stream).socket().close(ignored);
    });
}

void fail(HttpGet& g, Req& r, const char* what, const error_code& ec) {
    r.deadline.cancel();
    g.error = std::string(what) + " (" + ec.message() + ")";
}

// The body piece by piece, checked against the limit after every piece (the parser's own limit is not relied
// on: the whole-message read of this Beast version has been seen to let it pass).
void readBody(HttpGet& g, Req& r) {
    if (r.parser.is_done()) {
        r.deadline.cancel();
        g.status = int(r.parser.get().result_int());
        g.body = std::move(r.parser.get().body());
        r.done = true;
        // No TLS close: the server ends the connection after its answer.
        error_code ignored;
        beast::get_lowest_layer(r.stream).socket().close(ignored);
        return;
    }
    arm(r);  // a time-out per piece, so a large picture on a slow line is not cut off
    http::async_read_some(r.stream, r.buffer, r.parser, [&g, &r](error_code ec, size_t) {
        if (ec == http::error::body_limit || r.parser.get().body().size() > g.maxBody) {
            g.tooLong = true;
            return fail(g, r, "answer too large", ec);
        }
        if (ec) return fail(g, r, "answer cut short", ec);
        readBody(g, r);
    });
}

void start(HttpGet& g, Req& r) {
    arm(r);
    r.resolver.async_resolve(g.host, std::to_string(g.port), [&g, &r](error_code ec, tcp::resolver::results_type results) {
        if (ec) return fail(g, r, "cannot reach the server", ec);
        beast::get_lowest_layer(r.stream).async_connect(results, [&g, &r](error_code ec, const tcp::endpoint&) {
            if (ec) return fail(g, r, "server did not answer", ec);
            arm(r);
            r.stream.async_handshake(ssl::stream_base::client, [&g, &r](error_code ec) {
                if (ec) return fail(g, r, "secure connection failed", ec);
                arm(r);
                http::async_write(r.stream, r.request, [&g, &r](error_code ec, size_t) {
                    if (ec) return fail(g, r, "request failed", ec);
                    arm(r);
                    http::async_read_header(r.stream, r.buffer, r.parser, [&g, &r](error_code ec, size_t) {
                        // A stated length past the limit fails before any of the body is read.
                        const auto length = r.parser.content_length();
                        if (ec == http::error::body_limit || (!ec && length && *length > g.maxBody)) {
                            g.tooLong = true;
                            return fail(g, r, "answer too large", ec);
                        }
                        if (ec) return fail(g, r, "answer cut short", ec);
                        readBody(g, r);
                    });
                });
            });
        });
    });
}

}  // namespace

bool httpGet(HttpGet& g) {
    if (!httpGetBegin(g)) return false;
    std::unique_ptr<Req> r;
    try {
        r = std::make_unique<Req>();
    } catch (...) {
        g.error = "network unavailable";
        return false;
    }
    {
        std::lock_guard<std::mutex> l(g.lock);
        if (g.stop) return false;
        g.backend = r.get();
    }
    setUpTls(r->tls, r->stream, g.host, g.caFile);
    r->parser.body_limit(g.maxBody);
    r->request.method(http::verb::get);
    r->request.target(g.path);
    r->request.version(11);
    r->request.set(http::field::host, g.port == 443 ? g.host : g.host + ":" + std::to_string(g.port));
    r->request.set(http::field::user_agent, "Quillbrand");
    r->request.keep_alive(false);
    start(g, *r);
    try {
        r->ioc.run();
    } catch (...) {
        // An allocation failure inside a handler: the request simply failed.
        r->done = false;
    }
    {
        std::lock_guard<std::mutex> l(g.lock);
        g.backend = nullptr;
    }
    if (!r->done) {
        g.status = 0;
        g.body.clear();
        if (g.error.empty()) g.error = "cancelled";
    }
    return r->done;
}

void httpAbort(HttpGet& g) {
    std::lock_guard<std::mutex> l(g.lock);
    g.stop = true;
    if (Req* r = static_cast<Req*>(g.backend)) r->ioc.stop();
}
