// The hub without sockets: replies, refusals, secrets at rest, sessions, saves, rewards and the back-off.
#include <sqlite3.h>

#include <cstring>

#include "app/crypto.h"
#include "core/textio.h"
#include "fixture.h"

namespace {

// Feeds the hub message text through the fixture and checks the replies, each of which names the
// connection it is for. The small builders make the login, resume and save messages; a connection
// number must be connected or signed up before it is used. Tests that need time to pass add to the
// fixture's clock, so session expiry and sign-in waits are reached without sleeping. Where a reply
// is not proof enough, a test reads the SQLite file or the store itself and compares the rows with
// values it works out on its own.
std::string q(const std::string& s) { return "\"" + s + "\""; }
std::string loginMsg(const std::string& n, const std::string& p) {
    return "{\"type\":\"login\",\"name\":" + q(n) + ",\"password\":" + q(p) + "}";
}
std::string resumeMsg(const std::string& n, const std::string& t) {
    return "{\"type\":\"resume\",\"name\":" + q(n) + ",\"token\":" + q(t) + "}";
}
// The second colour is in capitals on purpose: the hub stores colours in lower case, which the
// test that reads the kit column back relies on.
const char* kKit = "[2,\"ff0000\",\"00FF00\",\"0000ff\",\"123456\",\"abcdef\",3]";
// The text goes in through q, which adds quotes and escapes nothing, so it must already be valid
// inside a JSON string. A line break is therefore written "\\n" in C++, travels as a backslash and
// an n, and comes back as a real line break.
std::string saveMsg(const std::string& native, const std::string& kit = kKit) {
    return "{\"type\":\"save\",\"kit\":" + kit + ",\"native\":" + q(native) + "}";
}

// Every byte of a file (the database and its write-ahead log).
std::string fileBytes(const fs::path& p) {
    // The result of the read is dropped: SQLite normally removes the write-ahead log and its index
    // when the last connection closes, so a missing file is no failure here. The caller checks
    // that something was read at all.
    std::string s, err;
    readFileBytes(p, s, err);
    return s;
}

}  // namespace

