// quillbrand-bot: a headless second rider for whole-program runs against a game server. It uses the game's own
// WebSocket client and wire helpers; no window, no renderer. The password comes from the environment
// (QB_BOT_PASS), never from the command line, where other users of the machine could read it.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "online/net.h"
#include "online/secret.h"
#include "tools/bot/bot.h"

namespace {

const char* const kUsage =
    "usage: quillbrand-bot --server HOST:PORT [--ca FILE] --name NAME [--register]\n"
    "                      [--accept-friends] [--add NAME] [--accept-invites] [--find EVENT | --quick]\n"
    "                      [--races N] [--seconds N] [--speed M] [--lane M]\n"
    "The password is read from the environment variable QB_BOT_PASS.\n";

// The handler does nothing but set this flag, because little else is allowed inside a signal
// handler; the main loop polls it on every pass.
std::atomic<bool> stopSignal{false};
void onSignal(int) { stopSignal = true; }

// Zero point of the log times. It uses the steady clock, so a change to the system time does not
// disturb them.
std::chrono::steady_clock::time_point started;

double wallMs() {
    using namespace std::chrono;
    return double(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

void logLine(const std::string& line) {
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("bot %7.2f %s\n", t, line.c_str());
    // Output to a pipe or file is normally held back in a buffer; flushing lets whoever follows
    // the log see each line at once.
    std::fflush(stdout);
}

// Returns 2 for a bad command line, which stays distinct from the 1 of a refused or revoked
// sign-in.
int usage(const std::string& why) {
    std::fprintf(stderr, "quillbrand-bot: %s\n%s", why.c_str(), kUsage);
    return 2;
}

// The whole text must be a number: "" fails on end != s, "30m" on *end, and NaN on the range test.
// out is written even on failure, so use it only after true. Fractions pass, and callers that want
// an integer cut them off.
bool parseNumber(const char* s, double lo, double hi, double& out) {
    char* end = nullptr;
    out = std::strtod(s, &end);
    return end != s && *end == 0 && out >= lo && out <= hi;
}

}  // namespace

int main(int argc, char** argv) {
    started = std::chrono::steady_clock::now();
    Bot b;
    std::string server, ca;
    double seconds = 600;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a == "--register") { b.opt.registerFirst = true; continue; }
        if (a == "--accept-friends") { b.opt.acceptFriends = true; continue; }
        if (a == "--accept-invites") { b.opt.acceptInvites = true; continue; }
        if (a == "--quick") { b.opt.find = true; b.opt.findEvent.clear(); continue; }
        // Options without a value have already continued, so whatever gets here consumes the next
        // argument as well.
        if (i + 1 >= argc) return usage("missing value after " + a);
        const char* v = argv[++i];
        double n = 0;
        if (a == "--server") server = v;
        else if (a == "--ca") ca = v;
        else if (a == "--name") b.opt.name = v;
        else if (a == "--add") b.opt.addFriend = v;
        else if (a == "--find") { b.opt.find = true; b.opt.findEvent = v; }
        else if (a == "--races") {
            if (!parseNumber(v, 0, 1000, n)) return usage("--races takes 0 to 1000");
            b.opt.races = int(n);
        } else if (a == "--seconds") {
            if (!parseNumber(v, 1, 86400, seconds)) return usage("--seconds takes 1 to 86400");
        } else if (a == "--speed") {
            if (!parseNumber(v, 1, 100, n)) return usage("--speed takes 1 to 100 (m/s)");
            b.opt.speed = float(n);
        } else if (a == "--lane") {
            if (!parseNumber(v, -9, 9, n)) return usage("--lane takes -9 to 9 (m from the centre line)");
            b.opt.lane = true;
            b.opt.laneOffset = float(n);
        } else {
            return usage("unknown option " + a);
        }
    }
    // Splitting at the last colon leaves earlier ones in the host: "::1:7000" gives host "::1" and
    // port 7000. An empty host is refused.
    const size_t colon = server.rfind(':');
    double port = 0;
    if (colon == std::string::npos || colon == 0 || !parseNumber(server.c_str() + colon + 1, 1, 65535, port))
        return usage("--server takes HOST:PORT");
    if (b.opt.name.empty()) return usage("--name is needed");
    // An empty variable is treated like one that is not set.
    if (const char* pw = std::getenv("QB_BOT_PASS"); pw && *pw) {
        b.opt.password = pw;
    } else {
        return usage("QB_BOT_PASS is not set");
    }

    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    // Writing to a socket the server has closed would otherwise end the process; ignored, it
    // becomes an ordinary write error.
    std::signal(SIGPIPE, SIG_IGN);

    NetClient c;
    c.host = server.substr(0, colon);
    c.port = int(port);
    c.caFile = ca;
    b.log = logLine;

    const double endMs = wallMs() + seconds * 1000;
    // 0 lets the first connect go out on the first pass.
    double reconnectMs = 0;
    int lastState = -1;
    std::string msg;
    while (!b.done) {
        const double now = wallMs();
        if (stopSignal) {
            logLine("stopped by signal");
            break;
        }
        if (now >= endMs) {
            logLine("time limit reached");
            break;
        }
        // Read once, so that all the decisions of this pass agree even if the connection changes
        // meanwhile.
        const int state = c.state;
        if (state != lastState) {
            if (state == NetOpen) {
                logLine("connected to " + server);
                // Must run before the pop loop below, or the reset would wipe out a sign-in
                // already handled for this connection.
                botConnected(b);
            } else if (state == NetFailed) {
                logLine("connection failed: " + botPrintable(c.error(), 120));
                reconnectMs = now + 1000;
            }
            lastState = state;
        }
        // Attempts are at least a second apart. A failure also restarts that second from the
        // moment it is noticed.
        if ((state == NetClosed || state == NetFailed) && now >= reconnectMs) {
            reconnectMs = now + 1000;
            c.connect();
            continue;
        }
        while (c.pop(msg)) botHandle(b, msg, wallMs());
        // Timed work waits for an open connection, so pings and retries do not pile up while it is
        // down.
        if (state == NetOpen) botTick(b, wallMs());
        for (std::string& m : b.out) {
            c.send(m);
            // The sign-in message carries the password, so no sent text is left lying in the
            // queue.
            wipeText(m);
        }
        b.out.clear();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Whatever was queued last (a "leave") gets a moment to go out before the close.
    for (int i = 0; i < 40 && c.state == NetOpen; ++i) {
        {
            // The queue is shared with the client, so it is read under its lock; the inner block
            // releases the lock before the sleep. The loop gives up after 40 rounds of 5 ms, about
            // 200 ms.
            std::lock_guard<std::mutex> l(c.lock);
            if (c.outgoing.empty()) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // An empty queue only shows that the messages were taken off it, so the connection gets a
    // little longer to pass them on.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    c.close();
    wipeText(b.opt.password);
    logLine("exit " + std::to_string(b.exitCode));
    return b.exitCode;
}
