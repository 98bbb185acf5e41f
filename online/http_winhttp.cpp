// httpGet on Windows: WinHTTP with the automatic proxy and the system's certificate checks (peer and host name,
// never switched off), synchronous calls on the calling thread. Look-up, connect, send and receive time out
// after kNetTimeoutMs; the body is read in chunks of at most 16 KiB. httpAbort closes the handles, which cancels
// the blocking call at once.
// Not implemented: HttpGet::caFile (test runs trust their certificate on Linux only).
#include <windows.h>
#include <winhttp.h>

#include <string>

#include "online/http.h"
#include "online/net.h"
#include "online/winhttp_common.h"

namespace {

struct Handles {
    HINTERNET session = nullptr, connection = nullptr, request = nullptr;
};

// Takes a handle out under the request's lock, so it is closed exactly once.
HINTERNET take(HttpGet& g, HINTERNET Handles::*field) {
    std::lock_guard<std::mutex> l(g.lock);
    Handles* k = static_cast<Handles*>(g.backend);
    if (!k) return nullptr;
    HINTERNET h = k->*field;
    k->*field = nullptr;
    return h;
}

void closeHandle(HttpGet& g, HINTERNET Handles::*field) {
    if (HINTERNET h = take(g, field)) WinHttpCloseHandle(h);
}

// Stores a handle unless the request was aborted (then it is closed here and the step fails).
bool keep(HttpGet& g, HINTERNET Handles::*field, HINTERNET h) {
    std::lock_guard<std::mutex> l(g.lock);
    Handles* k = static_cast<Handles*>(g.backend);
    if (!k || g.stop) {
        WinHttpCloseHandle(h);
        return false;
    }
    k->*field = h;
    return true;
}

HINTERNET peek(HttpGet& g, HINTERNET Handles::*field) {
    std::lock_guard<std::mutex> l(g.lock);
    Handles* k = static_cast<Handles*>(g.backend);
    return k ? k->*field : nullptr;
}

bool run(HttpGet& g) {
    HINTERNET session = openWinHttpSession();
    if (!session) {
        g.error = "network unavailable";
        return false;
    }
    if (!keep(g, &Handles::session, session)) return false;
    WinHttpSetTimeouts(session, kNetTimeoutMs, kNetTimeoutMs, kNetTimeoutMs, kNetTimeoutMs);

    const std::wstring host = winHttpWide(g.host);
    HINTERNET connection = host.empty() ? nullptr : WinHttpConnect(session, host.c_str(), INTERNET_PORT(g.port), 0);
    if (!connection) {
        g.error = "cannot reach the server";
        return false;
    }
    if (!keep(g, &Handles::connection, connection)) return false;

    // The path is percent-encoded ASCII, so widening is byte for byte.
    const std::wstring path(g.path.begin(), g.path.end());
    HINTERNET request = WinHttpOpenRequest(connection, L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                           WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE);
    if (!request) {
        g.error = "cannot open request";
        return false;
    }
    if (!keep(g, &Handles::request, request)) return false;

    if (!WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !WinHttpReceiveResponse(request, nullptr)) {
        g.error = "server did not answer";
        return false;
    }
    DWORD status = 0, size = sizeof status;
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
        g.error = "server did not answer";
        return false;
    }
    std::string chunk(16384, '\0');
    for (;;) {
        HINTERNET r = peek(g, &Handles::request);
        DWORD available = 0;
        if (!r || !WinHttpQueryDataAvailable(r, &available)) {
            g.error = "answer cut short";
            return false;
        }
        if (available == 0) break;  // the whole body has arrived
        DWORD got = 0;
        const DWORD want = available < DWORD(chunk.size()) ? available : DWORD(chunk.size());
        if (!WinHttpReadData(r, chunk.data(), want, &got)) {
            g.error = "answer cut short";
            return false;
        }
        if (got == 0) break;
        if (g.body.size() + got > g.maxBody) {
            g.tooLong = true;
            g.error = "answer too large";
            return false;
        }
        g.body.append(chunk.data(), got);
    }
    g.status = int(status);
    return true;
}

}  // namespace

bool httpGet(HttpGet& g) {
    if (!httpGetBegin(g)) return false;
    Handles handles;
    {
        std::lock_guard<std::mutex> l(g.lock);
        if (g.stop) return false;
        g.backend = &handles;
    }
    const bool ok = run(g);
    closeHandle(g, &Handles::request);
    closeHandle(g, &Handles::connection);
    closeHandle(g, &Handles::session);
    {
        std::lock_guard<std::mutex> l(g.lock);
        g.backend = nullptr;
    }
    if (!ok) {
        g.status = 0;
        g.body.clear();
        if (g.error.empty()) g.error = "cancelled";
    }
    return ok;
}

void httpAbort(HttpGet& g) {
    {
        std::lock_guard<std::mutex> l(g.lock);
        g.stop = true;
    }
    closeHandle(g, &Handles::request);
    closeHandle(g, &Handles::connection);
    closeHandle(g, &Handles::session);
}