TEST_F(HubFixture, RepliesAndRefusalsTable) {
    auto hello = connect(1);
    // An ASSERT, not an EXPECT, because the next lines index hello[0] and must not run on an empty
    // list.
    ASSERT_EQ(hello.size(), 1u);
    EXPECT_EQ(hello[0].type(), "hello");
    EXPECT_EQ(hello[0].msg.get("now").number, double(clock));

    struct Case {
        const char* name;
        // Picks the connection: 2 is signed in as Zed, 1 is only connected.
        bool signedIn;
        std::string in;
        const char* type;     // reply type, "" for no reply
        const char* message;  // part of the reply's "message", when given
    };
    // One letter over the limit of 16 that the refusal names.
    const std::string longName(17, 'a');
    // The cases run in order on the same two connections, so a refusal must also leave its
    // connection usable. Each sign-in tried on connection 1 is meant to fail, which keeps it
    // signed out for the cases that follow.
    const Case cases[] = {
        {"hello again", false, "{\"type\":\"hello\"}", "hello", nullptr},
        {"ping", false, "{\"type\":\"ping\",\"sent\":1760000000123}", "pong", nullptr},
        {"ping without a number", false, "{\"type\":\"ping\",\"sent\":\"x\"}", "refused", "Bad message."},
        {"cut short", false, "{\"type\":\"ping\",\"sent\":1", "refused", "Bad message."},
        {"not an object", false, "[\"ping\"]", "refused", "Bad message."},
        {"no type", false, "{\"sent\":1}", "refused", "Bad message."},
        {"too long", false, "{\"type\":\"ping\",\"pad\":\"" + std::string(kMaxMessageBytes, 'x') + "\"}", "refused", "Message too long."},
        {"save before sign-in", false, saveMsg("x"), "refused", "Sign in first."},
        {"claim before sign-in", false, "{\"type\":\"claim\",\"event\":\"e1\"}", "refused", "Sign in first."},
        {"events before sign-in", false, "{\"type\":\"events\"}", "refused", "Sign in first."},
        {"logout before sign-in", false, "{\"type\":\"logout\",\"token\":\"x\"}", "refused", "Sign in first."},
        {"later request before sign-in", false, "{\"type\":\"create\"}", "refused", "Sign in first."},
        {"register, long name", false, "{\"type\":\"register\",\"name\":" + q(longName) + ",\"password\":\"secret1\",\"confirm\":\"secret1\"}", "authError", "Use 1-16 letters"},
        {"register, blank in name", false, "{\"type\":\"register\",\"name\":\"a b\",\"password\":\"secret1\",\"confirm\":\"secret1\"}", "authError", "Use 1-16 letters"},
        {"register, short password", false, "{\"type\":\"register\",\"name\":\"ann\",\"password\":\"12345\",\"confirm\":\"12345\"}", "authError", "at least 6"},
        {"register, password a number", false, "{\"type\":\"register\",\"name\":\"ann\",\"password\":1234567,\"confirm\":1234567}", "authError", "at least 6"},
        {"register, confirm differs", false, "{\"type\":\"register\",\"name\":\"ann\",\"password\":\"secret1\",\"confirm\":\"secret2\"}", "authError", "Passwords do not match."},
        {"login, unknown name", false, loginMsg("nobody", "secret1"), "authError", "Wrong name or password."},
        {"resume, malformed token", false, resumeMsg("ann", "abc"), "authError", "sign in again"},
        {"resume, unknown token", false, resumeMsg("ann", std::string(64, 'a')), "authError", "sign in again"},
        {"events", true, "{\"type\":\"events\"}", "events", nullptr},
        {"claim of nothing", true, "{\"type\":\"claim\",\"event\":\"none\"}", "", nullptr},
        {"claim, bad id", true, "{\"type\":\"claim\",\"event\":\"../x\"}", "refused", "Bad event id."},
        {"save", true, saveMsg("progress"), "", nullptr},
        {"save, kit of 6", true, saveMsg("p", "[2,\"ff0000\",\"00ff00\",\"0000ff\",\"123456\",\"abcdef\"]"), "refused", nullptr},
        {"save, bike 7", true, saveMsg("p", "[7,\"ff0000\",\"00ff00\",\"0000ff\",\"123456\",\"abcdef\",3]"), "refused", nullptr},
        {"save, bad colour", true, saveMsg("p", "[2,\"zz0000\",\"00ff00\",\"0000ff\",\"123456\",\"abcdef\",3]"), "refused", nullptr},
        {"save, progress too large", true, saveMsg(std::string(kMaxProgressBytes + 1, 'p')), "notice", "too large"},
        {"unknown request", true, "{\"type\":\"teleport\"}", "refused", "Unknown request."},
    };
    const std::string token = signUp(2, "Zed");
    for (const Case& c : cases) {
        const uint64_t conn = c.signedIn ? 2 : 1;
        auto r = msg(conn, c.in);
        // Silence is the expected answer here, so the case ends before r[0] is touched.
        if (!*c.type) {
            EXPECT_TRUE(r.empty()) << c.name;
            continue;
        }
        // The list can hold replies to other connections too, so a size of one also shows that
        // nobody else was told anything.
        ASSERT_EQ(r.size(), 1u) << c.name;
        EXPECT_EQ(r[0].conn, conn) << c.name;
        EXPECT_EQ(r[0].type(), c.type) << c.name;
        if (c.message) {
            EXPECT_NE(r[0].text("message").find(c.message), std::string::npos) << c.name << ": " << r[0].text("message");
        }
    }
    // The number is far beyond 32 bits but below 2^53, so a double holds it exactly and it can be
    // compared with ==. That connection 1 answers at all shows it outlived the refusals above.
    EXPECT_EQ(one(1, "{\"type\":\"ping\",\"sent\":1760000000123}").msg.get("sent").number, 1760000000123.0);
    EXPECT_EQ(token.size(), 64u);
}

