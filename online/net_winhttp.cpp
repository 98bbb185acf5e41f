// The WebSocket backend on Windows: WinHTTP (synchronous calls on the client's two threads).
// Implements: the automatic proxy, TLS with the system's certificate checks (peer and host name, never
// switched off), the upgrade to /play, whole text messages both ways, binary messages dropped. Name look-up,
// connect and send time out after kNetTimeoutMs; receiving (the upgrade answer and every message) after
// NetClient::silenceMs, so a server that falls silent loses the connection. netAbort closes the handles, which cancels
// the blocking call of either thread at once.
// Not implemented: NetClient::caFile (test runs trust their certificate on Linux only).
#include <windows.h>
#include <winhttp.h>

#include <string>

#include "online/net.h"
#include "online/winhttp_common.h"

namespace {

struct Conn {
    HINTERNET session = nullptr, connection = nullptr, request = nullptr, socket = nullptr;
};

// Takes a handle out of the connection under the client's lock, so it is closed exactly once.
HINTERNET take(NetClient& c, HINTERNET Conn::*field) {
    std::lock_guard<std::mutex> l(c.lock);
    Conn* k = static_cast<Conn*>(c.backend);
    if (!k) return nullptr;
    HINTERNET h = k->*field;
    k->*field = nullptr;
    return h;
}

void closeHandle(NetClient& c, HINTERNET Conn::*field) {
    if (HINTERNET h = take(c, field)) WinHttpCloseHandle(h);
}

// Stores a handle unless close has begun (then it is closed here and the step fails).
bool keep(NetClient& c, HINTERNET Conn::*field, HINTERNET h) {
    std::lock_guard<std::mutex> l(c.lock);
    Conn* k = static_cast<Conn*>(c.backend);
    if (!k || c.stop) {
        WinHttpCloseHandle(h);
        return false;
    }
    k->*field = h;
    return true;
}

HINTERNET peek(NetClient& c, HINTERNET Conn::*field) {
    std::lock_guard<std::mutex> l(c.lock);
    Conn* k = static_cast<Conn*>(c.backend);
    return k ? k->*field : nullptr;
}

void receiveMessages(NetClient& c) {
    std::string buffer(65536, '\0');
    std::string message;
    while (!c.stop) {
        HINTERNET s = peek(c, &Conn::socket);
        if (!s) break;
        DWORD got = 0;
        WINHTTP_WEB_SOCKET_BUFFER_TYPE type{};
        if (WinHttpWebSocketReceive(s, buffer.data(), DWORD(buffer.size()), &got, &type) != NO_ERROR) break;
        if (type == WINHTTP_WEB_SOCKET_CLOSE_BUFFER_TYPE) break;
        message.append(buffer.data(), got);
        if (message.size() > kNetMaxMessage) break;
        if (type == WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE) {
            c.received(std::move(message));
            message = std::string();
        } else if (type == WINHTTP_WEB_SOCKET_BINARY_MESSAGE_BUFFER_TYPE) {
            message.clear();
        }
    }
}

}  // namespace

void netRun(NetClient& c) {
    Conn conn;
    {
        std::lock_guard<std::mutex> l(c.lock);
        if (c.stop) return;
        c.backend = &conn;
    }
    auto finish = [&] {
        closeHandle(c, &Conn::socket);
        closeHandle(c, &Conn::request);
        closeHandle(c, &Conn::connection);
        closeHandle(c, &Conn::session);
        std::lock_guard<std::mutex> l(c.lock);
        c.backend = nullptr;
    };

    HINTERNET session = openWinHttpSession();
    if (!session) {
        c.fail("network unavailable", GetLastError());
        return finish();
    }
    if (!keep(c, &Conn::session, session)) return finish();
    WinHttpSetTimeouts(session, kNetTimeoutMs, kNetTimeoutMs, kNetTimeoutMs, c.silenceMs);

    const std::wstring host = winHttpWide(c.host);
    HINTERNET connection =
        host.empty() ? nullptr : WinHttpConnect(session, host.c_str(), INTERNET_PORT(c.port), 0);
    if (!connection) {
        c.fail("cannot reach the server", GetLastError());
        return finish();
    }
    if (!keep(c, &Conn::connection, connection)) return finish();

    HINTERNET request = WinHttpOpenRequest(connection, L"GET", L"/play", nullptr, WINHTTP_NO_REFERER,
                                           WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE);
    if (!request) {
        c.fail("cannot open request", GetLastError());
        return finish();
    }
    if (!keep(c, &Conn::request, request)) return finish();
    WinHttpSetOption(request, WINHTTP_OPTION_UPGRADE_TO_WEB_SOCKET, nullptr, 0);

    if (!WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !WinHttpReceiveResponse(request, nullptr)) {
        const DWORD e = GetLastError();
        c.fail("server did not answer", e);
        return finish();
    }
    DWORD status = 0, size = sizeof status;
    WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                        &status, &size, WINHTTP_NO_HEADER_INDEX);
    if (status != 101) {
        c.fail(status == 503 ? "server full" : "server refused the connection", status);
        return finish();
    }
    HINTERNET socket = WinHttpWebSocketCompleteUpgrade(request, 0);
    const DWORD upgradeError = GetLastError();
    closeHandle(c, &Conn::request);
    if (!socket) {
        c.fail("upgrade failed", upgradeError);
        return finish();
    }
    if (!keep(c, &Conn::socket, socket)) return finish();
    if (c.opened()) receiveMessages(c);
    finish();
}

bool netSend(NetClient& c, const std::string& text) {
    HINTERNET s = peek(c, &Conn::socket);
    if (!s) return false;
    return WinHttpWebSocketSend(s, WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE, const_cast<char*>(text.data()),
                                DWORD(text.size())) == NO_ERROR;
}

void netAbort(NetClient& c) {
    // Closing the open handles cancels whatever call either thread is blocked in.
    if (HINTERNET s = take(c, &Conn::socket)) {
        WinHttpWebSocketShutdown(s, WINHTTP_WEB_SOCKET_SUCCESS_CLOSE_STATUS, nullptr, 0);  // sends the close frame, waits for nothing
        WinHttpCloseHandle(s);
    }
    closeHandle(c, &Conn::request);
    closeHandle(c, &Conn::connection);
    closeHandle(c, &Conn::session);
}
