/*
 * Keeps the player's online account session: connecting, signing in, resuming with a token,
 * pinging and saving progress. The sign-in functions queue one message through request(); onHello
 * sends it once the server greets, and onAuth or onAuthError takes the answer. tick() drives the
 * rest: it hands received texts to handle(), which dispatches them by type, then works through
 * retries, pings and saves from the connection state. configure() has to set the host before a
 * connection is made. Texts that carried a password or token are wiped as soon as they have
 * served.
 */
#include "online/session.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

#include "app/crypto.h"
#include "app/platform.h"
#include "app/profiles.h"
#include "app/seams.h"
#include "app/settings.h"
#include "app/shell.h"
#include "core/json.h"
#include "online/art.h"
#include "online/net.h"
#include "online/netrace.h"
#include "online/protocol.h"
#include "online/secret.h"
#include "online/tourney.h"
#include "ui/kit.h"
#include "ui/perf.h"

namespace on {

bool signedIn = false;
bool resuming = false;
bool playOffline = false;
std::string accountName;
std::string sessionToken;
// The one message waiting for a connection; onHello sends and wipes it. Empty means nothing waits.
std::string pendingMessage;
// The resume request, kept across failed attempts so tick() can queue it again without reading the
// stored session; wiped once sign-in succeeds or is given up.
std::string resumeMessage;
int retryCount = 0;
// On monoClock, like nextPingMs and nextSaveMs. Both the resume retries and the reconnects of a
// signed-in player wait for it.
double nextRetryMs = 0;
double serverOffsetMs = 0;
// Wall-clock stamp sent in the latest ping, used to recognise its answer; lastPingAtMs is the same
// moment on monoClock, used to measure the round trip.
double lastPingMs = 0;
double lastPingAtMs = 0;
double nextPingMs = 0;
double nextSaveMs = 0;
// The progress text last sent, so tick() saves only when something changed. Clearing it forces a
// new save.
std::string savedProgress;
std::set<std::string> claimedEvents;

// Both clocks are replaceable functions. This one can jump when the system time is set, so
// intervals and retry times use monoClock instead.
std::function<double()> wallClock = [] {
    using namespace std::chrono;
    return double(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
};
std::function<double()> monoClock = [] {
    using namespace std::chrono;
    return double(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
};

double epochMs() { return wallClock(); }
double serverNow() { return epochMs() + serverOffsetMs; }

namespace {

bool hostAvailable = false;
// Whether the password typed at this sign-in opened the local profile of the same name; only then may that
// profile's progress be brought online.
bool localProfileUnlocked = false;

bool validHost(const std::string& host) {
    // 253 characters is the longest a DNS name can be. Letters, digits, dots and hyphens are
    // accepted, so a bracketed IPv6 address is refused.
    if (host.empty() || host.size() > 253) return false;
    for (char c : host)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') return false;
    return true;
}

// "name" or "name:port" into net's host and port; false when it is no host name.
bool parseServer(const std::string& text, std::string& host, int& port) {
    std::string h = text;
    int p = 443;
    const size_t colon = text.rfind(':');
    if (colon != std::string::npos) {
        h = text.substr(0, colon);
        const std::string ps = text.substr(colon + 1);
        // At most five digits keeps atoi far from overflow; the range check then refuses what is
        // still no port, such as 0 or 70000.
        if (ps.empty() || ps.size() > 5 || ps.find_first_not_of("0123456789") != std::string::npos) return false;
        p = std::atoi(ps.c_str());
        if (p < 1 || p > 65535) return false;
    }
    if (!validHost(h)) return false;
    // Written only after every check has passed, so a refused text leaves host and port as they
    // were.
    host = h;
    port = p;
    return true;
}

void wipeForm() { wipePasswords(signInForm); }

// The local profile file of `name`, matched without regard to case; empty when there is none.
std::filesystem::path localProfileFile(const std::string& name, const char* ext) {
    const std::string want = lowerCase(name);
    std::error_code ec;
    // The error_code forms do not throw: a missing or unreadable folder ends the loop and gives an
    // empty path.
    for (std::filesystem::directory_iterator it(profileDir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string f = it->path().filename().string();
        const std::string e = ext;
        // The length is checked first so the subtractions cannot wrap. For "rider_Ann.txt" and
        // ".txt", 13 - 6 - 4 = 3 characters remain: "Ann", compared as "ann".
        if (f.size() < 6 + e.size() || f.compare(0, 6, "rider_") != 0 ||
            f.compare(f.size() - e.size(), e.size(), e) != 0)
            continue;
        if (lowerCase(f.substr(6, f.size() - 6 - e.size())) == want) return it->path();
    }
    return {};
}

// Whether the local profile `name` may be read by whoever signs in online with the form's password: a profile
// without a password file is open; one with a password needs the same password.
bool localProfileOpens(const std::string& name, bool havePassword) {
    const std::filesystem::path key = localProfileFile(name, ".qb1");
    // No password file also covers a name without any local profile; localProfileFile then finds
    // nothing to bring over later.
    if (key.empty()) return true;
    if (!havePassword) return false;
    return passwordFileMatches(key);
}

// Rewards already paid to an account, one event id a line in its folder, so a claim that never reached the
// server does not pay again when the reward is offered at a later sign-in.
std::filesystem::path claimedPath;

void loadClaimed() {
    // Cleared before the path is checked, so one account's claims never carry over to the next.
    claimedEvents.clear();
    if (claimedPath.empty()) return;
    if (std::FILE* in = openFile(claimedPath, "rb")) {
        // Room for the 200 characters rememberClaimed allows, plus the line end and terminator, so
        // a line it wrote is never split.
        char line[256];
        while (std::fgets(line, sizeof line, in)) {
            std::string id = line;
            while (!id.empty() && (id.back() == '\n' || id.back() == '\r')) id.pop_back();
            if (!id.empty()) claimedEvents.insert(id);
        }
        std::fclose(in);
    }
}

void rememberClaimed(const std::string& event) {
    // An id with a line feed would be read back as two. Ids refused here are still held in
    // claimedEvents for this run.
    if (claimedPath.empty() || event.empty() || event.size() > 200 || event.find('\n') != std::string::npos) return;
    if (std::FILE* out = openFile(claimedPath, "ab")) {
        std::fprintf(out, "%s\n", event.c_str());
        std::fclose(out);
    }
}

void forgetSession() {
    deleteSession(onlineDatPath());
}

void openForm(const std::string& message) {
    signInForm.active = true;
    signInForm.message = message;
}

}  // namespace

std::string lowerCase(const std::string& text) {
    std::string out = text;
    // tolower is undefined for negative values, which a plain char can hold for bytes above 127,
    // hence the cast.
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

void configure(const std::string& hostSetting) {
    const char* env = std::getenv("QB_SERVER");
    // A non-empty QB_SERVER wins over the setting; an empty one counts as unset.
    const std::string text = env && *env ? std::string(env) : hostSetting;
    hostAvailable = parseServer(text, net.host, net.port);
    if (!hostAvailable) net.host.clear();
    const char* ca = std::getenv("QB_SERVER_CA");
    net.caFile = ca ? ca : "";
}

bool available() { return hostAvailable; }

std::filesystem::path onlineDatPath() { return profileDir / "online.dat"; }

void request(const std::string& message) {
    // A new request replaces one still waiting. The old text is wiped first, so pendingMessage
    // itself must not be passed in.
    wipeText(pendingMessage);
    pendingMessage = message;
    if (net.state != NetOpen) {
        net.connect();
    } else {
        net.send(pendingMessage);
        wipeText(pendingMessage);
    }
}

void signIn() {
    SignInForm& f = signInForm;
    if (f.name.empty() || f.name.size() > 16 || findBadNameChar(f.name) >= 0) {
        f.message = "Use 1-16 letters, numbers, _ or - in your name.";
        f.focus = 0;
        return;
    }
    if (f.password.size() < 6) {
        f.message = "Use a password of at least 6 characters.";
        f.focus = 1;
        return;
    }
    if (f.createMode && f.password != f.confirm) {
        f.message = "Passwords do not match.";
        wipeForm();
        f.focus = 1;
        return;
    }
    // Has to run before wipeForm() below, because the check needs the typed password. onAuth uses
    // the result to decide whether local progress may be brought along.
    localProfileUnlocked = localProfileOpens(f.name, true);
    std::string msg = f.createMode ? registerMsg(f.name, f.password, f.confirm) : loginMsg(f.name, f.password);
    f.message = "Connecting...";
    request(msg);
    wipeText(msg);
    // The typed password has done its work; the form keeps no copy while the answer is awaited.
    wipeForm();
}

void resume() {
    std::string plain;
    if (!loadSession(onlineDatPath(), plain)) return;
    const size_t lf = plain.find('\n');
    // Without a line feed there is no telling name from token, so the text is dropped and the
    // player signs in by hand.
    if (plain.empty() || lf == std::string::npos) {
        wipeText(plain);
        return;
    }
    std::string name = plain.substr(0, lf);
    std::string token = plain.substr(lf + 1);
    wipeText(plain);
    // While this is set, tick() retries a failed connection and onAuthError treats most refusals
    // as temporary.
    resuming = true;
    retryCount = 0;
    localProfileUnlocked = false;
    signInForm.name = name;
    signInForm.message = "Signing in as " + name + "...";
    wipeText(resumeMessage);
    resumeMessage = resumeMsg(name, token);
    wipeText(token);
    request(resumeMessage);
}

void useAnotherAccount() {
    resuming = false;
    net.close();
    forgetSession();
    wipeText(resumeMessage);
    wipeText(pendingMessage);
    signInForm.name.clear();
    signInForm.message.clear();
    signInForm.createMode = false;
    signInForm.focus = 0;
}

void signOut() {
    if (signedIn) {
        // Built before the token is wiped below, since the server needs it to end the session.
        std::string m = logoutMsg(sessionToken);
        net.send(m);
        wipeText(m);
    }
    forgetSession();
    wipeText(sessionToken);
    signedIn = false;
    accountName.clear();
    savedProgress.clear();
    clearTourneyLists();
}

void onHello(const JVal& m) {
    const JVal& now = m.get("now");
    // For example, a server time of 5500 against a local 5000 gives 500, which serverNow() adds
    // back. A missing or non-finite time gives 0.
    serverOffsetMs = now.type == 2 && std::isfinite(now.number) ? now.number - epochMs() : 0;
    // A waiting request goes first. Otherwise a signed-in player has just reconnected, and the
    // token signs this new connection in.
    if (!pendingMessage.empty()) {
        net.send(pendingMessage);
        wipeText(pendingMessage);
    } else if (signedIn && !sessionToken.empty()) {
        std::string r = resumeMsg(accountName, sessionToken);
        net.send(r);
        wipeText(r);
    }
}

void onAuth(const JVal& m) {
    // Read before signedIn is set below: it tells a reconnect, which keeps the settings in memory,
    // from a first sign-in, which loads them.
    const bool wasSignedIn = signedIn;
    const std::string& name = jsonStr(m.get("name"));
    const std::string& token = jsonStr(m.get("token"));
    accountName = name;
    wipeText(sessionToken);
    sessionToken = token;
    signedIn = true;
    resuming = false;
    retryCount = 0;
    wipeText(resumeMessage);
    readEvents(m.get("events"));

    // Remembered for the next start; a failure only means the next start asks again.
    std::string plain;
    // Reserving the full size up front keeps the appends from reallocating, which would leave a
    // copy of the token in freed memory that wipeText cannot reach.
    plain.reserve(accountName.size() + 1 + sessionToken.size() + 1);
    plain += accountName;
    plain += '\n';
    plain += sessionToken;
    storeSession(onlineDatPath(), plain);
    wipeText(plain);

    if (wasSignedIn) {
        // A save sent while the connection was open but before this "auth" was refused (the server takes none
        // before sign-in): send the progress again.
        savedProgress.clear();
        nextSaveMs = 0;
        return;
    }

    // First sign-in of this run.
    profileName = accountName;
    SignInForm& f = signInForm;
    f.active = false;
    wipeForm();
    f.message.clear();
    f.name = accountName;

    Settings& s = liveSettings();
    // The name becomes part of a folder path, so it must pass the same rules as in signIn().
    // Otherwise no account folder or settings file is used and claimedPath stays empty.
    const bool nameOk = !accountName.empty() && accountName.size() <= 16 && findBadNameChar(accountName) < 0;
    claimedPath.clear();
    if (nameOk) {
        const std::filesystem::path folder = profileDir / ("online_" + lowerCase(accountName));
        claimedPath = folder / "claimed.txt";
        profileSettingsPath = folder;
        profileSettingsPath += ".txt";
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        setRaceGhostDir(folder);
        // Starts from defaults so nothing of the previous profile remains, then reads the
        // account's own file and the device settings.
        s = Settings();
        loadSettingsFile(s, profileSettingsPath);
        loadDeviceSettings(s);
        const std::string& native = jsonStr(m.get("native"));
        // Progress held by the server takes precedence; a local profile is brought over only when
        // the server sent none and the typed password opened it.
        if (!native.empty()) {
            std::istringstream in(native);
            s.parse(in);
        } else if (localProfileUnlocked) {
            std::filesystem::path local = localProfileFile(accountName, ".txt");
            if (!local.empty() && loadSettingsFile(s, local)) showToast("Brought your local progress online");
        }
    }
    localProfileUnlocked = false;

    // Rewards: each is paid once however often the server offers it again before its claim arrives.
    loadClaimed();
    const JVal& rewards = m.get("rewards");
    if (rewards.type == 4) {
        for (const JVal& r : rewards.array) {
            if (r.type != 5) continue;
            const std::string& event = jsonStr(r.get("event"));
            // insert() reports false for an id already known, so a repeat in the same list is not
            // paid either.
            const bool fresh = claimedEvents.insert(event).second;
            if (fresh) rememberClaimed(event);
            const int64_t money = jsonInt(r.get("money"), INT32_MIN, INT32_MAX, 0);
            if (fresh) {
                if (money >= 1) s.money = addMoney(s.money, money);
                const int64_t finish = jsonInt(r.get("finish"), -1, 5, -1);
                // One bit per finish: finish 3 sets 1 << 3 = 8. The default of -1 means the reward
                // has none.
                if (finish >= 0 && finish <= 4) s.finOwned |= 1u << finish;
                std::string toast = "Tournament reward: " + jsonStr(r.get("label")) + "  ";
                if (money != 0) toast += formatMoney(money);
                showToast(toast);
            }
            // Sent for rewards already paid as well, since the server offering one again means the
            // earlier claim did not arrive.
            std::string claim = claimMsg(event);
            net.send(claim);
        }
    }

    profileActivated(accountName);
    savedProgress.clear();
    nextSaveMs = 0;
}

void onAuthError(const JVal& m) {
    const std::string& message = jsonStr(m.get("message"));
    // Only a message containing "sign in again" is final for a resumed or signed-in session, so
    // this wording is a contract with the server. Any other refusal keeps the token and retries.
    if ((resuming || signedIn) && message.find("sign in again") == std::string::npos) {
        signInForm.message = message + "  Trying again...";
        retryCount += 1;
        // The wait grows by 3 seconds per refusal: 3, 6, up to 18 for the sixth, then stays at 20.
        nextRetryMs = monoClock() + std::min(retryCount * 3000.0, 20000.0);
        net.close();
        return;
    }
    if (resuming) {
        resuming = false;
        forgetSession();
        signInForm.name.clear();
        wipeText(resumeMessage);
    }
    if (signedIn) {
        signedIn = false;
        leaveRace("Signed out: please sign in again");
        wipeText(sessionToken);
        forgetSession();
        signInForm.active = true;
    }
    signInForm.message = message;
    wipeForm();
}

void onRevoked(const JVal&) {
    leaveRace();
    // Cleared before the close, otherwise tick() would take the closed connection for a lost one
    // and reconnect.
    signedIn = false;
    openForm("You signed in on another PC.");
    net.close();
}

void onPong(const JVal& m) {
    const double sent = jsonFinite(m.get("sent"), 0);
    if (!(sent > 0) || sent != lastPingMs) return;  // an older ping's answer
    const double rtt = std::max(0.0, monoClock() - lastPingAtMs);
    // A negative rttMs means no measurement yet, so the first is taken whole. Later ones are
    // smoothed: 100 followed by 200 gives 60 + 80 = 140.
    rttMs = rttMs < 0 ? rtt : 0.6 * rttMs + 0.4 * rtt;
}

void tick(float dt) {
    if (!onlineEnabled) return;
    pollDownloads();

    std::string text;
    while (net.pop(text)) {
        handle(text);
        wipeText(text);
    }

    // Read after the messages, whose handlers may close the connection; the rest of the tick
    // judges by this one value.
    const int S = net.state;
    const double now = monoClock();

    if (resuming && !resumeMessage.empty() && pendingMessage.empty() && (S == NetClosed || S == NetFailed) &&
        now > nextRetryMs)
        request(resumeMessage);

    if (S == NetFailed || (S == NetClosed && signedIn)) {
        leaveRace("Connection lost");
        if (resuming) {
            retryCount += 1;
            // 2 seconds more per failure, capped at 20 from the tenth on.
            const double wait = std::min(retryCount * 2000.0, 20000.0);
            nextRetryMs = now + wait;
            signInForm.message = "Can't reach the Quillbrand server. Trying again in " +
                                 std::to_string(int(wait / 1000)) + "s...";
            // Emptying it lets the resume check above queue resumeMessage again once the wait is
            // over.
            wipeText(pendingMessage);
            net.close();
        } else if (!pendingMessage.empty()) {
            // A sign-in typed by hand is not retried: its message, the last copy of the password
            // here, is wiped and the player has to enter it again.
            signInForm.message = "Can't reach the Quillbrand server: " + net.error();
            wipeText(pendingMessage);
            net.close();
        } else if (signedIn && now > nextRetryMs) {
            // At most one reconnect every 5 seconds. Nothing is queued, so onHello resumes with
            // the token.
            nextRetryMs = now + 5000;
            net.connect();
        }
    }

    if (S == NetOpen && now > nextPingMs) {
        nextPingMs = now + 2000;
        // Rounded down to whole milliseconds so the stamp survives the trip as an integer and
        // onPong can compare it exactly.
        lastPingMs = std::floor(epochMs());
        lastPingAtMs = now;
        net.send(pingMsg(int64_t(lastPingMs)));
    }
    if (S != NetOpen) rttMs = -1;

    if (signedIn && S == NetOpen && now > nextSaveMs) {
        // Progress is compared at most once a second, however often it changes.
        nextSaveMs = now + 1000;
        const Settings& s = liveSettings();
        std::string progress = kitText(s);
        if (progress != savedProgress) {
            savedProgress = progress;
            net.send(saveMsg(kitJson(s), progress));
        }
    }

    updateRemotes(dt);
}

void saveOnExit() {
    if (!signedIn || net.state != NetOpen) return;
    const Settings& s = liveSettings();
    // Sent without comparing to savedProgress, because a change may have come after the last save
    // in tick().
    net.send(saveMsg(kitJson(s), kitText(s)));
    // Blocks the caller for a quarter of a second to give the message time to leave before the
    // program ends.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
}

void handle(const std::string& text) {
    // Incomplete JSON is dropped whole, and a type not listed below is ignored.
    if (!jsonComplete(text)) return;
    JVal m = parseJson(text);
    const std::string& type = jsonStr(m.get("type"));
    if (type == "hello") onHello(m);
    else if (type == "auth") onAuth(m);
    else if (type == "authError") onAuthError(m);
    else if (type == "revoked") onRevoked(m);
    else if (type == "pong") onPong(m);
    else if (type == "notice") showToast(jsonStr(m.get("message")));
    else if (type == "lobby") onLobby(m);
    else if (type == "events") onEvents(m);
    else if (type == "board") onBoard(m);
    else if (type == "prepare") prepare(m);
    else if (type == "go") onGo(m);
    else if (type == "frame") onFrame(m);
    else if (type == "hit") onHit(m);
    else if (type == "finish") onFinish(m);
    else if (type == "departed") onDeparted(m);
    else if (type == "results") onResults(m);
    // Secrets in the parsed message (a token) go with it.
    for (JMember& mem : m.members)
        if (mem.value.type == 3) wipeText(mem.value.string);
}

void resetSession() {
    // Resets the state in memory only; the session stored on disk stays and can still be resumed.
    net.close();
    signedIn = resuming = playOffline = false;
    accountName.clear();
    wipeText(sessionToken);
    wipeText(pendingMessage);
    wipeText(resumeMessage);
    retryCount = 0;
    nextRetryMs = serverOffsetMs = lastPingMs = lastPingAtMs = nextPingMs = nextSaveMs = 0;
    savedProgress.clear();
    claimedEvents.clear();
    claimedPath.clear();
    rttMs = -1;
    localProfileUnlocked = false;
}

}  // namespace on