TEST_F(HubFixture, RegisterLoginSaveAndNamesIgnoringCase) {
    const std::string token = signUp(1, "Rider_1");
    EXPECT_EQ(token.size(), 64u);
    // An accepted save gets no reply; a refused one would show up here as a message.
    EXPECT_TRUE(msg(1, saveMsg("money 500\\nbike 2")).empty());

    connect(2);
    Reply taken = one(2, "{\"type\":\"register\",\"name\":\"rider_1\",\"password\":\"secret1\",\"confirm\":\"secret1\"}");
    EXPECT_EQ(taken.type(), "authError");
    EXPECT_EQ(taken.text("message"), "That name is taken.");

    Reply auth = one(2, loginMsg("RIDER_1", "secret1"));
    ASSERT_EQ(auth.type(), "auth");
    EXPECT_EQ(auth.text("name"), "Rider_1");  // as registered
    EXPECT_EQ(auth.text("native"), "money 500\nbike 2");
    EXPECT_EQ(auth.msg.get("events").type, 4);
    EXPECT_EQ(auth.msg.get("rewards").type, 4);
    // Each login makes a fresh token, even for the same account.
    EXPECT_NE(auth.text("token"), token);

    // A bad kit or an oversized progress text leaves the stored save alone.
    msg(2, saveMsg("lost", "[9]"));
    // Both bad saves go out on connection 2, since the login there signed connection 1 out. Sent
    // on 1 they would be refused for that reason and prove nothing about the checks on kit and
    // size.
    msg(2, saveMsg(std::string(kMaxProgressBytes + 1, 'x')));
    connect(3);
    EXPECT_EQ(one(3, loginMsg("rider_1", "secret1")).text("native"), "money 500\nbike 2");

    sqlite3* db = nullptr;
    // The hub still has the database open; this is a second connection beside it, which sees what
    // the hub has committed.
    ASSERT_EQ(sqlite3_open((dir / "qb.db").string().c_str(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT kit FROM accounts", -1, &st, nullptr);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                 "[2,\"ff0000\",\"00ff00\",\"0000ff\",\"123456\",\"abcdef\",3]");
    // The statement goes first: sqlite3_close refuses to close a connection that still has
    // unfinalized statements.
    sqlite3_finalize(st);
    sqlite3_close(db);
}

TEST_F(HubFixture, PasswordsAndTokensNeverInTheClear) {
    const std::string pw = "Hunter2-Secret";
    const std::string token = signUp(1, "keeper", pw);
    connect(2);
    // A mistyped password is often close to the real one, so the failed attempt is looked for
    // below as well. Its text is distinctive, so a chance match cannot occur.
    Reply wrong = one(2, loginMsg("keeper", "Wrong-Secret9"));
    EXPECT_EQ(wrong.type(), "authError");
    const std::string token2 = one(2, loginMsg("keeper", pw)).text("token");
    ASSERT_EQ(token2.size(), 64u);
    hubClose(hub);  // everything on disk

    std::string all;
    for (const char* f : {"qb.db", "qb.db-wal", "qb.db-shm"}) all += fileBytes(dir / f);
    // Without this, a failed read would leave nothing to search and the checks below would all
    // pass.
    ASSERT_FALSE(all.empty());
    // This finds a token only as hex text. That its 32 raw bytes are not stored either follows
    // from the comparison with the hash further down.
    for (const std::string& secret : {pw, std::string("Wrong-Secret9"), token, token2})
        EXPECT_EQ(all.find(secret), std::string::npos) << "found in the database: " << secret;
    for (const std::string& line : logLines)
        for (const std::string& secret : {pw, std::string("Wrong-Secret9"), token, token2})
            EXPECT_EQ(line.find(secret), std::string::npos) << line;

    // The session row holds the SHA-256 of the token's bytes; the account row a salted PBKDF2 hash.
    uint8_t raw[32], want[32];
    // Two hex digits make one byte: i = 1 reads characters 2 and 3, so "a7" there gives raw[1] =
    // 167.
    for (int i = 0; i < 32; i++) raw[i] = uint8_t(std::stoi(token2.substr(size_t(i) * 2, 2), nullptr, 16));
    ASSERT_TRUE(sha256(raw, 32, want));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir / "qb.db").string().c_str(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT token_hash FROM sessions", -1, &st, nullptr);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    // The width is asserted first because memcmp reads 32 bytes whatever the column holds.
    ASSERT_EQ(sqlite3_column_bytes(st, 0), 32);
    EXPECT_EQ(std::memcmp(sqlite3_column_blob(st, 0), want, 32), 0);
    EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);  // the login replaced the registration's session
    sqlite3_finalize(st);
    sqlite3_prepare_v2(db, "SELECT salt,hash,iterations FROM accounts", -1, &st, nullptr);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_bytes(st, 0), 16);
    EXPECT_EQ(sqlite3_column_bytes(st, 1), 32);
    // The account keeps its own iteration count, and the check below must use the same 1000 to
    // arrive at the same hash.
    EXPECT_EQ(sqlite3_column_int(st, 2), 1000);
    uint8_t salt[16], hash[32], check[32];
    // Copied out because SQLite's column pointers end with the statement's next step or its
    // finalize.
    std::memcpy(salt, sqlite3_column_blob(st, 0), 16);
    std::memcpy(hash, sqlite3_column_blob(st, 1), 32);
    ASSERT_TRUE(pbkdf2Sha256(reinterpret_cast<const uint8_t*>(pw.data()), pw.size(), salt, 16, 1000, check, 32));
    EXPECT_EQ(std::memcmp(hash, check, 32), 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
}

TEST_F(HubFixture, NewLoginRevokesTheOldSession) {
    const std::string oldToken = signUp(1, "Dual");
    connect(2);
    auto r = msg(2, loginMsg("dual", "secret1"));
    // The order matters: the old connection hears that it was revoked before the new one gets its
    // auth.
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].conn, 1u);
    EXPECT_EQ(r[0].type(), "revoked");
    EXPECT_EQ(r[1].conn, 2u);
    EXPECT_EQ(r[1].type(), "auth");
    const std::string newToken = r[1].text("token");

    // The revoked connection is signed out; its token no longer resumes, and says so for good.
    EXPECT_EQ(one(1, saveMsg("stale")).text("message"), "Sign in first.");
    connect(3);
    EXPECT_NE(one(3, resumeMsg("Dual", oldToken)).text("message").find("sign in again"), std::string::npos);

    // Resuming the current session from a new connection quietly ends the old connection of that session.
    auto res = msg(3, resumeMsg("DUAL", newToken));
    // Unlike a new login, a resume sends the old connection no "revoked"; its entry carries the
    // close flag instead.
    ASSERT_EQ(res.size(), 2u);
    EXPECT_EQ(res[0].conn, 2u);
    EXPECT_TRUE(res[0].close);
    EXPECT_EQ(res[1].type(), "auth");
    // A resume keeps the token it was given, where a login would replace it.
    EXPECT_EQ(res[1].text("token"), newToken);

    // Logout ends the session for good.
    EXPECT_TRUE(msg(3, "{\"type\":\"logout\",\"token\":" + q(newToken) + "}").empty());
    // Logout leaves the connection open but signed out, and the next line shows that the token is
    // dead as well.
    EXPECT_EQ(one(3, "{\"type\":\"events\"}").text("message"), "Sign in first.");
    EXPECT_NE(one(3, resumeMsg("Dual", newToken)).text("message").find("sign in again"), std::string::npos);
}

