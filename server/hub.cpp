/*
 * Turns client messages into store, race and social calls and into replies queued in h.out, which
 * the caller drains with hubTake. hubMessage dispatches on the message's type; login, register and
 * resume first detach the connection, and when they succeed they meet in signIn, which ends the
 * account's other connections and sends "auth". Password hashing is split in two: `work` touches
 * just a shared PasswordJob, while `done` runs on the hub's thread and looks the connection up
 * again, as it may have gone meanwhile. hubOpen has to come first, since it sets the clock and
 * opens the store.
 */
#include "server/hub.h"

#include <openssl/crypto.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>

#include "app/crypto.h"
#include "core/json.h"
#include "online/protocol.h"
#include "server/race.h"

namespace {

// Refusals that end the client's retries carry "sign in again"; the others are shown, or retried while resuming.
const char* const kSignInAgain = "Your session has ended. Please sign in again.";
// Also the login answer for missing fields, malformed or unknown names and oversized passwords, so
// the reply does not tell which part was wrong.
const char* const kWrongPassword = "Wrong name or password.";
const char* const kNameTaken = "That name is taken.";
// Spells out the rule of validAccountName; the two have to change together.
const char* const kBadName = "Use 1-16 letters, numbers, _ or - in your name.";
const char* const kShortPassword = "Use a password of at least 6 characters.";
// The 1024 here is kMaxPasswordBytes written out by hand.
const char* const kLongPassword = "Use a password of at most 1024 characters.";
const char* const kMismatch = "Passwords do not match.";
const char* const kServerTrouble = "The server could not sign you in just now.";

constexpr int kFreeFailures = 3;          // failed passwords per name before the back-off starts
// Reached with the 12th failure: 1000 << 9 is 512,000 ms, cut to 300,000. The 11th still gives
// 256,000.
constexpr int64_t kMaxLockMs = 300'000;   // longest wait after failures
constexpr double kPeerBurst = 10;         // sign-in attempts an address may make at once
// An emptied budget is full again after 10 * 6,000 ms, one minute.
constexpr int64_t kPeerRefillMs = 6'000;  // then one more per this many ms
constexpr size_t kLimitEntries = 10'000;  // back-off entries kept before idle ones are dropped

// A password (or other secret) that is wiped when the last holder lets go.
struct Secret {
    std::string s;
    // Runs on whichever thread drops the last reference to the job, so it may touch nothing but
    // the string itself.
    ~Secret() { secureZero(s.data(), s.size()); }
};

// Wipes every string of a parsed message that held secrets.
void wipeStrings(JVal& v) {
    // Zeroes the characters in place and goes down through arrays and member values; member names
    // are left as they are. The strings keep their length, so call it after the last use of the
    // message's values.
    secureZero(v.string.data(), v.string.size());
    for (JVal& e : v.array) wipeStrings(e);
    for (JMember& m : v.members) wipeStrings(m.value);
}

// The 32-byte digest, or an empty vector when hashing fails; newSession and resume test for empty
// before they use it.
std::vector<uint8_t> sha256Of(const uint8_t* p, size_t n) {
    std::vector<uint8_t> d(32);
    if (!sha256(p, n, d.data())) d.clear();
    return d;
}

// Two lower-case digits per byte, high half first: 0xa5 becomes "a5".
std::string toHex(const uint8_t* p, size_t n) {
    static const char hx[] = "0123456789abcdef";
    std::string s(n * 2, '0');
    for (size_t i = 0; i < n; i++) {
        s[2 * i] = hx[p[i] >> 4];
        s[2 * i + 1] = hx[p[i] & 15];
    }
    return s;
}

// A session token as sent: 64 hex digits for 32 bytes.
bool tokenBytes(const std::string& text, uint8_t out[32]) {
    // Checked first so that the index 2 * i + k, at most 63, stays inside the text. On a false
    // return `out` may be partly written.
    if (text.size() != 64) return false;
    for (size_t i = 0; i < 32; i++) {
        int v = 0;
        for (int k = 0; k < 2; k++) {
            const char c = text[2 * i + size_t(k)];
            int d;
            if (c >= '0' && c <= '9') d = c - '0';
            else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
            else return false;
            // The first digit ends up as the high half: "a5" gives 10, then 10 * 16 + 5 = 165.
            v = v * 16 + d;
        }
        out[i] = uint8_t(v);
    }
    return true;
}

// Nothing leaves the process here: the text waits in h.out, in order, until the caller takes it
// with hubTake.
void send(Hub& h, uint64_t conn, std::string text) { h.out.push_back({conn, std::move(text), false}); }

// The answer to a failed login, register or resume; the message is quoted as JSON, so it may hold
// any text.
void sendAuthError(Hub& h, uint64_t conn, const std::string& message) {
    send(h, conn, "{\"type\":\"authError\",\"message\":" + jsonQuote(message) + "}");
}

void sendRefused(Hub& h, uint64_t conn, std::string request, const std::string& message) {
    // The request name can be the client's own text, as long as a whole message, so it is clipped
    // to 32 bytes before it is echoed.
    if (request.size() > 32) request.resize(32);
    send(h, conn, "{\"type\":\"refused\",\"request\":" + jsonQuote(request) + ",\"message\":" + jsonQuote(message) + "}");
}

void sendNotice(Hub& h, uint64_t conn, const std::string& message) {
    send(h, conn, "{\"type\":\"notice\",\"message\":" + jsonQuote(message) + "}");
}

void note(Hub& h, const std::string& line) {
    // The log callback is optional; without one the line is dropped.
    if (h.log) h.log(line);
}

// Back to the not-signed-in state. The peer address and the busy flag stay, as they belong to the
// connection and not to the account.
void detach(HubConn& c) {
    c.account = 0;
    c.name.clear();
    c.tokenHash.clear();
}

void pruneLimits(std::map<std::string, HubLimit>& m, int64_t now) {
    // Below 10,000 entries the maps are not walked at all. Above that, entries idle for more than
    // an hour go; recent ones stay, so the map may remain larger than the limit.
    if (m.size() < kLimitEntries) return;
    for (auto it = m.begin(); it != m.end();) it = now - it->second.last > 3'600'000 ? m.erase(it) : std::next(it);
}

// Ms the caller must still wait before another sign-in attempt, 0 when it may go ahead (and then it is counted).
int64_t attemptWait(Hub& h, const HubConn& c, const std::string& nameKeyText) {
    const int64_t now = h.now();
    pruneLimits(h.peerBudget, now);
    pruneLimits(h.nameFailures, now);
    // An empty key finds no entry, because failures are counted under validated names alone. A
    // register attempt passes one and so is held to the address budget only.
    auto nf = h.nameFailures.find(nameKeyText);
    if (nf != h.nameFailures.end() && nf->second.failures >= kFreeFailures) {
        // The wait doubles from the third failure on: 3 failures give 1 s, 4 give 2 s, 5 give 4 s.
        // The shift is held at 16 so a long run of failures cannot overflow the number before the
        // cap applies.
        const int shift = std::min(nf->second.failures - kFreeFailures, 16);
        const int64_t lock = std::min<int64_t>(int64_t(1000) << shift, kMaxLockMs);
        // Returns before the address budget is touched, so a try against a locked name costs no
        // token.
        if (now < nf->second.last + lock) return nf->second.last + lock - now;
    }
    // By address: a client that reconnects gets no fresh budget.
    auto [pb, fresh] = h.peerBudget.try_emplace(c.peer.substr(0, c.peer.rfind(':')));
    HubLimit& b = pb->second;
    // A new address starts with all 10 tokens. A known one earns them back with time, 0.5 for
    // 3,000 ms, and never holds more than 10.
    if (fresh) b.tokens = kPeerBurst;
    else b.tokens = std::min(kPeerBurst, b.tokens + double(now - b.last) / double(kPeerRefillMs));
    // Stamped even when the attempt is refused below: the time up to now is already in `tokens`,
    // and counting it twice would refill too fast.
    b.last = now;
    // The time until one whole token is there: with 0.5 left it is 0.5 * 6,000 = 3,000 ms. A
    // refused attempt spends nothing.
    if (b.tokens < 1) return int64_t(std::ceil((1 - b.tokens) * double(kPeerRefillMs)));
    b.tokens -= 1;
    return 0;
}

std::string tooMany(int64_t waitMs) {
    // Rounds up to whole seconds, so 1,200 ms reads as 2 s and a short wait never reads as 0.
    return "Too many sign-in attempts. Try again in " + std::to_string((waitMs + 999) / 1000) + " s.";
}

// Appends to `j` an array of reward objects, "[]" when there are none.
void rewardsJson(const std::vector<RewardRow>& rows, std::string& j) {
    j += '[';
    for (size_t i = 0; i < rows.size(); i++) {
        const RewardRow& r = rows[i];
        j += i ? ",{" : "{";
        j += "\"event\":" + jsonQuote(r.event) + ",\"label\":" + jsonQuote(r.label) +
             ",\"money\":" + std::to_string(r.money) + ",\"finish\":" + std::to_string(r.finish) + "}";
    }
    j += ']';
}

// Signs a connection in. A fresh sign-in (login, register) replaces every session of the account, so any other
// connection on it is told "revoked"; a resume from a new connection quietly ends the old connection of the same
// session (a dropped link the server had not noticed yet).
void signIn(Hub& h, uint64_t connId, const Account& a, const std::string& tokenText, const std::vector<uint8_t>& tokenHash,
            bool fresh) {
    // Clears the account's other connections before this one takes it over, so that at most one
    // connection holds an account.
    for (auto& [id, other] : h.conns) {
        if (id == connId || other.account != a.id) continue;
        if (!fresh && other.tokenHash == tokenHash) {
            // An empty text with the close flag set: the listener ends the connection once its
            // queued messages are out.
            h.out.push_back({id, {}, true});
        } else {
            send(h, id, "{\"type\":\"revoked\"}");
        }
        // Called while the entry still carries its account and name, which detach then clears.
        raceDisconnect(h, id);
        detach(other);
    }
    // The callers have found this connection in the map in the same call, so the lookup does not
    // create an entry.
    HubConn& c = h.conns[connId];
    c.account = a.id;
    c.name = a.name;
    c.tokenHash = tokenHash;
    std::vector<RewardRow> rewards;
    std::string err;
    // Goes before the read of the open rewards below, so that rewards it stores are part of this
    // sign-in's list. A failure in either step is logged and the sign-in goes on.
    if (!raceDeliverRewards(h, a.id, &err)) note(h, "race rewards of " + a.name + " not handed out: " + err);
    if (!storeOpenRewards(h.store, a.id, rewards, &err)) note(h, "rewards of " + a.name + " not read: " + err);
    // The client gets the token text here to resume with later; a resume sends back the same text
    // it came with.
    std::string j = "{\"type\":\"auth\",\"name\":" + jsonQuote(a.name) + ",\"token\":" + jsonQuote(tokenText) +
                    ",\"events\":" + h.events.json + ",\"native\":" + jsonQuote(a.native) + ",\"rewards\":";
    rewardsJson(rewards, j);
    j += '}';
    // Queued before socialSignedIn, so whatever that call queues for this connection arrives after
    // "auth".
    send(h, connId, std::move(j));
    note(h, std::string(fresh ? "signed in: " : "resumed: ") + a.name + " (" + c.peer + ")");
    socialSignedIn(h, connId);
}

// A new session for the account: a fresh random token, of which only the hash is stored.
bool newSession(Hub& h, uint64_t connId, const Account& a) {
    uint8_t tok[32];
    std::string err;
    if (!randomBytes(tok, sizeof tok)) {
        note(h, "no random bytes for a session token");
        sendAuthError(h, connId, kServerTrouble);
        return false;
    }
    const std::string text = toHex(tok, sizeof tok);
    // The hash covers the 32 raw bytes, not the hex text, which is why resume and logout decode
    // the token first. The upper or lower case of the digits then makes no difference.
    const std::vector<uint8_t> hash = sha256Of(tok, sizeof tok);
    secureZero(tok, sizeof tok);
    // The session is stored before the client hears of it, so a token that was handed out can be
    // found again by resume.
    if (hash.empty() || !storeNewSession(h.store, a.id, hash, h.now() + kSessionMs, &err)) {
        note(h, "session for " + a.name + " not stored: " + err);
        sendAuthError(h, connId, kServerTrouble);
        return false;
    }
    signIn(h, connId, a, text, hash, true);
    return true;
}

uint8_t* bytes(std::string& s) { return reinterpret_cast<uint8_t*>(s.data()); }

// What one password run needs and yields, shared by `work` and `done`. `work` fills it, possibly
// on another thread, and `done` reads it after that, so no lock is needed. A register uses salt,
// iterations, newHash and failed; the rest serves login.
struct PasswordJob {
    Secret password;
    std::vector<uint8_t> salt, expected, newSalt, newHash;
    uint32_t iterations = 0, target = 0;
    bool known = false, matched = false, failed = false;
};

// Checks the form and the limits, looks the account up, then leaves the hashing to `work` and the
// outcome to `done`. An early return has already queued its error.
void login(Hub& h, uint64_t connId, HubConn& c, const JVal& msg) {
    const JVal& nameV = msg.get("name");
    const JVal& pwV = msg.get("password");
    if (nameV.type != 3 || pwV.type != 3) return sendAuthError(h, connId, kWrongPassword);
    const std::string name = nameV.string;
    const std::string key = validAccountName(name) ? nameKey(name) : std::string();
    // Counted even for a malformed name, whose key is empty, so such tries use up the address
    // budget too.
    if (const int64_t wait = attemptWait(h, c, key); wait > 0) return sendAuthError(h, connId, tooMany(wait));
    if (key.empty() || pwV.string.size() > kMaxPasswordBytes) return sendAuthError(h, connId, kWrongPassword);

    auto job = std::make_shared<PasswordJob>();
    // A copy of its own, because hubMessage wipes the parsed message as soon as this function
    // returns, which can be before the hashing starts.
    job->password.s = pwV.string;
    job->target = h.iterations;
    Account a;
    std::string err;
    // A row without iterations, with a salt under 16 bytes or a hash that is not 32 bytes cannot
    // be checked; it takes the path of an unknown name.
    if (storeFindAccount(h.store, name, a, &err) && a.iterations > 0 && a.salt.size() >= 16 && a.hash.size() == 32) {
        job->known = true;
        job->salt = a.salt;
        job->expected = a.hash;
        job->iterations = a.iterations;
    } else if (!err.empty()) {
        note(h, "sign-in lookup failed: " + err);
        return sendAuthError(h, connId, kServerTrouble);
    } else {
        // An unknown name costs the same work as a known one, so timing does not tell which names exist.
        static std::vector<uint8_t> dummySalt(16, 0x5a);
        job->salt = dummySalt;
        job->iterations = h.iterations;
    }
    // Keeps this connection to one password run at a time: hubMessage answers "Busy." to another
    // sign-in until `done` clears the flag.
    c.busy = true;
    auto work = [job] {
        std::vector<uint8_t> got(32);
        if (!pbkdf2Sha256(bytes(job->password.s), job->password.s.size(), job->salt.data(), job->salt.size(),
                          job->iterations, got.data(), got.size())) {
            job->failed = true;
            return;
        }
        // `known` is tested first because `expected` is empty for an unknown name and has no 32
        // bytes to compare. The comparison takes the same time wherever the hashes differ.
        job->matched = job->known && CRYPTO_memcmp(got.data(), job->expected.data(), 32) == 0;
        // The plain password is at hand only now, so a row with fewer iterations than the current
        // setting is re-hashed with a new salt. If that fails, newHash is cleared and the old hash
        // stays in use.
        if (job->matched && job->iterations < job->target) {
            job->newSalt.resize(16);
            job->newHash.resize(32);
            if (!randomBytes(job->newSalt.data(), 16) ||
                !pbkdf2Sha256(bytes(job->password.s), job->password.s.size(), job->newSalt.data(), 16, job->target,
                              job->newHash.data(), 32))
                job->newHash.clear();
        }
    };
    // Holds the connection's id and copies of the name, key and account, not the reference `c`,
    // which dangles once the connection is erased.
    auto done = [&h, connId, job, name, key, a] {
        auto it = h.conns.find(connId);
        if (it == h.conns.end()) return;
        it->second.busy = false;
        if (job->failed) {
            note(h, "password check failed to run");
            return sendAuthError(h, connId, kServerTrouble);
        }
        if (!job->matched) {
            // Creates the entry at the first failure. attemptWait measures the lock from this
            // time.
            HubLimit& f = h.nameFailures[key];
            f.failures++;
            f.last = h.now();
            note(h, "failed sign-in for " + name + " (" + it->second.peer + ")");
            return sendAuthError(h, connId, kWrongPassword);
        }
        // A right password clears the count, so earlier slips do not add to later ones.
        h.nameFailures.erase(key);
        std::string err;
        // An empty newHash means no re-hash was due or it did not work. A failed write is just
        // logged, as the old row still fits the password.
        if (!job->newHash.empty() && !storeSetPassword(h.store, a.id, job->newSalt, job->newHash, job->target, &err))
            note(h, "password of " + a.name + " not re-hashed: " + err);
        newSession(h, connId, a);
    };
    if (h.offload) h.offload(std::move(work), std::move(done));
    else {
        work();
        done();
    }
}

// Validates the form, hashes the password under a new salt and creates the account, which is then
// signed in the same way as after a login.
void registerAccount(Hub& h, uint64_t connId, HubConn& c, const JVal& msg) {
    const JVal& nameV = msg.get("name");
    const JVal& pwV = msg.get("password");
    const JVal& confV = msg.get("confirm");
    if (nameV.type != 3 || !validAccountName(nameV.string)) return sendAuthError(h, connId, kBadName);
    if (pwV.type != 3 || pwV.string.size() < 6) return sendAuthError(h, connId, kShortPassword);
    if (pwV.string.size() > kMaxPasswordBytes) return sendAuthError(h, connId, kLongPassword);
    // The lengths are compared first because CRYPTO_memcmp reads the same number of bytes from
    // both sides.
    if (confV.type != 3 || confV.string.size() != pwV.string.size() ||
        CRYPTO_memcmp(confV.string.data(), pwV.string.data(), pwV.string.size()) != 0)
        return sendAuthError(h, connId, kMismatch);
    const std::string name = nameV.string;
    // Comes after the form checks, so a typing mistake in the form costs no attempt.
    if (const int64_t wait = attemptWait(h, c, std::string()); wait > 0) return sendAuthError(h, connId, tooMany(wait));
    Account existing;
    std::string err;
    // An early answer that saves the hashing. It does not reserve the name; the create step in
    // `done` decides.
    if (storeFindAccount(h.store, name, existing, &err)) return sendAuthError(h, connId, kNameTaken);
    if (!err.empty()) {
        note(h, "register lookup failed: " + err);
        return sendAuthError(h, connId, kServerTrouble);
    }
    auto job = std::make_shared<PasswordJob>();
    job->password.s = pwV.string;
    job->iterations = h.iterations;
    c.busy = true;
    auto work = [job] {
        job->salt.resize(16);
        job->newHash.resize(32);
        job->failed = !randomBytes(job->salt.data(), 16) ||
                      !pbkdf2Sha256(bytes(job->password.s), job->password.s.size(), job->salt.data(), 16,
                                    job->iterations, job->newHash.data(), 32);
    };
    auto done = [&h, connId, job, name] {
        auto it = h.conns.find(connId);
        if (it == h.conns.end()) return;
        it->second.busy = false;
        if (job->failed) {
            note(h, "password hashing failed to run");
            return sendAuthError(h, connId, kServerTrouble);
        }
        Account a;
        bool taken = false;
        std::string err;
        // Another connection may have registered the name while the hash was running; `taken`
        // tells that case from a database failure.
        if (!storeCreateAccount(h.store, name, job->salt, job->newHash, job->iterations, h.now(), a.id, taken, &err)) {
            if (taken) return sendAuthError(h, connId, kNameTaken);
            note(h, "account not created: " + err);
            return sendAuthError(h, connId, kServerTrouble);
        }
        // Only the id and name are set here; the other fields keep their defaults, and the auth
        // message of a new account carries that default `native`.
        a.name = name;
        note(h, "registered: " + name);
        newSession(h, connId, a);
    };
    if (h.offload) h.offload(std::move(work), std::move(done));
    else {
        work();
        done();
    }
}

// Needs no password run, so it finishes within the call. Answers of kSignInAgain end the client's
// retries; database trouble gets kServerTrouble, so the client can try again.
void resume(Hub& h, uint64_t connId, const JVal& msg) {
    const JVal& nameV = msg.get("name");
    const JVal& tokV = msg.get("token");
    uint8_t tok[32];
    if (nameV.type != 3 || tokV.type != 3 || !validAccountName(nameV.string) || !tokenBytes(tokV.string, tok))
        return sendAuthError(h, connId, kSignInAgain);
    const std::vector<uint8_t> hash = sha256Of(tok, sizeof tok);
    secureZero(tok, sizeof tok);
    int64_t account = 0;
    std::string err;
    const int64_t now = h.now();
    if (hash.empty() || !storeSessionAccount(h.store, hash, now, account, &err)) {
        note(h, "session lookup failed: " + err);
        return sendAuthError(h, connId, kServerTrouble);
    }
    Account a;
    // The lookup worked but gave no account for this token, so trying again would not help.
    if (account == 0) return sendAuthError(h, connId, kSignInAgain);
    if (!storeAccountById(h.store, account, a, &err)) {
        if (!err.empty()) {
            note(h, "account lookup failed: " + err);
            return sendAuthError(h, connId, kServerTrouble);
        }
        return sendAuthError(h, connId, kSignInAgain);
    }
    // The token has to belong to the name sent with it. Both go through nameKey, so a different
    // case of the letters still matches.
    if (nameKey(a.name) != nameKey(nameV.string)) return sendAuthError(h, connId, kSignInAgain);
    // Pushes the expiry to 30 days from now. If that fails, the session is still good until its
    // earlier expiry and the sign-in goes on.
    if (!storeTouchSession(h.store, hash, now + kSessionMs, &err)) note(h, "session not extended: " + err);
    signIn(h, connId, a, tokV.string, hash, false);
}

// Exactly six hex digits in either case, with no leading "#". The cast matters because
// std::isxdigit is undefined for negative char values.
bool hexColour6(const JVal& v) {
    if (v.type != 3 || v.string.size() != 6) return false;
    for (char ch : v.string)
        if (!std::isxdigit(static_cast<unsigned char>(ch))) return false;
    return true;
}

// A whole number within lo..hi, both included; 2.5, infinity and NaN are turned down.
bool smallInt(const JVal& v, int lo, int hi) {
    return v.type == 2 && std::isfinite(v.number) && v.number == std::floor(v.number) && v.number >= lo && v.number <= hi;
}

void save(Hub& h, uint64_t connId, HubConn& c, const JVal& msg) {
    const JVal& kit = msg.get("kit");
    const JVal& native = msg.get("native");
    // A kit is seven entries: a number from 0 to 4, five colours, and another number from 0 to 4.
    // The size test comes first so that the indexes exist.
    bool kitOk = kit.type == 4 && kit.array.size() == 7 && smallInt(kit.array[0], 0, 4) && smallInt(kit.array[6], 0, 4);
    for (int i = 1; kitOk && i <= 5; i++) kitOk = hexColour6(kit.array[size_t(i)]);
    if (!kitOk || native.type != 3) return sendRefused(h, connId, "save", "Bad kit or progress.");
    // Answered with a notice rather than a refusal: the message is well formed, and the text is
    // meant for the player.
    if (native.string.size() > kMaxProgressBytes) {
        note(h, "save of " + c.name + " refused: progress of " + std::to_string(native.string.size()) + " bytes");
        return sendNotice(h, connId, "Your progress is too large to save online.");
    }
    std::string err;
    // Stores the kit as rebuilt from the parsed values, not the client's own text.
    const std::string kitText = on::kitArray(on::readKit(kit));
    if (!storeSave(h.store, c.account, kitText, native.string, h.now(), &err)) {
        note(h, "save of " + c.name + " failed: " + err);
        return sendNotice(h, connId, "Your progress could not be saved online.");
    }
    // Reached after the store has taken the kit, so the social side is not told of one that was
    // not saved.
    socialKitSaved(h, connId, kitText);
}

}  // namespace

