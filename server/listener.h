// The network side of the game server: TLS on one TCP port, the WebSocket "/play" that carries the hub's
// messages, and "/art/<id>/<art|logo>" for event pictures. Connections above the cap get HTTP 503; anything else
// 404. One thread runs the connections and the hub; password hashing runs on a small pool.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

struct Hub;
struct ListenerImpl;

struct ListenerConfig {
    std::string host = "127.0.0.1";
    uint16_t port = 0;  // 0: the system picks one (see listenerPort)
    std::string certPem;
    std::string keyPem;  // wiped once loaded
    std::filesystem::path artDir;
    int maxConnections = 1000;
    int hashThreads = 2;
};

struct Listener {
    std::shared_ptr<ListenerImpl> impl;
};

// Binds and starts accepting; false with `err` when the address, certificate or key is unusable.
bool listenerStart(Listener& l, Hub& hub, ListenerConfig& cfg, std::string* err);
uint16_t listenerPort(const Listener& l);
// Runs until listenerStop (or a stop signal when `signals` is set). Blocks the calling thread.
void listenerRun(Listener& l, bool signals);
// Thread-safe: tells everyone the server is going down, then ends listenerRun.
void listenerStop(Listener& l);
