// One HTTPS GET to the game-server host (the same host, port and extra certificate authority as the WebSocket),
// with the same certificate and host-name checks. It blocks its thread; httpAbort from any other thread makes
// it return promptly. A backend per platform: http_beast.cpp on Linux, http_winhttp.cpp on Windows.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>

struct HttpGet {
    // The request.
    std::string host;
    int port = 443;
    std::string caFile;   // trusted besides the system's authorities (Linux only, as for the WebSocket)
    std::string path;     // already percent-encoded
    size_t maxBody = 4000000;

    // The answer.
    int status = 0;        // 0 when no answer was read
    std::string body;
    bool tooLong = false;  // the body passed maxBody: the request failed
    std::string error;

    // Cancellation.
    std::mutex lock;       // over stop and backend
    bool stop = false;
    void* backend = nullptr;
};

// Clears the answer of an earlier run and checks the request's address, for the backends' httpGet: false, with
// error set, when there is nothing to connect to.
inline bool httpGetBegin(HttpGet& g) {
    g.status = 0;
    g.body.clear();
    g.tooLong = false;
    g.error.clear();
    if (g.host.empty() || g.port <= 0 || g.port > 65535) {
        g.error = "cannot reach the server";
        return false;
    }
    return true;
}

// Runs the request; true when a whole answer (any status) with at most maxBody body bytes was read.
bool httpGet(HttpGet& g);
// Ends a running httpGet (and fails one that has not started yet). Any thread.
void httpAbort(HttpGet& g);

// Bytes as a URL path segment: letters, digits and "-._~" as they are, every other byte as %XX.
std::string percentEncode(const std::string& text);
