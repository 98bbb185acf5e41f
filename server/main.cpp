// quillbrand-server: the game server. See the README's hosting section.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "app/crypto.h"
#include "core/textio.h"
#include "server/hub.h"
#include "server/listener.h"
#include "server/tlscert.h"

namespace {

const char* const kUsage =
    "usage: quillbrand-server --listen HOST:PORT (--cert FILE --key FILE | --self-signed FILE) --db FILE\n"
    "                         [--events FILE] [--art DIR] [--max-connections N] [--pbkdf2-iterations N]\n"
    "                         [--match-wait SECONDS]\n";

// Writes to stderr with a UTC stamp, so stdout holds only the help text and the listening line.
// main also hands it to the hub as its log.
void logLine(const std::string& line) {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
    std::fprintf(stderr, "%s %s\n", stamp, line.c_str());
    std::fflush(stderr);
}

int usage(const std::string& why) {
    std::fprintf(stderr, "quillbrand-server: %s\n%s", why.c_str(), kUsage);
    return 2;
}

// Takes the number only if it uses up the whole string: "12x" stops at the x and empty text
// converts nothing, so both fail. An overflowing value comes back from strtoll as the largest long
// long, which is above the upper bounds passed below. `out` is overwritten even on failure, so
// callers must quit then, as main does.
bool parseCount(const char* s, long long lo, long long hi, long long& out) {
    char* end = nullptr;
    out = std::strtoll(s, &end, 10);
    return end != s && *end == 0 && out >= lo && out <= hi;
}

}  // namespace

int main(int argc, char** argv) {
    std::string listen, cert, key, selfSigned, db, events, art;
    long long maxConn = 1000, iterations = kDefaultIterations, matchWait = kMatchWaitMs / 1000;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        // Apart from help every option takes a value, so this test comes before the name is looked
        // at; an unknown option in last place is therefore reported as missing its value.
        if (i + 1 >= argc) return usage("missing value after " + a);
        const char* v = argv[++i];
        if (a == "--listen") listen = v;
        else if (a == "--cert") cert = v;
        else if (a == "--key") key = v;
        else if (a == "--self-signed") selfSigned = v;
        else if (a == "--db") db = v;
        else if (a == "--events") events = v;
        else if (a == "--art") art = v;
        else if (a == "--max-connections") {
            if (!parseCount(v, 1, 1000000, maxConn)) return usage("--max-connections takes 1 to 1000000");
        } else if (a == "--pbkdf2-iterations") {
            if (!parseCount(v, 1, 100000000, iterations)) return usage("--pbkdf2-iterations takes 1 to 100000000");
        } else if (a == "--match-wait") {
            if (!parseCount(v, 0, 3600, matchWait)) return usage("--match-wait takes 0 to 3600 seconds");
        } else {
            return usage("unknown option " + a);
        }
    }
    if (listen.empty() || db.empty()) return usage("--listen and --db are needed");
    // The first half fails when both sources are complete or neither is. The second catches a mix
    // it lets through: --self-signed with --cert alone leaves the pair incomplete, so the first
    // half is content.
    if (selfSigned.empty() == (cert.empty() || key.empty()) || (!selfSigned.empty() && (!cert.empty() || !key.empty())))
        return usage("give either --cert and --key, or --self-signed");

    ListenerConfig cfg;
    // The last colon splits host from port, so "[::1]:7000" gives "[::1]" and 7000; the brackets
    // are then taken off for the bind.
    const size_t colon = listen.rfind(':');
    long long port = 0;
    if (colon == std::string::npos || !parseCount(listen.c_str() + colon + 1, 0, 65535, port))
        return usage("--listen takes HOST:PORT");
    cfg.host = listen.substr(0, colon);
    if (cfg.host.size() >= 2 && cfg.host.front() == '[' && cfg.host.back() == ']') cfg.host = cfg.host.substr(1, cfg.host.size() - 2);
    cfg.port = uint16_t(port);
    cfg.artDir = art;
    cfg.maxConnections = int(maxConn);

    std::string why;
    if (!selfSigned.empty()) {
        // The comma logs first and then yields 1, the exit code for a failed start; usage errors
        // give 2.
        if (!makeSelfSigned(cfg.certPem, cfg.keyPem, &why)) return logLine(why), 1;
        // Only the certificate goes to the file, for clients to check against; the key stays in
        // cfg.
        if (!writeFileAtomic(selfSigned, cfg.certPem, why)) return logLine("cannot write " + selfSigned + ": " + why), 1;
        logLine("self-signed certificate for localhost and 127.0.0.1 written to " + selfSigned + " (tests only)");
    } else {
        if (!readFileBytes(cert, cfg.certPem, why, size_t(1) << 20)) return logLine("certificate: " + why), 1;
        if (!readFileBytes(key, cfg.keyPem, why, size_t(1) << 20)) return logLine("key: " + why), 1;
    }

    Hub hub;
    hub.log = logLine;
    hub.iterations = uint32_t(iterations);
    hub.social.matchWaitMs = matchWait * 1000;
    if (iterations < kDefaultIterations) logLine("password hashing lowered to " + std::to_string(iterations) + " rounds (tests only)");
    if (!hubOpen(hub, db, &why)) return logLine("database " + db + ": " + why), 1;
    if (!events.empty()) {
        if (!loadEvents(events, art, hub.now(), hub.events, &why)) return logLine("events: " + why), 1;
        for (const std::string& w : hub.events.warnings) logLine("events: " + w);
        logLine("events: " + std::to_string(hub.events.count) + " from " + events);
    }
    {
        // The block drops this listener handle before hubClose below, since the listener was
        // started on a reference to the hub.
        Listener l;
        if (!listenerStart(l, hub, cfg, &why)) {
            logLine(why);
            hubClose(hub);
            return 1;
        }
        // Tests read the chosen port from this line.
        std::printf("quillbrand-server listening on %s:%u\n", cfg.host.c_str(), unsigned(listenerPort(l)));
        // On a pipe stdout is fully buffered, and listenerRun blocks, so without the flush a
        // waiting reader would not see the port until the server stopped.
        std::fflush(stdout);
        listenerRun(l, true);
    }
    hubClose(hub);
    logLine("stopped");
    return 0;
}
