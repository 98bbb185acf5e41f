/*
 * Runs a connection as two threads around two queues that share one lock. The receive thread runs
 * the backend; when that reports the connection open, the send thread starts and drains what send
 * queued, while received fills the queue that pop empties. However the connection ends, the
 * receive thread settles the final state and wakes the sender, so close can join them in that
 * order.
 */
#include "online/net.h"

#include <cstdio>

#include "online/secret.h"

NetClient net;

NetClient::NetClient() : run(netRun) {}

NetClient::~NetClient() { close(); }

void NetClient::connect() {
    // The old threads must be joined first: assigning to a std::thread that is still joinable
    // terminates the program, and clearing stop early could keep an old loop running.
    close();
    stop = false;
    state = NetConnecting;
    {
        std::lock_guard<std::mutex> l(lock);
        for (std::string& m : incoming) wipeText(m);
        for (std::string& m : outgoing) wipeText(m);
        incoming.clear();
        outgoing.clear();
        incomingBytes = outgoingBytes = 0;
        lastError.clear();
    }
    receiveThread = std::thread([this] { receiveLoop(); });
}

void NetClient::close() {
    {
        // Under the lock, so a thread between checking `stop` and waiting cannot miss the wake-up.
        std::lock_guard<std::mutex> l(lock);
        stop = true;
    }
    wake.notify_all();
    // Needs stop set and the lock released, because netAbort takes the lock itself.
    netAbort(*this);
    if (receiveThread.joinable()) receiveThread.join();
    // The receive thread starts the send thread, so it is settled once the receive thread has ended.
    if (sendThread.joinable()) sendThread.join();
    state = NetClosed;
}

void NetClient::send(const std::string& text) {
    if (state != NetOpen) return;
    {
        std::lock_guard<std::mutex> l(lock);
        if (outgoing.size() < kNetOutgoingCap && text.size() <= kNetQueueBytes - outgoingBytes) {
            outgoing.push_back(text);
            outgoingBytes += text.size();
        }
    }
    wake.notify_one();
}

bool NetClient::pop(std::string& out) {
    std::lock_guard<std::mutex> l(lock);
    if (incoming.empty()) return false;
    out = std::move(incoming.front());
    incoming.pop_front();
    incomingBytes -= out.size();
    return true;
}

std::string NetClient::error() {
    std::lock_guard<std::mutex> l(lock);
    return lastError;
}

void NetClient::fail(const char* text, unsigned long code) {
    char b[96];
    std::snprintf(b, sizeof b, "%s (%lu)", text, code);
    std::lock_guard<std::mutex> l(lock);
    lastError = b;
    state = NetFailed;
}

bool NetClient::opened() {
    std::lock_guard<std::mutex> l(lock);
    if (stop) return false;
    state = NetOpen;
    sendThread = std::thread([this] { sendLoop(); });
    return true;
}

void NetClient::received(std::string&& text) {
    std::lock_guard<std::mutex> l(lock);
    // The byte count stays at or below kNetQueueBytes, so the unsigned subtraction cannot wrap.
    // Four messages of 4194304 bytes fill the 16777216 exactly; a fifth is dropped.
    if (incoming.size() < kNetIncomingCap && text.size() <= kNetQueueBytes - incomingBytes) {
        incomingBytes += text.size();
        incoming.push_back(std::move(text));
    } else {
        wipeText(text);
    }
}

void NetClient::receiveLoop() {
    run(*this);
    {
        std::lock_guard<std::mutex> l(lock);
        // An error already recorded by fail is kept, as it is more exact than the general text.
        if (state != NetFailed) {
            if (!stop) lastError = "connection lost";
            state = stop ? NetClosed : NetFailed;
        }
    }
    wake.notify_all();
}

void NetClient::sendLoop() {
    for (;;) {
        std::string msg;
        {
            std::unique_lock<std::mutex> l(lock);
            wake.wait(l, [&] { return stop || state != NetOpen || !outgoing.empty(); });
            if (stop || state != NetOpen) return;
            msg = std::move(outgoing.front());
            outgoing.pop_front();
            outgoingBytes -= msg.size();
        }
        // Runs without the lock, which netSend takes itself; a slow send then does not hold up
        // send or pop.
        const bool ok = netSend(*this, msg);
        wipeText(msg);
        if (!ok) {
            // A message that could not go out loses the connection: the receive thread ends it as "connection lost".
            netAbort(*this);
            return;
        }
    }
}
