// The game's one connection to the game server: a secure WebSocket to wss://host:port/play carrying whole UTF-8
// text messages both ways. A receive thread connects, upgrades and reads; a send thread writes what the main
// thread queued. The main thread only queues, drains and reads `state`; nothing it calls waits on the network
// except `close`, which cancels every blocking step and returns promptly.
//
// The portable part (net.cpp) owns the queues, the threads and the state machine; a backend (net_beast.cpp on
// Linux, net_winhttp.cpp on Windows) does the network steps through the four functions at the end.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

enum NetState : int { NetClosed = 0, NetConnecting = 1, NetOpen = 2, NetFailed = 3 };

constexpr size_t kNetMaxMessage = 4194304;        // a longer message ends the connection
constexpr size_t kNetIncomingCap = 2000;          // messages; a further one is dropped
constexpr size_t kNetOutgoingCap = 400;
constexpr size_t kNetQueueBytes = 16u << 20;      // bytes per queue; a message that would pass it is dropped
constexpr int kNetTimeoutMs = 8000;               // name look-up, connect, TLS, upgrade, each send
constexpr int kNetSilenceMs = 10000;              // an open connection that hears nothing this long is lost

struct NetClient {
    std::atomic<int> state{NetClosed};
    std::atomic<bool> stop{false};
    std::mutex lock;  // over the queues, their byte counts, lastError and the backend handle
    std::condition_variable wake;
    std::deque<std::string> incoming, outgoing;
    size_t incomingBytes = 0, outgoingBytes = 0;
    std::string lastError;
    std::thread receiveThread, sendThread;
    void* backend = nullptr;  // the backend's connection, created and freed on the receive thread

    // Where to connect: the game-server host (a setting; empty = no online play), port 443, and an extra
    // certificate authority file trusted besides the system's (test runs only; empty = none).
    std::string host;
    int port = 443;
    std::string caFile;
    // How long an open connection may hear nothing before it counts as lost (the session pings every 2 s).
    int silenceMs = kNetSilenceMs;

    // The connection's work on the receive thread; the backend's netRun unless a test installs its own.
    std::function<void(NetClient&)> run;

    NetClient();
    ~NetClient();  // closes: stops and joins both threads before the queues go
    NetClient(const NetClient&) = delete;
    NetClient& operator=(const NetClient&) = delete;

    // Starts a new connection (closing any old one first); the outcome shows later in state and lastError.
    void connect();
    // Ends the connection and both threads and sets state 0. Any state; main thread only.
    void close();
    // Queues one message while the state is open; dropped otherwise or when the queue is full.
    void send(const std::string& text);
    // Takes the oldest received message; false when there is none.
    bool pop(std::string& out);
    // A copy of lastError taken under the lock.
    std::string error();

    // ---- Called by the backend on the receive thread ----
    // A failure before the connection opened: lastError = "text (code)", state 3.
    void fail(const char* text, unsigned long code);
    // The upgrade is done: state 2 and the send thread starts. False when close has already begun.
    bool opened();
    // A whole received text message (oldest first); dropped when the incoming queue is full.
    void received(std::string&& text);

    void receiveLoop();
    void sendLoop();
};

extern NetClient net;

// ---- Backend (one per platform) ----
// Connects, upgrades, calls c.opened(), then reads until the connection ends or c.stop is set, handing every
// complete text message to c.received. Failures before opening go to c.fail. Returns when done.
void netRun(NetClient& c);
// Sends one whole text message; false on any failure (the connection is then lost). Send thread only.
bool netSend(NetClient& c, const std::string& text);
// Unblocks whatever the receive and send threads wait on (close cancels through this); any thread.
void netAbort(NetClient& c);
