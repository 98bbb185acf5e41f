// The listener over real TLS on 127.0.0.1, in process, and the server program itself killed in the middle of
// saves. Loopback only.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include "client.h"
#include "core/textio.h"
#include "fixture.h"
#include "online/protocol.h"
#include "server/listener.h"
#include "server/tlscert.h"

namespace {

// Runs the server behind real TLS clients, first as a listener inside the test process and then as
// the built program in a process of its own. LiveServer opens a hub on a fresh database, starts
// the listener with a certificate made on the spot and runs its loop on a separate thread, while
// the tests talk to it over the wire. ServerProcess starts the program, learns its port from the
// first line it prints and ends it with a signal. The kill test keeps one directory and one token
// across runs, so it can compare what a run acknowledged with what the disk holds.
struct LiveServer {
    fs::path dir;
    Hub hub;
    Listener listener;
    std::thread thread;
    std::string cert;
    uint16_t port = 0;

    bool start(const std::string& name, int maxConnections, const fs::path& art = {}) {
        dir = freshDir(name);
        std::string key, err;
        if (!makeSelfSigned(cert, key, &err)) return false;
        hub.iterations = 1000;
        // The hub is opened before the listener, which is handed a reference to it and works on it
        // from its own thread.
        if (!hubOpen(hub, (dir / "qb.db").string(), &err)) return false;
        ListenerConfig cfg;
        cfg.certPem = cert;
        cfg.keyPem = key;
        cfg.maxConnections = maxConnections;
        cfg.artDir = art;
        if (!listenerStart(listener, hub, cfg, &err)) return false;
        // No port is set in cfg, so the one in use is asked for here, before the loop takes over
        // the listener.
        port = listenerPort(listener);
        // The thread holds this, so a LiveServer must stay where it is once started; the tests
        // keep it as a local.
        thread = std::thread([this] { listenerRun(listener, false); });
        return port != 0;
    }
    // The order matters: stop the loop, join its thread, drop the listener, and only then close
    // the hub they used. The files go last. The thread is joined only if start() got as far as
    // making it, as joining an empty one throws.
    ~LiveServer() {
        listenerStop(listener);
        if (thread.joinable()) thread.join();
        listener.impl.reset();
        hubClose(hub);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

std::string typeOf(const std::string& text) { return parseJson(text).get("type").string; }

}  // namespace

TEST(Listener, PlayOverVerifiedTls) {
    LiveServer s;
    ASSERT_TRUE(s.start("play", 10));
    // The certificate has to match both the host name and the bare address.
    for (const char* host : {"localhost", "127.0.0.1"}) {
        tc::Client c(s.cert);
        ASSERT_TRUE(c.open(s.port, host)) << host << ": " << c.error;
        EXPECT_EQ(typeOf(c.recv()), "hello");
        ASSERT_TRUE(c.send("{\"type\":\"ping\",\"sent\":42}"));
        EXPECT_EQ(c.recv(), "{\"type\":\"pong\",\"sent\":42}");
    }
    tc::Client c(s.cert);
    ASSERT_TRUE(c.open(s.port));
    // Takes the hello, so that the next message read is the answer to the register.
    c.recv();
    ASSERT_TRUE(c.send("{\"type\":\"register\",\"name\":\"Net\",\"password\":\"secret1\",\"confirm\":\"secret1\"}"));
    EXPECT_EQ(typeOf(c.recv()), "auth");  // hashed on the pool, answered on the hub's thread
    EXPECT_EQ(typeOf(c.recv()), "lobby");
    ASSERT_TRUE(c.send("{\"type\":\"events\"}"));
    EXPECT_EQ(c.recv(), "{\"type\":\"events\",\"events\":[]}");

    // Peer and host-name checks stay on: another certificate or another name is refused.
    std::string otherCert, otherKey, err;
    // Made in the same way but with its own key, so the client trusts a certificate the server
    // does not hold.
    ASSERT_TRUE(makeSelfSigned(otherCert, otherKey, &err));
    tc::Client untrusted(otherCert);
    EXPECT_FALSE(untrusted.open(s.port));
    tc::Client wrongName(s.cert);
    EXPECT_FALSE(wrongName.open(s.port, "quillbrand.example"));
}

TEST(Listener, CapNotFoundAndArt) {
    const fs::path art = freshDir("art");
    fs::create_directories(art / "cup1");
    // PNG's 8-byte signature and 3000 filler bytes: enough to show that the type is right and the
    // body arrives whole.
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(3000, '\x07');
    std::string err;
    ASSERT_TRUE(writeFileAtomic(art / "cup1" / "art.png", png, err));
    LiveServer s;
    ASSERT_TRUE(s.start("cap", 1, art));
    tc::Client http(s.cert);
    std::string body, type;
    EXPECT_EQ(http.get(s.port, "/art/cup1/art", body, &type), 200);
    EXPECT_EQ(body, png);
    EXPECT_EQ(type, "image/png");
    // A missing picture, a missing event, a path with "..", the file's real name with its
    // extension, a path without a picture, and unknown paths: all get the same 404.
    for (const char* target : {"/art/cup1/logo", "/art/cup2/art", "/art/../cup1/art", "/art/cup1/art.png",
                               "/art/cup1", "/nope", "/"})
        EXPECT_EQ(http.get(s.port, target, body), 404) << target;
    EXPECT_EQ(http.get(s.port, "/play", body), 400);

    // Held by pointer so that the connection can be dropped in the middle of the test.
    auto first = std::make_unique<tc::Client>(s.cert);
    ASSERT_TRUE(first->open(s.port)) << first->error;
    // Once the hello is read, the first client surely holds the only place before the second one
    // tries.
    first->recv();
    tc::Client second(s.cert);
    EXPECT_FALSE(second.open(s.port));
    EXPECT_EQ(second.status, 503);
    // The cap counts plain requests too: the picture that was served with 200 above now gets 503.
    EXPECT_EQ(http.get(s.port, "/art/cup1/art", body), 503);
    // Once the first leaves, its place is free again.
    first.reset();
    bool in = false;
    // The server notices the closed connection in its own time, so this tries up to 100 times, 50
    // ms apart, about five seconds in all.
    for (int i = 0; i < 100 && !in; i++) {
        tc::Client again(s.cert);
        in = again.open(s.port);
        if (!in) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(in);
    std::error_code ec;
    fs::remove_all(art, ec);
}

namespace {

// The server program started by the test; stopped only by its own process id.
struct ServerProcess {
    // -1 means there is no child to signal or wait for.
    pid_t pid = -1;
    uint16_t port = 0;

    // The child's standard output comes back through a pipe, because the port is known only once
    // the program has printed it.
    bool start(const fs::path& dir) {
        int out[2];
        if (pipe(out) != 0) return false;
        const std::string db = (dir / "qb.db").string(), cert = (dir / "cert.pem").string(),
                          log = (dir / "server.log").string();
        pid = fork();
        if (pid == 0) {
            dup2(out[1], 1);
            // Opened for appending, so the log collects the output of each run in this directory
            // and the search at the end covers them all.
            const int err = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            if (err >= 0) dup2(err, 2);
            close(out[0]);
            execl(QB_SERVER_EXE, QB_SERVER_EXE, "--listen", "127.0.0.1:0", "--self-signed", cert.c_str(), "--db",
                  db.c_str(), "--pbkdf2-iterations", "1000", static_cast<char*>(nullptr));
            // Reached only when execl fails. _exit skips the cleanup that this copy of the test
            // process would otherwise run a second time.
            _exit(127);
        }
        // With the parent's write end still open, read would never see the end of the pipe if the
        // child died before printing its line.
        close(out[1]);
        std::string line;
        pollfd p{out[0], POLLIN, 0};
        // The line may arrive in pieces, so reading goes on up to the line break; each wait lasts
        // at most 20 s.
        while (line.find('\n') == std::string::npos && poll(&p, 1, 20000) > 0) {
            char buf[256];
            const ssize_t n = read(out[0], buf, sizeof buf);
            if (n <= 0) break;
            line.append(buf, size_t(n));
        }
        close(out[0]);
        const size_t colon = line.rfind(':');
        if (line.rfind("quillbrand-server listening on 127.0.0.1:", 0) != 0 || colon == std::string::npos) return false;
        // For "...127.0.0.1:40123" and a line break, the last colon leaves "40123"; stoi stops at
        // the break.
        port = uint16_t(std::stoi(line.substr(colon + 1)));
        return port != 0;
    }
    // Returns the raw wait status. The pid is reset after waitpid, so the destructor cannot signal
    // a number the system may have given to another process; the guard matters too, since kill
    // with 0 or -1 reaches far more than one process.
    int stop(int sig) {
        if (pid <= 0) return -1;
        kill(pid, sig);
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        return status;
    }
    ~ServerProcess() { stop(SIGKILL); }
};

// Gives the first account's progress, "(none)" without a database or an account, or "(corrupt)"
// when the integrity check fails. After a kill, opening the file lets SQLite recover from the
// write-ahead log, so this sees what a restarted server would see.
std::string storedProgress(const fs::path& dir) {
    sqlite3* db = nullptr;
    std::string native = "(none)";
    if (sqlite3_open((dir / "qb.db").string().c_str(), &db) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr);
        if (sqlite3_step(st) != SQLITE_ROW || std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) != "ok")
            native = "(corrupt)";
        sqlite3_finalize(st);
        sqlite3_prepare_v2(db, "SELECT native FROM accounts", -1, &st, nullptr);
        if (native == "(none)" && sqlite3_step(st) == SQLITE_ROW) native = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
    }
    // Runs even when the open failed, because SQLite usually hands back a handle then too.
    sqlite3_close(db);
    return native;
}

std::string saveText(int i) {
    return "{\"type\":\"save\",\"kit\":[1,\"d8102a\",\"151216\",\"151216\",\"d8102a\",\"f2efe9\",0],\"native\":\"money " +
           std::to_string(i) + "\"}";
}

}  // namespace

// Every message is handled in order and a save is on disk before anything after it is answered, so the pong
// that follows a save acknowledges it. A kill right after any pong keeps that save.
TEST(ServerProgram, KillDuringSavesLosesNoAcknowledgedSave) {
    const fs::path dir = freshDir("kill");
    std::string token;
    // Counts on across the rounds: saves 0 to 149, then 150 to 299. A value left from the first
    // round would thus fail the second round's check.
    int next = 0;
    for (int round = 0; round < 2; round++) {
        ServerProcess p;
        ASSERT_TRUE(p.start(dir)) << round;
        std::string cert, err;
        ASSERT_TRUE(readFileBytes(dir / "cert.pem", cert, err)) << err;
        tc::Client c(cert);
        ASSERT_TRUE(c.open(p.port)) << c.error;
        ASSERT_EQ(typeOf(c.recv()), "hello");
        if (round == 0) {
            ASSERT_TRUE(c.send("{\"type\":\"register\",\"name\":\"Keeper\",\"password\":\"Pw-Not-In-Log\",\"confirm\":\"Pw-Not-In-Log\"}"));
        } else {
            // The token comes from the run that was killed, so this also shows that the session
            // outlived it.
            ASSERT_TRUE(c.send("{\"type\":\"resume\",\"name\":\"keeper\",\"token\":\"" + token + "\"}"));
        }
        const JVal auth = parseJson(c.recv());
        ASSERT_EQ(auth.get("type").string, "auth");
        ASSERT_EQ(typeOf(c.recv()), "lobby");
        token = auth.get("token").string;
        if (round > 0) {
            EXPECT_EQ(auth.get("native").string, storedProgress(dir));
        }

        // A burst of saves with a ping after every fifth; the kill comes once a few have been acknowledged.
        const int first = next;
        for (int i = 0; i < 150; i++, next++) {
            ASSERT_TRUE(c.send(saveText(next)));
            // Each ping carries the number of the save just before it (4, 9, 14 and so on), so the
            // pong's number names the last save it acknowledges.
            if (i % 5 == 4) {
                ASSERT_TRUE(c.send("{\"type\":\"ping\",\"sent\":" + std::to_string(next) + "}"));
            }
        }
        int acked = -1;
        // In the first round the pongs run 4, 9, up to 39, which is still below 40, and 44 ends
        // the loop; in the second it ends at 194. The later saves may still be on their way when
        // the kill comes.
        while (acked < first + 40) {
            const JVal m = parseJson(c.recv());
            ASSERT_EQ(m.get("type").string, "pong");
            acked = int(m.get("sent").number);
        }
        p.stop(SIGKILL);
        const std::string stored = storedProgress(dir);
        // Turns away "(none)" and "(corrupt)" before stoi reads the number after the six
        // characters of "money ".
        ASSERT_EQ(stored.rfind("money ", 0), 0u) << stored;
        // At least, not exactly: saves after the last pong read may have reached the disk as well.
        EXPECT_GE(std::stoi(stored.substr(6)), acked) << "round " << round;
    }

    // A stop signal tells the connected players and ends cleanly.
    ServerProcess p;
    ASSERT_TRUE(p.start(dir));
    std::string cert, err;
    ASSERT_TRUE(readFileBytes(dir / "cert.pem", cert, err));
    tc::Client c(cert);
    ASSERT_TRUE(c.open(p.port));
    c.recv();
    ASSERT_TRUE(c.send("{\"type\":\"resume\",\"name\":\"Keeper\",\"token\":\"" + token + "\"}"));
    ASSERT_EQ(typeOf(c.recv()), "auth");
    ASSERT_EQ(typeOf(c.recv()), "lobby");
    // Sent directly instead of through stop(), which would wait for the exit before the notice
    // could be read. The pid is therefore reset by hand below.
    kill(p.pid, SIGTERM);
    const JVal notice = parseJson(c.recv());
    EXPECT_EQ(notice.get("type").string, "notice");
    EXPECT_EQ(notice.get("message").string, "The server is shutting down.");
    int status = 0;
    waitpid(p.pid, &status, 0);
    p.pid = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    std::string log;
    ASSERT_TRUE(readFileBytes(dir / "server.log", log, err));
    // Shows that the log was written at all; otherwise the two searches for secrets would prove
    // nothing.
    EXPECT_NE(log.find("registered: Keeper"), std::string::npos) << log;
    EXPECT_EQ(log.find("Pw-Not-In-Log"), std::string::npos);
    EXPECT_EQ(log.find(token), std::string::npos);
    std::error_code ec;
    fs::remove_all(dir, ec);
}

// A garage race over the wire: the start, "go", and frames sent by the server's own clock carrying what the
// other rider rode; when both leave, the race is called off and the garage is free again.
TEST(Listener, GarageRaceOverTheWire) {
    LiveServer s;
    ASSERT_TRUE(s.start("race", 10));
    // Takes the hello and sends the registration but leaves the auth unread; the caller waits for
    // it.
    auto rider = [&](const std::string& name) {
        auto c = std::make_unique<tc::Client>(s.cert);
        EXPECT_TRUE(c->open(s.port)) << c->error;
        c->recv();
        c->send("{\"type\":\"register\",\"name\":\"" + name + "\",\"password\":\"secret1\",\"confirm\":\"secret1\"}");
        return c;
    };
    // Reads until a message of this type (others pass by); null when none comes.
    auto until = [](tc::Client& c, const std::string& type, const std::function<bool(const JVal&)>& also = nullptr) {
        // Bounded, so a message that never comes ends in an empty value, not an endless loop. The
        // extra condition lets a caller wait for a lobby in a certain state.
        for (int i = 0; i < 500; i++) {
            const std::string text = c.recv();
            if (text.empty()) return JVal{};
            JVal m = parseJson(text);
            if (m.get("type").string == type && (!also || also(m))) return m;
        }
        return JVal{};
    };
    auto ann = rider("Ann");
    auto bob = rider("Bob");
    ASSERT_EQ(until(*ann, "auth").type, 5);
    ASSERT_EQ(until(*bob, "auth").type, 5);
    ann->send("{\"type\":\"add\",\"name\":\"Bob\"}");
    // The two connections have no order between them, so Bob waits until he sees Ann's request
    // before he accepts it.
    until(*bob, "lobby", [](const JVal& m) { return !m.get("friends").array.empty(); });
    bob->send("{\"type\":\"accept\",\"name\":\"Ann\"}");
    ann->send("{\"type\":\"create\"}");
    ann->send("{\"type\":\"invite\",\"name\":\"Bob\"}");
    until(*bob, "lobby", [](const JVal& m) { return !m.get("invites").array.empty(); });
    bob->send("{\"type\":\"join\",\"name\":\"Ann\"}");
    bob->send("{\"type\":\"ready\"}");
    // The start must not overtake Bob's join and ready, so Ann waits until her own lobby shows
    // both.
    until(*ann, "lobby", [](const JVal& m) {
        const JVal& mem = m.get("members");
        return mem.array.size() == 2 && mem.array[1].get("ready").boolean;
    });
    ann->send("{\"type\":\"start\"}");

    const JVal prep = until(*ann, "prepare");
    ASSERT_EQ(prep.type, 5);
    ASSERT_EQ(until(*bob, "prepare").type, 5);
    const std::string race = "\"race\":" + jsonQuote(prep.get("race").string);
    ann->send("{\"type\":\"loaded\"," + race + "}");
    bob->send("{\"type\":\"loaded\"," + race + "}");
    ASSERT_EQ(until(*ann, "go").type, 5);
    ASSERT_EQ(until(*bob, "go").type, 5);
    // Ann rolls forward a little (within what the countdown allows); Bob's frames show it.
    ann->send("{\"type\":\"ride\"," + race + ",\"pos\":[-2,-3.2,0,0,0,0,0,0,0,0,0,4,0]}");
    // Ann starts at -7 on the grid and reports -2, so a value above -3 picks out the frames that
    // already carry her ride.
    const JVal frame = until(*bob, "frame", [](const JVal& m) {
        return m.get("grid").array.size() == 2 && m.get("grid").array[0].get("pos").array[0].number > -3;
    });
    ASSERT_EQ(frame.type, 5);
    EXPECT_NEAR(frame.get("grid").array[0].get("pos").array[0].number, -2, 1e-3);
    // Bob has sent no ride and still stands in his grid slot, 3.2 to the other side.
    EXPECT_NEAR(frame.get("grid").array[1].get("pos").array[1].number, 3.2, 1e-3);

    ann->send("{\"type\":\"leave\"}");
    EXPECT_EQ(until(*bob, "departed").get("name").string, "Ann");
    bob->send("{\"type\":\"leave\"}");
    const JVal free = until(*ann, "lobby", [](const JVal& m) { return !m.get("busy").boolean; });
    EXPECT_EQ(free.type, 5);
}
