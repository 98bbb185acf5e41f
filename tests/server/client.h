// A small TLS WebSocket / HTTPS client for the server's tests. It trusts only the given certificate and checks
// the host name, as the game does. Every step runs with a time limit, so a fault shows as a failure, not a hang.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <chrono>
#include <memory>
#include <string>

namespace tc {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ws = beast::websocket;
using Tcp = asio::ip::tcp;
using Tls = beast::ssl_stream<beast::tcp_stream>;

// Turns Beast's asynchronous calls into blocking ones for test code. Each operation starts a call
// whose handler stores an error code and sets a local done flag, then wait() drives io until that
// flag is set or time runs out, so handlers run only inside wait(). open() must succeed before
// send() or recv(), which use the stream it makes; get() opens a connection of its own and leaves
// ws alone. The stream refers to io and ctx, so they are declared before it and destroyed after
// it.
struct Client {
    asio::io_context io;
    asio::ssl::context ctx{asio::ssl::context::tls_client};
    std::unique_ptr<ws::stream<Tls>> ws;
    int status = 0;  // HTTP status of a refused upgrade
    // Text of the last failure in tlsTo(), open() or recv(). Success does not clear it, and a
    // failed send() does not set it.
    std::string error;

    // Runs the io context until `done` or the time limit.
    bool wait(const bool& done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        // An io context that ran out of work in an earlier wait stays stopped, and without this
        // run_one_for() would return at once.
        io.restart();
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!done && std::chrono::steady_clock::now() < until) io.run_one_for(std::chrono::milliseconds(50));
        // done refers to the caller's flag, so a handler that sets it in the final 50 ms slice
        // still counts as success.
        return done;
    }

    // The TLS handshake starts inside the connect handler, so a single wait, and a single time
    // limit, covers both steps.
    bool tlsTo(Tls& s, uint16_t port, const std::string& host) {
        bool done = false;
        beast::error_code result;
        // The server name travels in the first handshake message, so it has to be set before the
        // handshake starts.
        SSL_set_tlsext_host_name(s.native_handle(), host.c_str());
        s.set_verify_mode(asio::ssl::verify_peer);
        s.set_verify_callback(asio::ssl::host_name_verification(host));
        beast::get_lowest_layer(s).async_connect(Tcp::endpoint(asio::ip::make_address("127.0.0.1"), port),
                                                 [&](beast::error_code ec) {
                                                     if (ec) {
                                                         result = ec;
                                                         done = true;
                                                         return;
                                                     }
                                                     s.async_handshake(asio::ssl::stream_base::client, [&](beast::error_code e2) {
                                                         result = e2;
                                                         done = true;
                                                     });
                                                 });
        if (!wait(done) || result) {
            // result is still empty after a time-out, so the message has to depend on done.
            error = done ? result.message() : "timed out";
            return false;
        }
        return true;
    }

    Client(const std::string& caPem) {
        // The context starts with no authorities loaded. PEM text that cannot be parsed throws
        // here.
        ctx.add_certificate_authority(asio::buffer(caPem));
    }

    bool open(uint16_t port, const std::string& host = "localhost") {
        // A new stream for each call, replacing any earlier connection.
        ws = std::make_unique<ws::stream<Tls>>(io, ctx);
        if (!tlsTo(ws->next_layer(), port, host)) return false;
        bool done = false;
        beast::error_code result;
        ws::response_type res;
        ws->async_handshake(res, host, "/play", [&](beast::error_code ec) {
            result = ec;
            done = true;
        });
        const bool finished = wait(done);
        // Read on failure too: a refused upgrade delivers its response along with the error, so a
        // 403 leaves status at 403 while open() returns false.
        status = int(res.result_int());
        if (!finished || result) {
            error = finished ? result.message() : "timed out";
            return false;
        }
        return true;
    }

    bool send(const std::string& text) {
        bool done = false;
        beast::error_code result;
        ws->text(true);
        // The buffer only points at text, which must stay alive until the write completes.
        ws->async_write(asio::buffer(text), [&](beast::error_code ec, size_t) {
            result = ec;
            done = true;
        });
        return wait(done) && !result;
    }

    // The next text message, empty on failure or time-out.
    std::string recv(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        beast::flat_buffer buf;
        bool done = false;
        beast::error_code result;
        ws->async_read(buf, [&](beast::error_code ec, size_t) {
            result = ec;
            done = true;
        });
        if (!wait(done, limit)) {
            ws.reset();  // cancels the read
            error = "timed out";
            return {};
        }
        if (result) {
            // The server closing the connection ends up here as well.
            error = result.message();
            return {};
        }
        return beast::buffers_to_string(buf.data());
    }

    // One HTTPS GET; the status (0 when the request failed) and the body.
    int get(uint16_t port, const std::string& target, std::string& body, std::string* type = nullptr) {
        Tls s(io, ctx);
        if (!tlsTo(s, port, "localhost")) return 0;
        http::request<http::empty_body> req{http::verb::get, target, 11};
        req.set(http::field::host, "localhost");
        http::response<http::string_body> res;
        beast::flat_buffer buf;
        bool done = false;
        beast::error_code result;
        http::async_write(s, req, [&](beast::error_code ec, size_t) {
            if (ec) {
                result = ec;
                done = true;
                return;
            }
            // The read starts once the request is written, again under one shared wait.
            http::async_read(s, buf, res, [&](beast::error_code e2, size_t) {
                result = e2;
                done = true;
            });
        });
        // body and type keep their old contents when the request fails; a 404 is a completed
        // request and fills them.
        if (!wait(done) || result) return 0;
        body = res.body();
        if (type) *type = std::string(res[http::field::content_type]);
        return int(res.result_int());
    }
};

}  // namespace tc