// Plain ASCII ranges rather than locale-dependent character tests. Login, register and resume all
// apply it before they use the name.
bool validAccountName(const std::string& name) {
    if (name.empty() || name.size() > 16) return false;
    for (char ch : name)
        if (!((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == '_' || ch == '-'))
            return false;
    return true;
}

bool hubOpen(Hub& h, const std::string& dbPath, std::string* err) {
    // A clock set beforehand is kept, which lets a test supply its own time. It must be in place
    // before the prune below reads it.
    if (!h.now)
        h.now = [] {
            return int64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count());
        };
    if (!storeOpen(h.store, dbPath, err)) return false;
    std::string why;
    // Housekeeping: if it fails, the hub still opens.
    if (!storePruneSessions(h.store, h.now(), &why)) note(h, "expired sessions not pruned: " + why);
    return true;
}

void hubClose(Hub& h) {
    storeClose(h.store);
    h.conns.clear();
    h.social = Social{};
}

void hubConnect(Hub& h, uint64_t conn, const std::string& peer) {
    // Creates the map entry. Messages for an id without one are dropped by hubMessage.
    h.conns[conn].peer = peer;
    send(h, conn, "{\"type\":\"hello\",\"now\":" + std::to_string(h.now()) + "}");
}

// The entry is erased last, so the race and social code can still look the connection up. A
// password run still under way finds it missing in `done` and stops there.
void hubDisconnect(Hub& h, uint64_t conn) {
    raceDisconnect(h, conn);
    socialSignedOut(h, conn);
    h.conns.erase(conn);
}