TEST_F(HubFixture, SessionsExpireUnlessUsed) {
    const std::string token = signUp(1, "slow");
    for (int i = 0; i < 3; i++) {
        // The three gaps add up to three periods less three minutes, so the later resumes depend
        // on the renewal made by the one before.
        clock += kSessionMs - 60'000;  // each resume starts the period again
        connect(10 + i);
        EXPECT_EQ(one(10 + i, resumeMsg("slow", token)).type(), "auth") << i;
    }
    // One millisecond past a full period, counted from the last resume.
    clock += kSessionMs + 1;
    connect(20);
    EXPECT_NE(one(20, resumeMsg("slow", token)).text("message").find("sign in again"), std::string::npos);
    // A token for another account's name is no session either.
    signUp(21, "other");
    connect(22);
    EXPECT_NE(one(22, resumeMsg("other", token)).text("message").find("sign in again"), std::string::npos);
}

TEST_F(HubFixture, ClaimPaysOnce) {
    signUp(1, "Winner");
    std::string err;
    RewardRow r{"cup1", "Gold", 5000, 2};
    ASSERT_TRUE(hubGrantReward(hub, "winner", r, &err)) << err;
    // A repeated grant reports success and changes nothing: the login below still finds "Gold" and
    // 5000, not 9999.
    ASSERT_TRUE(hubGrantReward(hub, "winner", {"cup1", "Gold again", 9999, -1}, &err));  // same event: kept once
    ASSERT_TRUE(hubGrantReward(hub, "winner", {"cup2", "Silver", 100, -1}, &err));

    connect(2);
    Reply a = one(2, loginMsg("Winner", "secret1"));
    // rw refers into a, which is why the reply is kept in a variable; a reference into a temporary
    // would dangle.
    const JVal& rw = a.msg.get("rewards");
    ASSERT_EQ(rw.array.size(), 2u);
    EXPECT_EQ(rw.array[0].get("event").string, "cup1");
    EXPECT_EQ(rw.array[0].get("label").string, "Gold");
    EXPECT_EQ(rw.array[0].get("money").number, 5000);
    EXPECT_EQ(rw.array[0].get("finish").number, 2);

    // The claim of cup1 is repeated (a reconnect) and cup2's claim never arrives: only cup2 comes again.
    for (int i = 0; i < 3; i++) EXPECT_TRUE(msg(2, "{\"type\":\"claim\",\"event\":\"cup1\"}").empty());
    connect(3);
    Reply b = one(3, loginMsg("winner", "secret1"));
    ASSERT_EQ(b.msg.get("rewards").array.size(), 1u);
    EXPECT_EQ(b.msg.get("rewards").array[0].get("event").string, "cup2");
    // Sent on connection 3, which holds the session since its login replaced the one on connection
    // 2.
    msg(3, "{\"type\":\"claim\",\"event\":\"cup2\"}");
    connect(4);
    EXPECT_TRUE(one(4, loginMsg("winner", "secret1")).msg.get("rewards").array.empty());
    EXPECT_FALSE(hubGrantReward(hub, "ghost", r, &err));
}