void hubTick(Hub& h) {
    raceTick(h);
    socialTick(h);
}

bool hubSignedIn(const Hub& h, uint64_t conn) {
    auto it = h.conns.find(conn);
    return it != h.conns.end() && it->second.account != 0;
}

void hubNoticeAll(Hub& h, const std::string& message) {
    // Reaches connections that are not signed in as well.
    for (auto& [id, c] : h.conns) sendNotice(h, id, message);
}

std::vector<HubOut> hubTake(Hub& h) {
    std::vector<HubOut> o;
    // Leaves h.out empty and hands over the old contents, so messages queued while the caller
    // works through them wait for the next call.
    o.swap(h.out);
    return o;
}

bool hubGrantReward(Hub& h, const std::string& name, const RewardRow& r, std::string* err) {
    Account a;
    if (!storeFindAccount(h.store, name, a, err)) {
        // A lookup that fails without an error text means there is no such account; a database
        // error keeps its own text.
        if (err && err->empty()) *err = "no account named " + name;
        return false;
    }
    return storeGrantReward(h.store, a.id, r, err);
}

void hubMessage(Hub& h, uint64_t connId, const std::string& text) {
    auto it = h.conns.find(connId);
    if (it == h.conns.end()) return;
    HubConn& c = it->second;
    // Tested before any parsing, so the work spent on one message is bounded.
    if (text.size() > kMaxMessageBytes) return sendRefused(h, connId, "", "Message too long.");
    if (!jsonComplete(text)) return sendRefused(h, connId, "", "Bad message.");
    JVal msg = parseJson(text);
    const JVal& typeV = msg.get("type");
    if (msg.type != 5 || typeV.type != 3) return sendRefused(h, connId, "", "Bad message.");
    // A copy, because wipeStrings also zeroes the message's own type text, and the refusal of a
    // logout below still names it after the wipe.
    const std::string type = typeV.string;

    if (type == "hello") {
        send(h, connId, "{\"type\":\"hello\",\"now\":" + std::to_string(h.now()) + "}");
    } else if (type == "ping") {
        const JVal& sent = msg.get("sent");
        // The number is written back as JSON, which has no form for infinity or NaN. Up to 9e15,
        // below 2^53, whole numbers are exact in a double.
        if (sent.type != 2 || !std::isfinite(sent.number) || std::fabs(sent.number) > 9e15)
            return sendRefused(h, connId, type, "Bad message.");
        char buf[40];
        // 17 significant digits bring a double back unchanged, so the client gets the value it
        // sent.
        std::snprintf(buf, sizeof buf, "%.17g", sent.number);
        send(h, connId, std::string("{\"type\":\"pong\",\"sent\":") + buf + "}");
    } else if (type == "login" || type == "register" || type == "resume") {
        if (c.busy) {
            sendRefused(h, connId, type, "Busy.");
        } else {
            // A new sign-in first gives up the old one, whether it then succeeds or not. With the
            // account at 0, other requests that need one are refused while the password is
            // checked.
            socialSignedOut(h, connId);
            raceDisconnect(h, connId);
            detach(c);
            if (type == "login") login(h, connId, c, msg);
            else if (type == "register") registerAccount(h, connId, c, msg);
            else resume(h, connId, msg);
        }
        // Also runs after a failed or refused attempt, since the handlers return to here.
        wipeStrings(msg);
    } else if (c.account == 0) {
        if (type == "logout") wipeStrings(msg);
        sendRefused(h, connId, type, "Sign in first.");
    } else if (type == "logout") {
        const JVal& tokV = msg.get("token");
        uint8_t tok[32];
        // The stored session is deleted if a readable token came along. Without one the connection
        // is still signed out.
        if (tokV.type == 3 && tokenBytes(tokV.string, tok)) {
            std::string err;
            if (!storeDeleteSession(h.store, c.account, sha256Of(tok, sizeof tok), &err))
                note(h, "session of " + c.name + " not deleted: " + err);
            secureZero(tok, sizeof tok);
        }
        // Logged before detach clears the name.
        note(h, "signed out: " + c.name);
        socialSignedOut(h, connId);
        raceDisconnect(h, connId);
        detach(c);
        wipeStrings(msg);
    } else if (type == "save") {
        save(h, connId, c, msg);
    } else if (type == "claim") {
        const JVal& ev = msg.get("event");
        if (ev.type != 3 || !validEventId(ev.string)) return sendRefused(h, connId, type, "Bad event id.");
        bool now = false;
        std::string err;
        // `now` is set when this call made the claim, so a repeated claim leaves no log line. The
        // client gets no answer in either case.
        if (!storeClaim(h.store, c.account, ev.string, now, &err)) note(h, "claim of " + c.name + " failed: " + err);
        else if (now) note(h, "reward claimed: " + c.name + " " + ev.string);
    } else if (type == "events") {
        send(h, connId, "{\"type\":\"events\",\"events\":" + h.events.json + "}");
    } else if (raceMessage(h, connId, type, msg)) {
        if (type == "leave") socialLeftRace(h, connId);  // in a race "leave" leaves the race, not the garage
    } else if (socialMessage(h, connId, type, msg)) {
    } else {
        sendRefused(h, connId, type, "Unknown request.");
    }
}