TEST_F(HubFixture, FailedPasswordsBackOff) {
    signUp(1, "target", "right-pw");
    connect(2);
    // Three wrong guesses at the same clock time are answered normally; the wait starts after the
    // third.
    for (int i = 0; i < 3; i++) EXPECT_EQ(one(2, loginMsg("target", "guess" + std::to_string(i))).text("message"), "Wrong name or password.");
    // The fourth try within a second waits, even with the right password and from another address.
    connect(3);
    // The wait is counted by name, whatever its case, and comes before the password is looked at:
    // the right one is refused too.
    const std::string wait = one(3, loginMsg("TARGET", "right-pw")).text("message");
    EXPECT_NE(wait.find("Too many sign-in attempts. Try again in 1 s."), std::string::npos) << wait;
    clock += 1000;
    EXPECT_EQ(one(2, loginMsg("target", "guess3")).text("message"), "Wrong name or password.");
    clock += 1000;  // now 2 s are needed
    // Traced from 0 s: three failures at 0, a fourth at 1 s, which raises the wait to 2 s. This
    // try at 2 s is too early, and the right password passes at 3 s, so a refused try does not
    // start the wait again.
    EXPECT_NE(one(2, loginMsg("target", "guess4")).text("message").find("Too many"), std::string::npos);
    clock += 1000;
    EXPECT_EQ(one(3, loginMsg("target", "right-pw")).type(), "auth");
    // Success clears the count.
    connect(4);
    EXPECT_EQ(one(4, loginMsg("target", "guess5")).text("message"), "Wrong name or password.");
    // With the count cleared, the single failure just before costs no wait.
    EXPECT_EQ(one(4, loginMsg("target", "right-pw")).type(), "auth");

    // One address gets a burst of attempts, then one every few seconds, whatever names it tries.
    hubConnect(hub, 9, "10.0.0.9:1");
    // Removes the greeting, so that it is not taken for the reply to the first login.
    take();
    int refusedAt = -1;
    // Each name is tried once, so no name collects failures and the refusal can only come from the
    // address.
    for (int i = 0; i < 20 && refusedAt < 0; i++)
        if (one(9, loginMsg("name" + std::to_string(i), "secret1")).text("message").find("Too many") != std::string::npos) refusedAt = i;
    // refusedAt counts from 0, so 5 means five attempts got through first. If no refusal came it
    // is still -1 and fails here.
    EXPECT_GE(refusedAt, 5);
    EXPECT_LE(refusedAt, 12);
    clock += 10'000;
    EXPECT_EQ(one(9, loginMsg("target", "right-pw")).type(), "auth");
}

TEST_F(HubFixture, OldIterationCountsAreUpgradedAtSignIn) {
    hub.iterations = 1000;
    signUp(1, "legacy", "secret1");
    // Stands for a server set to a higher count after the account was made.
    hub.iterations = 2000;
    connect(2);
    ASSERT_EQ(one(2, loginMsg("legacy", "secret1")).type(), "auth");
    Account a;
    ASSERT_TRUE(storeFindAccount(hub.store, "legacy", a, nullptr));
    // Sign-in is the moment to rewrite the hash, since only then is the plain password at hand.
    EXPECT_EQ(a.iterations, 2000u);
    connect(3);
    // A second login shows that the rewritten hash and the stored count belong together.
    EXPECT_EQ(one(3, loginMsg("legacy", "secret1")).type(), "auth");
}
