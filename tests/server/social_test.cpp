// Friends, garages, lobby pushes, matchmaking and leaderboards, driven through the hub without sockets.
#include <algorithm>

#include "core/textio.h"
#include "fixture.h"
#include "online/protocol.h"
#include "server/race.h"

namespace {

// Adds quotes but no escaping, so `s` must hold no quotes or backslashes. Tests that send odd
// names write the JSON out by hand.
std::string q(const std::string& s) { return "\"" + s + "\""; }
// Builds a request with only a type and a name, for example {"type":"add","name":"bob"}. Requests
// with other fields, or with a name that isn't a string, are spelled out in the tests.
std::string named(const char* type, const std::string& name) {
    return std::string("{\"type\":\"") + type + "\",\"name\":" + q(name) + "}";
}

// Adds named riders to the hub fixture, so that a test can say who sends a request and then read
// that rider's newest lobby as one short string. Requests go through `say` or `noticeFor`;
// `friendsView`, `garageView` and `invitesView` then read the lobby push that the request caused.
struct SocialHub : HubFixture {
    // Keys keep the spelling used at sign-up. Entries stay after a disconnect, so a test that
    // signs a rider in again on another connection has to overwrite the entry before it uses any
    // helper for that rider.
    std::map<std::string, uint64_t> conns;  // rider name -> connection

    void SetUp() override {
        // The base set-up has to run first, because the directory, the clock and the hub are all
        // used below.
        HubFixture::SetUp();
        std::string err;
        // "cup" is already live and "later" starts only in a day, which gives the tests one
        // tournament of each kind. The 7 laps of "cup" are not among the 1, 3 or 5 a host may
        // pick, so a 7 in a garage view can only come from the tournament.
        ASSERT_TRUE(writeFileAtomic(dir / "events.json", R"([
            {"id":"cup","name":"Cup","start":"-1h","end":"+2h","laps":7},
            {"id":"later","name":"Later","start":"+1d","end":"+2d","laps":5}])", err));
        ASSERT_TRUE(loadEvents(dir / "events.json", "", clock, hub.events, &err)) << err;
    }

    uint64_t rider(const std::string& name) {
        // Numbers follow the order of sign-up: the first rider gets 100, the second 101. A new
        // connection opened by a test must stay clear of this range.
        const uint64_t c = 100 + conns.size();
        clock += 6'000;  // every sign-up counts against the address's budget of attempts
        signUp(c, name);
        conns[name] = c;
        return c;
    }
    // Throws for a rider who was never signed up, so a misspelt name stops the test instead of
    // adding an entry.
    uint64_t at(const std::string& name) { return conns.at(name); }

    // Every reply on the rider's own connection, except lobby pushes (see `lobby`).
    std::vector<Reply> say(const std::string& who, const std::string& text) {
        std::vector<Reply> mine;
        // `msg` hands back the replies to all connections. The ones for other riders are dropped
        // here, so a test that cares about them has to call `msg` itself.
        for (Reply& r : msg(at(who), text))
            if (r.conn == at(who)) mine.push_back(std::move(r));
        return mine;
    }
    // The notice the rider got for a request, "" when none; fails on any other reply but a race's "prepare".
    std::string noticeFor(const std::string& who, const std::string& text) {
        // Several notices would be joined into one string, so an unexpected second notice also
        // fails the comparison.
        std::string n;
        for (const Reply& r : say(who, text)) {
            // A race that starts sends "prepare" to its riders. Skipping it lets a successful
            // "start" or "find" count as a request without a notice.
            if (r.type() == "prepare") continue;
            EXPECT_EQ(r.type(), "notice") << text;
            n += r.text("message");
        }
        return n;
    }
    // The race the rider was put in.
    const RaceEntry* raceOf(const std::string& who) {
        // The name must be spelled as at sign-up. The pointer refers to an entry of the hub's own
        // race table, so it must not be used after a tick that may end the race.
        for (const auto& [id, r] : hub.social.races)
            if (std::find(r.grid.begin(), r.grid.end(), who) != r.grid.end()) return &r;
        return nullptr;
    }
    // This is the last push recorded for the connection, not a fresh query. It changes only when
    // the hub sends a new lobby, so a missing push shows up as an old view.
    const JVal& lobby(const std::string& who) { return lobbies[at(who)]; }

    // "Bob:online,Cat:request" in the order sent.
    std::string friendsView(const std::string& who) {
        std::string s;
        // The order of the push is kept on purpose: the tests check the hub's sorting as well as
        // the statuses.
        for (const JVal& f : lobby(who).get("friends").array)
            s += (s.empty() ? "" : ",") + f.get("name").string + ":" + f.get("status").string;
        return s;
    }
    // "Ann|Bob+|Cat-" (host first, + ready, - not), then laps, event and busy; "-" without a garage.
    std::string garageView(const std::string& who) {
        const JVal& l = lobby(who);
        if (l.get("members").array.empty()) return "-";
        std::string s;
        for (const JVal& m : l.get("members").array) {
            s += (s.empty() ? "" : "|") + m.get("name").string;
            // The host gets no mark, since the push reports him as ready without his asking.
            if (m.get("name").string != l.get("host").string) s += m.get("ready").boolean ? "+" : "-";
        }
        s += " laps=" + std::to_string(int(l.get("laps").number)) + " event=" + l.get("event").string;
        if (l.get("busy").boolean) s += " busy";
        // The push has a queue only while a search runs. The suffix then gives the event and the
        // number of riders waiting in that queue: "searching=cup/1" is one rider waiting for the
        // cup, "searching=/9" nine waiting for a quick race.
        if (l.get("queue").type == 5)
            s += " searching=" + l.get("queue").get("event").string + "/" +
                 std::to_string(int(l.get("queue").get("waiting").number));
        return s;
    }
    std::string invitesView(const std::string& who) {
        std::string s;
        for (const JVal& i : lobby(who).get("invites").array) s += (s.empty() ? "" : ",") + i.string;
        return s;
    }

    // Both riders need a live connection and must not be friends yet; otherwise the "add" brings a
    // notice and the check fails.
    void befriend(const std::string& a, const std::string& b) {
        EXPECT_EQ(noticeFor(a, named("add", b)), "");
        EXPECT_EQ(noticeFor(b, named("accept", a)), "");
    }
    // `host` opens a garage with `guests` in it (friends made on the way).
    void garage(const std::string& host, const std::vector<std::string>& guests) {
        // Follows the order the hub demands: friendship before the invitation, the invitation
        // before the join. Guests end up not ready, and a guest who is already the host's friend
        // would fail in `befriend`.
        EXPECT_EQ(noticeFor(host, "{\"type\":\"create\"}"), "");
        for (const std::string& g : guests) {
            befriend(host, g);
            EXPECT_EQ(noticeFor(host, named("invite", g)), "");
            EXPECT_EQ(noticeFor(g, named("join", host)), "");
        }
    }
    void disconnect(const std::string& who) {
        // The disconnect sends lobby pushes to the others. Taking them at once brings the views up
        // to date before the next check.
        hubDisconnect(hub, at(who));
        take();
    }
};

}  // namespace

// The steps form one continuing story, so each depends on the state left by those before it and
// they can't be reordered. Ann's and Cat's lists are both checked after each step, which shows
// that a change reaches the two sides together.
TEST_F(SocialHub, FriendFlowsTable) {
    for (const char* n : {"Ann", "Bob", "Cat"}) rider(n);
    // Names are matched without regard to case, and a notice about a known rider uses the spelling
    // from sign-up: adding "BOB" answers with "Bob". An unknown name is repeated as it was typed.
    struct Step {
        const char* who;
        std::string in;
        const char* notice;  // "" = none
        const char* ann;     // Ann's friends after the step
        const char* cat;     // Cat's friends after the step
    } steps[] = {
        {"Ann", named("add", "bob"), "", "Bob:sent", ""},
        {"Ann", named("add", "BOB"), "You have already asked Bob.", "Bob:sent", ""},
        {"Ann", named("add", "ann"), "You can't add yourself.", "Bob:sent", ""},
        {"Ann", named("add", "nobody"), "There is no rider called nobody.", "Bob:sent", ""},
        {"Ann", named("add", "a b"), "There is no rider with that name.", "Bob:sent", ""},
        {"Ann", named("add", std::string(17, 'x')), "There is no rider with that name.", "Bob:sent", ""},
        {"Ann", "{\"type\":\"add\",\"name\":5}", "There is no rider with that name.", "Bob:sent", ""},
        {"Cat", named("accept", "ann"), "There is no friend request from Ann.", "Bob:sent", ""},
        {"Bob", named("accept", "ANN"), "", "Bob:online", ""},
        {"Bob", named("accept", "ann"), "", "Bob:online", ""},  // accepted already: nothing to say
        {"Ann", named("add", "bob"), "Bob is already your friend.", "Bob:online", ""},
        {"Cat", named("add", "ann"), "", "Cat:request,Bob:online", "Ann:sent"},
        // Asking back accepts the request that waits.
        {"Ann", named("add", "cat"), "", "Bob:online,Cat:online", "Ann:online"},
        {"Ann", named("remove", "Cat"), "", "Bob:online", ""},
        {"Ann", named("remove", "cat"), "Cat is not on your friends list.", "Bob:online", ""},
        {"Ann", named("remove", "ghost"), "There is no rider called ghost.", "Bob:online", ""},
        // Refusing a request, and withdrawing one's own.
        {"Cat", named("add", "ann"), "", "Cat:request,Bob:online", "Ann:sent"},
        {"Ann", named("remove", "cat"), "", "Bob:online", ""},
        {"Ann", named("add", "cat"), "", "Bob:online,Cat:sent", "Ann:request"},
        {"Ann", named("remove", "cat"), "", "Bob:online", ""},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(noticeFor(s.who, s.in), s.notice) << s.who << " " << s.in;
        EXPECT_EQ(friendsView("Ann"), s.ann) << s.who << " " << s.in;
        EXPECT_EQ(friendsView("Cat"), s.cat) << s.who << " " << s.in;
    }
    // Bob's list has to be unaffected by all that went on between Ann and Cat.
    EXPECT_EQ(friendsView("Bob"), "Ann:online");
}

TEST_F(SocialHub, StatusesFollowPresenceAndPersist) {
    for (const char* n : {"Ann", "Bob", "Cat", "Dan", "Eve"}) rider(n);
    befriend("Ann", "Bob");
    befriend("Ann", "Cat");
    befriend("Ann", "Dan");
    // Eve's request is left unanswered, and so is Ann's to Zed below, so that Ann's list holds
    // each of the five statuses at once.
    EXPECT_EQ(noticeFor("Eve", named("add", "ann")), "");
    EXPECT_EQ(noticeFor("Ann", named("add", "zed")), "There is no rider called zed.");
    // Zed signs up only now: the request just before has to fail and the same request afterwards
    // has to work.
    rider("Zed");
    EXPECT_EQ(noticeFor("Ann", named("add", "zed")), "");

    // Starting the race directly gives Cat the status "racing" without a garage around her.
    startRace(hub, {"Cat"}, "", 3);
    take();
    disconnect("Dan");
    // Requests first, then online, racing, offline, and the player's own requests last.
    EXPECT_EQ(friendsView("Ann"), "Eve:request,Bob:online,Cat:racing,Dan:offline,Zed:sent");

    // A sign-in pushes the lobby after "auth", and the friends hear of it.
    const int before = lobbyCount[at("Ann")];
    // Dan's first connection is gone, so he signs in on a new one, with his name in another case.
    connect(200);
    auto r = msg(200, "{\"type\":\"login\",\"name\":\"DAN\",\"password\":\"secret1\"}");
    // Lobby pushes are recorded apart from the replies, so "auth" is the only one left here.
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].type(), "auth");
    // From here on Dan's helpers must look at connection 200, or the next check would read the
    // lobby of the closed one.
    conns["Dan"] = 200;
    EXPECT_EQ(friendsView("Dan"), "Ann:online");
    // One sign-in costs Ann exactly one push. Dan moves from the offline group to the online one,
    // behind Bob by name.
    EXPECT_EQ(lobbyCount[at("Ann")], before + 1);
    EXPECT_EQ(friendsView("Ann"), "Eve:request,Bob:online,Dan:online,Cat:racing,Zed:sent");
    // Logging out is enough to show Dan as offline; no disconnect of his connection is needed.
    say("Dan", "{\"type\":\"logout\",\"token\":\"x\"}");
    EXPECT_EQ(friendsView("Ann"), "Eve:request,Bob:online,Cat:racing,Dan:offline,Zed:sent");
    // Someone else's change leaves Ann's lobby alone.
    const int quiet = lobbyCount[at("Ann")];
    say("Eve", "{\"type\":\"create\"}");
    // Eve has only asked Ann and is not her friend, so opening a garage is no reason to send Ann
    // anything.
    EXPECT_EQ(lobbyCount[at("Ann")], quiet);

    // Friends live in the database.
    hubClose(hub);
    std::string err;
    // Opens the same database file again, so what Ann sees next must have been read from disk.
    ASSERT_TRUE(hubOpen(hub, (dir / "qb.db").string(), &err)) << err;
    // Drops the recorded pushes, so that no check can pass on a lobby sent before the restart.
    lobbies.clear();
    connect(300);
    msg(300, "{\"type\":\"login\",\"name\":\"ann\",\"password\":\"secret1\"}");
    conns["Ann"] = 300;
    // Requests in both directions survive along with the friendships, but presence doesn't: Bob
    // and Cat are offline until they sign in again.
    EXPECT_EQ(friendsView("Ann"), "Eve:request,Bob:offline,Cat:offline,Dan:offline,Zed:sent");
}

TEST_F(SocialHub, GarageRulesTable) {
    for (const char* n : {"Ann", "Bob", "Cat", "Dan", "Eve", "Off", "Zed"}) rider(n);
    // Zed is left out so that Ann has a rider online whom she may not invite.
    for (const char* n : {"Bob", "Cat", "Dan", "Eve", "Off"}) befriend("Ann", n);
    // Off remains a friend but is offline, which brings out a different refusal from Zed's.
    disconnect("Off");
    // Each step works on the garage left by the step before. The viewer is often not the sender,
    // which proves that the others were sent the change. Laps show the rules best: Ann sets 5,
    // "cup" makes it 7, her request for 1 is passed over without a notice, clearing the tournament
    // gives 3 rather than her earlier 5, and "later" sets 5 again.
    struct Step {
        const char* who;
        std::string in;
        const char* notice;
        const char* viewer;  // whose garage view is checked
        const char* view;
    } steps[] = {
        {"Ann", "{\"type\":\"ready\"}", "You are not in a garage.", "Ann", "-"},
        {"Ann", "{\"type\":\"start\"}", "You are not in a garage.", "Ann", "-"},
        {"Ann", named("invite", "zed"), "You can only invite friends.", "Ann", "-"},
        {"Ann", named("invite", "off"), "Off is not online.", "Ann", "-"},
        // Inviting without a garage opens one.
        {"Ann", named("invite", "bob"), "", "Ann", "Ann laps=3 event="},
        {"Bob", named("join", "cat"), "That invitation is no longer open.", "Bob", "-"},
        {"Bob", named("join", "ann"), "", "Ann", "Ann|Bob- laps=3 event="},
        {"Ann", named("invite", "bob"), "Bob is already in your garage.", "Bob", "Ann|Bob- laps=3 event="},
        {"Bob", named("invite", "ann"), "Only the garage host can invite riders.", "Bob", "Ann|Bob- laps=3 event="},
        {"Bob", "{\"type\":\"laps\",\"laps\":5}", "Only the garage host can set the laps.", "Bob", "Ann|Bob- laps=3 event="},
        {"Bob", "{\"type\":\"start\"}", "Only the garage host can start the race.", "Bob", "Ann|Bob- laps=3 event="},
        {"Bob", "{\"type\":\"enter\",\"id\":\"cup\"}", "Only the garage host can choose the tournament.", "Bob", "Ann|Bob- laps=3 event="},
        {"Bob", named("kick", "ann"), "Only the garage host can remove riders.", "Bob", "Ann|Bob- laps=3 event="},
        {"Ann", "{\"type\":\"laps\",\"laps\":2}", "Laps must be 1, 3 or 5.", "Bob", "Ann|Bob- laps=3 event="},
        {"Ann", "{\"type\":\"laps\",\"laps\":\"5\"}", "Laps must be 1, 3 or 5.", "Bob", "Ann|Bob- laps=3 event="},
        {"Ann", "{\"type\":\"laps\",\"laps\":5}", "", "Bob", "Ann|Bob- laps=5 event="},
        {"Ann", "{\"type\":\"start\"}", "Wait until everyone is ready.", "Bob", "Ann|Bob- laps=5 event="},
        {"Bob", "{\"type\":\"ready\"}", "", "Ann", "Ann|Bob+ laps=5 event="},
        {"Ann", "{\"type\":\"ready\"}", "", "Ann", "Ann|Bob+ laps=5 event="},  // the host hosts
        {"Ann", named("kick", "cat"), "cat is not in your garage.", "Ann", "Ann|Bob+ laps=5 event="},
        {"Ann", named("kick", "ann"), "ann is not in your garage.", "Ann", "Ann|Bob+ laps=5 event="},
        // Four riders fill the garage.
        {"Ann", named("invite", "cat"), "", "Cat", "-"},
        {"Ann", named("invite", "dan"), "", "Dan", "-"},
        {"Ann", named("invite", "eve"), "", "Eve", "-"},
        {"Cat", named("join", "Ann"), "", "Ann", "Ann|Bob+|Cat- laps=5 event="},
        {"Dan", named("join", "ann"), "", "Ann", "Ann|Bob+|Cat-|Dan- laps=5 event="},
        {"Eve", named("join", "ann"), "That garage is full.", "Eve", "-"},
        {"Ann", named("invite", "eve"), "Your garage is full.", "Eve", "-"},
        // A tournament fixes the laps; clearing it gives lap choice back.
        {"Ann", "{\"type\":\"enter\",\"id\":\"cup\"}", "", "Cat", "Ann|Bob+|Cat-|Dan- laps=7 event=cup"},
        {"Ann", "{\"type\":\"laps\",\"laps\":1}", "", "Cat", "Ann|Bob+|Cat-|Dan- laps=7 event=cup"},
        {"Ann", "{\"type\":\"enter\",\"id\":\"nope\"}", "There is no such tournament.", "Cat", "Ann|Bob+|Cat-|Dan- laps=7 event=cup"},
        {"Ann", "{\"type\":\"enter\",\"id\":\"../x\"}", "There is no such tournament.", "Cat", "Ann|Bob+|Cat-|Dan- laps=7 event=cup"},
        {"Ann", "{\"type\":\"enter\",\"id\":\"\"}", "", "Cat", "Ann|Bob+|Cat-|Dan- laps=3 event="},
        {"Ann", "{\"type\":\"enter\",\"id\":\"later\"}", "", "Cat", "Ann|Bob+|Cat-|Dan- laps=5 event=later"},
        {"Ann", named("kick", "DAN"), "", "Dan", "-"},
        {"Cat", "{\"type\":\"ready\"}", "", "Ann", "Ann|Bob+|Cat+ laps=5 event=later"},
        {"Ann", "{\"type\":\"start\"}", "This tournament isn't live right now.", "Ann", "Ann|Bob+|Cat+ laps=5 event=later"},
        {"Ann", "{\"type\":\"enter\",\"id\":\"cup\"}", "", "Ann", "Ann|Bob+|Cat+ laps=7 event=cup"},
        {"Ann", "{\"type\":\"start\"}", "", "Bob", "Ann|Bob+|Cat+ laps=7 event=cup busy"},
        {"Cat", "{\"type\":\"ready\"}", "", "Cat", "Ann|Bob+|Cat+ laps=7 event=cup busy"},
        {"Ann", "{\"type\":\"laps\",\"laps\":1}", "", "Cat", "Ann|Bob+|Cat+ laps=7 event=cup busy"},
        {"Ann", "{\"type\":\"start\"}", "Wait until the race is over.", "Cat", "Ann|Bob+|Cat+ laps=7 event=cup busy"},
        {"Ann", named("invite", "eve"), "Wait until the race is over.", "Eve", "-"},
        {"Ann", named("kick", "bob"), "Wait until the race is over.", "Bob", "Ann|Bob+|Cat+ laps=7 event=cup busy"},
        // The first "leave" leaves the race, the next the garage; the host's leaving hands it on.
        {"Ann", "{\"type\":\"leave\"}", "", "Bob", "Ann|Bob+|Cat+ laps=7 event=cup busy"},
        {"Ann", "{\"type\":\"leave\"}", "", "Bob", "Bob|Cat+ laps=7 event=cup busy"},
        {"Ann", "{\"type\":\"leave\"}", "", "Ann", "-"},
    };
    for (const Step& s : steps) {
        clock += 1000;  // within the request budget
        EXPECT_EQ(noticeFor(s.who, s.in), s.notice) << s.who << " " << s.in;
        EXPECT_EQ(garageView(s.viewer), s.view) << s.who << " " << s.in;
    }
    // Ann has left both race and garage, so she sees Bob and Cat still racing. Dan was removed
    // from the garage and Eve never got in, so both are simply online.
    EXPECT_EQ(friendsView("Ann"), "Dan:online,Eve:online,Bob:racing,Cat:racing,Off:offline");
    // Nobody loads, so the room gives up and the garage takes requests again.
    clock += kRaceLoadWaitMs + kRaceFrameMs;
    // Time alone changes nothing in these tests: the room gives up only when a tick sees the new
    // clock.
    hubTick(hub);
    take();
    EXPECT_TRUE(hub.social.races.empty());
    // After the race every guest has to ready up again.
    EXPECT_EQ(garageView("Cat"), "Bob|Cat- laps=7 event=cup");
    EXPECT_EQ(friendsView("Ann"), "Bob:online,Cat:online,Dan:online,Eve:online,Off:offline");
    // A removed rider is free to open a garage of his own, which starts with 3 laps and no
    // tournament.
    EXPECT_EQ(noticeFor("Dan", "{\"type\":\"create\"}"), "");
    EXPECT_EQ(garageView("Dan"), "Dan laps=3 event=");
    EXPECT_EQ(noticeFor("Dan", "{\"type\":\"create\"}"), "");  // already hosting: nothing new
    EXPECT_EQ(garageView("Dan"), "Dan laps=3 event=");
}

TEST_F(SocialHub, LeavingARaceKeepsTheGarage) {
    for (const char* n : {"Ann", "Bob"}) rider(n);
    garage("Ann", {"Bob"});
    // Ann can't start before her guest is ready.
    say("Bob", "{\"type\":\"ready\"}");
    EXPECT_EQ(noticeFor("Ann", "{\"type\":\"start\"}"), "");
    EXPECT_EQ(friendsView("Bob"), "Ann:racing");
    EXPECT_EQ(noticeFor("Ann", "{\"type\":\"leave\"}"), "");
    EXPECT_EQ(friendsView("Bob"), "Ann:online");
    // Bob is still in the race, so the garage stays busy for Ann too, and his ready mark is
    // cleared only when the race ends.
    EXPECT_EQ(garageView("Ann"), "Ann|Bob+ laps=3 event= busy");
    EXPECT_EQ(friendsView("Ann"), "Bob:racing");
}

TEST_F(SocialHub, KickedRiderIsTold) {
    for (const char* n : {"Ann", "Bob"}) rider(n);
    garage("Ann", {"Bob"});
    // `msg` is used instead of `say`, because the only reply goes to Bob and `say` would drop it.
    auto r = msg(at("Ann"), named("kick", "bob"));
    // A single reply means that Ann gets no notice of her own; she learns the result from her
    // lobby.
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].conn, at("Bob"));
    EXPECT_EQ(r[0].text("message"), "You were removed from Ann's garage.");
    EXPECT_EQ(garageView("Bob"), "-");
    EXPECT_EQ(garageView("Ann"), "Ann laps=3 event=");
}

TEST_F(SocialHub, LobbyContentsPerViewer) {
    for (const char* n : {"Ann", "Bob", "Cat"}) rider(n);
    // Bob's saved kit shows in the garage; Ann never saved, so hers is the default one.
    const std::string kit = "[3,\"112233\",\"445566\",\"778899\",\"aabbcc\",\"ddeeff\",2]";
    // A save that works has no reply.
    EXPECT_TRUE(say("Bob", "{\"type\":\"save\",\"kit\":" + kit + ",\"native\":\"p\"}").empty());
    garage("Ann", {"Bob"});
    befriend("Cat", "Ann");
    say("Ann", named("invite", "cat"));

    // These references point into the recorded push. They are used only up to the next save, which
    // sends Ann a new lobby; after that the lobby is fetched again.
    const JVal& ann = lobby("Ann");
    std::vector<std::string> keys;
    for (const JMember& m : ann.members) keys.push_back(m.key);
    // The order of the keys is compared too. There is no "queue" because nobody is searching.
    EXPECT_EQ(keys, (std::vector<std::string>{"type", "friends", "invites", "host", "members", "laps", "event", "busy"}));
    EXPECT_EQ(ann.get("host").string, "Ann");
    ASSERT_EQ(ann.get("members").array.size(), 2u);
    const JVal& host = ann.get("members").array[0];
    const JVal& bob = ann.get("members").array[1];
    for (const JVal* m : {&host, &bob}) {
        std::vector<std::string> mk;
        for (const JMember& x : m->members) mk.push_back(x.key);
        EXPECT_EQ(mk, (std::vector<std::string>{"name", "ready", "kit"}));
    }
    // The host counts as ready from the start, which is why `garageView` prints no mark for him.
    EXPECT_TRUE(host.get("ready").boolean);
    EXPECT_FALSE(bob.get("ready").boolean);
    EXPECT_TRUE(on::readKit(host.get("kit")) == Kit{});
    // Reading the kit and writing it out again must give the very text Bob saved.
    EXPECT_EQ(on::kitArray(on::readKit(bob.get("kit"))), kit);
    EXPECT_EQ(ann.get("laps").number, 3);
    EXPECT_FALSE(ann.get("busy").boolean);
    EXPECT_TRUE(ann.get("invites").array.empty());

    // A guest sees the same garage; the invited rider sees the invitation and no garage.
    EXPECT_EQ(lobby("Bob").get("host").string, "Ann");
    EXPECT_EQ(garageView("Bob"), garageView("Ann"));
    EXPECT_EQ(invitesView("Cat"), "Ann");
    EXPECT_EQ(garageView("Cat"), "-");
    // Without a garage the host is empty and the laps read 1, not the 3 a new garage starts with.
    EXPECT_EQ(lobby("Cat").get("host").string, "");
    EXPECT_EQ(lobby("Cat").get("laps").number, 1);

    // A new save changes the kit the others see at once.
    const std::string kit2 = "[1,\"000000\",\"445566\",\"778899\",\"aabbcc\",\"ddeeff\",0]";
    const int annBefore = lobbyCount[at("Ann")];
    say("Bob", "{\"type\":\"save\",\"kit\":" + kit2 + ",\"native\":\"p\"}");
    // Exactly one push for one save: the change must arrive, and must not arrive twice.
    EXPECT_EQ(lobbyCount[at("Ann")], annBefore + 1);
    EXPECT_EQ(on::kitArray(on::readKit(lobby("Ann").get("members").array[1].get("kit"))), kit2);
    // Only the other saved value differs here, and that isn't part of what the garage shows.
    say("Bob", "{\"type\":\"save\",\"kit\":" + kit2 + ",\"native\":\"p2\"}");
    EXPECT_EQ(lobbyCount[at("Ann")], annBefore + 1);  // same kit, nothing to push

    // Declining clears the invitation; the host who leaves takes his invitations along.
    say("Cat", named("decline", "ann"));
    EXPECT_EQ(invitesView("Cat"), "");
    say("Ann", named("invite", "cat"));
    EXPECT_EQ(invitesView("Cat"), "Ann");
    // The garage lives on under Bob, yet Cat's invitation came from Ann and goes with her, so the
    // join below is refused.
    say("Ann", "{\"type\":\"leave\"}");
    EXPECT_EQ(invitesView("Cat"), "");
    EXPECT_EQ(noticeFor("Cat", named("join", "ann")), "That invitation is no longer open.");
    EXPECT_EQ(garageView("Bob"), "Bob laps=3 event=");
}

TEST_F(SocialHub, DisconnectLeavesCleanly) {
    for (const char* n : {"Ann", "Bob", "Cat", "Dan"}) rider(n);
    garage("Ann", {"Bob", "Cat"});
    befriend("Ann", "Dan");
    say("Ann", named("invite", "dan"));
    // The host searches with his whole garage, so three riders wait. Dan is only invited and
    // doesn't count.
    say("Ann", "{\"type\":\"find\",\"event\":\"\"}");
    EXPECT_EQ(garageView("Cat"), "Ann|Bob-|Cat- laps=3 event= searching=/3");

    // The host drops: Bob hosts now, the search (Ann's) stops, Ann's invitation is gone.
    disconnect("Ann");
    // The next rider in the list takes over as host and loses his mark, while Cat's stays as it
    // was.
    EXPECT_EQ(garageView("Cat"), "Bob|Cat- laps=3 event=");
    EXPECT_EQ(invitesView("Dan"), "");
    EXPECT_EQ(friendsView("Dan"), "Ann:offline");
    EXPECT_TRUE(hub.social.queues.empty());

    // An invited rider who drops loses the invitation; the last one out closes the garage.
    befriend("Bob", "Dan");
    // Bob may invite now because he became the host, and the friendship made just before allows
    // it.
    say("Bob", named("invite", "dan"));
    disconnect("Dan");
    EXPECT_TRUE(hub.social.invites.empty());
    // The first garage of a fresh hub has the number 1, and it is still the same garage after the
    // change of host.
    EXPECT_TRUE(hub.social.garages.at(1).invited.empty());
    disconnect("Bob");
    disconnect("Cat");
    EXPECT_TRUE(hub.social.garages.empty());
    // Once the last rider is gone nothing may remain in the tables, or a long-running hub would
    // keep growing.
    EXPECT_TRUE(hub.social.players.empty());
}

TEST_F(SocialHub, SecondConnectionKeepsTheGarage) {
    for (const char* n : {"Ann", "Bob"}) rider(n);
    garage("Ann", {"Bob"});
    // Bob signs in elsewhere: the old connection is told "revoked", Bob stays in the garage on the new one.
    connect(50);
    auto r = msg(50, "{\"type\":\"login\",\"name\":\"bob\",\"password\":\"secret1\"}");
    // Two replies: "revoked" for the old connection comes before the answer to the new sign-in.
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].type(), "revoked");
    conns["Bob"] = 50;
    EXPECT_EQ(garageView("Bob"), "Ann|Bob- laps=3 event=");
    // 101 is Bob's first connection, as he signed up second. Its late end must not be taken for
    // Bob leaving, or he would drop out of the garage he holds on connection 50.
    hubDisconnect(hub, 101);  // the revoked connection goes away later
    take();
    EXPECT_EQ(garageView("Ann"), "Ann|Bob- laps=3 event=");
    EXPECT_EQ(noticeFor("Bob", "{\"type\":\"ready\"}"), "");
    EXPECT_EQ(garageView("Ann"), "Ann|Bob+ laps=3 event=");
}

TEST_F(SocialHub, MatchmakingTable) {
    // Set here so that the waiting times below don't depend on the default.
    hub.social.matchWaitMs = 20'000;
    // The letters group the riders into garages of 4, 3 and 2, with D1 and E1 alone. These sizes
    // are what the matching below turns on.
    const char* names[] = {"A1", "A2", "A3", "A4", "B1", "B2", "B3", "B4", "C1", "C2", "D1", "E1"};
    for (const char* n : names) rider(n);
    garage("A1", {"A2", "A3", "A4"});
    garage("B1", {"B2", "B3"});
    garage("C1", {"C2"});
    const std::string quick = "{\"type\":\"find\",\"event\":\"\"}";

    // Refusals first.
    EXPECT_EQ(noticeFor("A2", quick), "Only the garage host can search. Leave the garage to search on your own.");
    EXPECT_EQ(noticeFor("A2", "{\"type\":\"cancel\"}"), "Only the garage host can cancel the search.");
    EXPECT_EQ(noticeFor("D1", "{\"type\":\"find\",\"event\":\"later\"}"), "This tournament isn't live right now.");
    EXPECT_EQ(noticeFor("D1", "{\"type\":\"find\",\"event\":\"nope\"}"), "There is no such tournament.");
    EXPECT_EQ(noticeFor("D1", "{\"type\":\"find\",\"event\":7}"), "There is no such tournament.");
    EXPECT_EQ(garageView("D1"), "-");

    // A search without a garage opens one; a lone rider waits however long it takes.
    EXPECT_EQ(noticeFor("D1", quick), "");
    EXPECT_EQ(garageView("D1"), "D1 laps=3 event= searching=/1");
    // The search records the clock at its start, and the waiting time counts from there.
    EXPECT_EQ(lobby("D1").get("queue").get("since").number, double(clock));
    // Three times the waiting limit, and still no race, because a race from a search needs at
    // least two riders.
    clock += 60'000;
    hubTick(hub);
    take();
    EXPECT_EQ(garageView("D1"), "D1 laps=3 event= searching=/1");
    EXPECT_EQ(noticeFor("D1", "{\"type\":\"cancel\"}"), "");
    EXPECT_EQ(garageView("D1"), "D1 laps=3 event=");

    // 4 + 3 riders: not a full grid, so they wait; a garage of 2 would overfill it and is passed over for 1.
    say("A1", quick);
    // Makes A's garage clearly the oldest in the queue.
    clock += 1000;
    say("B1", quick);
    say("C1", quick);
    // 4 + 3 + 2 = 9 riders wait, yet no set of whole garages gives the full 8: A and B make 7, and
    // C would bring them to 9. Garages are not split up to fill a grid.
    EXPECT_EQ(garageView("A2"), "A1|A2-|A3-|A4- laps=3 event= searching=/9");
    say("D1", quick);  // 4 + 3 + 1 fill the grid at once
    // The guests are not marked ready and the race starts all the same: a search doesn't wait for
    // them as "start" does.
    EXPECT_EQ(garageView("A2"), "A1|A2-|A3-|A4- laps=3 event= busy");
    EXPECT_EQ(garageView("B3"), "B1|B2-|B3- laps=3 event= busy");
    EXPECT_EQ(garageView("D1"), "D1 laps=3 event= busy");
    EXPECT_EQ(garageView("C2"), "C1|C2- laps=3 event= searching=/2");
    ASSERT_EQ(hub.social.races.size(), 1u);
    const RaceEntry& race = hub.social.races.begin()->second;
    // The grid follows the queue, oldest garage first, with each garage in its own order.
    EXPECT_EQ(race.grid, (std::vector<std::string>{"A1", "A2", "A3", "A4", "B1", "B2", "B3", "D1"}));
    EXPECT_EQ(race.laps, 3);
    EXPECT_EQ(noticeFor("A1", quick), "Wait until the race is over.");

    // Two riders left over start once the older garage has waited long enough.
    say("E1", "{\"type\":\"find\",\"event\":\"cup\"}");
    EXPECT_EQ(garageView("E1"), "E1 laps=3 event= searching=cup/1");
    clock += 19'999;  // C has now waited 19.999 s of its 20
    hubTick(hub);
    take();
    EXPECT_EQ(garageView("C1"), "C1|C2- laps=3 event= searching=/2");
    // Completes the 20 s exactly: the limit counts as reached at 20'000, not only beyond it.
    clock += 1;
    hubTick(hub);
    take();
    EXPECT_EQ(garageView("C1"), "C1|C2- laps=3 event= busy");
    // Looked up by rider, because the table may hold more than one race.
    ASSERT_NE(raceOf("C1"), nullptr);
    EXPECT_EQ(raceOf("C1")->grid, (std::vector<std::string>{"C1", "C2"}));

    // A tournament that ends under a search stops it and says so.
    clock += 3 * 3'600'000;
    // Three hours take the clock past the end of the cup, which was two hours after set-up.
    hubTick(hub);
    bool told = false;
    // The replies are read here instead of thrown away, since the tick sends the notice without a
    // request. `told` is set anew by each reply to E1, so the last one must be this notice.
    for (const Reply& r : take())
        if (r.conn == at("E1")) told = r.text("message") == "The tournament has ended, so the search stopped.";
    EXPECT_TRUE(told);
    // Only the search ends; the garage it opened stays.
    EXPECT_EQ(garageView("E1"), "E1 laps=3 event=");
    EXPECT_TRUE(hub.social.queues.empty());
}

TEST_F(SocialHub, TournamentSearchMatchesOnlyItsQueue) {
    for (const char* n : {"Ann", "Bob", "Cat"}) rider(n);
    hub.social.matchWaitMs = 1'000;
    say("Ann", "{\"type\":\"find\",\"event\":\"cup\"}");
    say("Bob", "{\"type\":\"find\",\"event\":\"\"}");
    // Five times the waiting limit. Both riders have waited long enough, but in different queues,
    // so neither gets a race.
    clock += 5'000;
    hubTick(hub);
    take();
    EXPECT_EQ(garageView("Ann"), "Ann laps=3 event= searching=cup/1");
    EXPECT_EQ(garageView("Bob"), "Bob laps=3 event= searching=/1");
    // Bob moves to the tournament's queue, where Ann has waited long enough: they race at once.
    say("Bob", "{\"type\":\"find\",\"event\":\"cup\"}");
    // No tick is needed: Bob's request itself triggers the match. The garage still shows 3 laps
    // and no event, because the tournament belongs to the search and not to the garage's own
    // settings; the race below has 7 laps.
    EXPECT_EQ(garageView("Ann"), "Ann laps=3 event= busy");
    ASSERT_EQ(hub.social.races.size(), 1u);
    EXPECT_EQ(hub.social.races.begin()->second.grid, (std::vector<std::string>{"Ann", "Bob"}));
    EXPECT_EQ(hub.social.races.begin()->second.event, "cup");
    EXPECT_EQ(hub.social.races.begin()->second.laps, 7);
    say("Cat", "{\"type\":\"find\",\"event\":\"\"}");
    // One rider waiting, not two: moving to the cup took Bob out of this queue.
    EXPECT_EQ(garageView("Cat"), "Cat laps=3 event= searching=/1");
    EXPECT_EQ(hub.social.queues.count(""), 1u);
    // A queue that empties is removed, not kept with nobody in it.
    EXPECT_EQ(hub.social.queues.count("cup"), 0u);
}

TEST_F(SocialHub, BoardOrderFriendsAndMe) {
    for (const char* n : {"Ann", "Bob", "Cat", "Dan", "Eve"}) rider(n);
    befriend("Ann", "Cat");
    auto id = [&](const char* n) {
        Account a;
        EXPECT_TRUE(storeFindAccount(hub.store, n, a, nullptr));
        return a.id;
    };
    // An `ms` of 0 means that there is no finishing time, and it must not count as the best one.
    // The four riders below all come to 35 points, so only the wins and then the best time can
    // separate them.
    struct Result {
        const char* who;
        int64_t points;
        int place;
        int64_t hits, ms;
    } results[] = {
        {"Bob", 25, 1, 2, 90'000}, {"Bob", 10, 5, 1, 0},       // 35 points, one win, best 90 s
        {"Cat", 18, 2, 0, 95'000}, {"Cat", 17, 2, 4, 94'000},  // 35 points, no win
        {"Dan", 25, 1, 0, 99'000}, {"Dan", 10, 3, 0, 80'000},  // 35 points, one win, best 80 s: first
        {"Eve", 25, 1, 3, 91'000}, {"Eve", 10, 4, 0, 0},       // 35 points, one win, best 91 s
        {"Bob", 0, 8, 0, 0},                                   // a race without points changes only counts
    };
    std::string err;
    for (const Result& r : results) ASSERT_TRUE(storeAddResult(hub.store, "cup", id(r.who), r.points, r.place, r.hits, r.ms, &err)) << err;
    // A high score in another event must not reach the cup's board.
    ASSERT_TRUE(storeAddResult(hub.store, "other", id("Ann"), 100, 1, 0, 1, &err));
    // Bad results are refused, not stored.
    EXPECT_FALSE(storeAddResult(hub.store, "", id("Ann"), 1, 1, 0, 1, &err));
    // Places start at 1. If any of these refused results were stored, Ann would gain a row and the
    // checks on the board below would fail.
    EXPECT_FALSE(storeAddResult(hub.store, "cup", id("Ann"), 1, 0, 0, 1, &err));
    EXPECT_FALSE(storeAddResult(hub.store, "cup", id("Ann"), -1, 1, 0, 1, &err));

    auto r = say("Ann", "{\"type\":\"board\",\"id\":\"cup\"}");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].type(), "board");
    EXPECT_EQ(r[0].text("id"), "cup");
    // Puts rank and friendship into one string: "Cat#4*" is Cat in fourth place, marked as a
    // friend of the one who asks.
    std::string order;
    for (const JVal& row : r[0].msg.get("rows").array)
        order += row.get("name").string + "#" + std::to_string(int(row.get("rank").number)) +
                 (row.get("friend").boolean ? "*" : "") + " ";
    EXPECT_EQ(order, "Dan#1 Bob#2 Eve#3 Cat#4* ");
    EXPECT_EQ(r[0].msg.get("me").type, 0);  // Ann has no row in this event

    const JVal& bob = r[0].msg.get("rows").array[1];
    EXPECT_EQ(bob.get("points").number, 35);
    EXPECT_EQ(bob.get("matches").number, 3);
    EXPECT_EQ(bob.get("wins").number, 1);
    // Of Bob's places 1, 5 and 8 only the first is on the podium.
    EXPECT_EQ(bob.get("podiums").number, 1);
    EXPECT_EQ(bob.get("hits").number, 3);
    // The mean of his finishing places: 14 / 3, about 4.67. The race without points counts here
    // too.
    EXPECT_NEAR(bob.get("average").number, (1 + 5 + 8) / 3.0, 0.001);
    // The other two of his results have a time of 0, which is passed over.
    EXPECT_EQ(bob.get("best").number, 90'000);
    // Cat came second twice: two podiums without a win.
    EXPECT_EQ(r[0].msg.get("rows").array[3].get("podiums").number, 2);

    auto c = say("Cat", "{\"type\":\"board\",\"id\":\"cup\"}");
    ASSERT_EQ(c.size(), 1u);
    const JVal& me = c[0].msg.get("me");
    EXPECT_EQ(me.get("name").string, "Cat");
    EXPECT_EQ(me.get("rank").number, 4);
    // A rider's own row is not marked as a friend.
    EXPECT_FALSE(me.get("friend").boolean);
    EXPECT_EQ(me.get("best").number, 94'000);
    // Ann is Cat's friend but has no row here; on "other" she is the whole board.
    auto o = say("Cat", "{\"type\":\"board\",\"id\":\"other\"}");
    ASSERT_EQ(o[0].msg.get("rows").array.size(), 1u);
    EXPECT_TRUE(o[0].msg.get("rows").array[0].get("friend").boolean);
    // A board with no results is an empty list, not a refusal, even though no tournament of this
    // name was loaded.
    EXPECT_EQ(say("Cat", "{\"type\":\"board\",\"id\":\"empty\"}")[0].msg.get("rows").array.size(), 0u);

    // First of a race nobody finished: a race, but no win and no podium.
    ASSERT_TRUE(storeAddResult(hub.store, "solo", id("Ann"), 0, 1, 0, 0, &err));
    // Copied, not referenced: the replies it comes from are gone at the end of the statement.
    const JVal solo = say("Ann", "{\"type\":\"board\",\"id\":\"solo\"}")[0].msg.get("me");
    EXPECT_EQ(solo.get("matches").number, 1);
    EXPECT_EQ(solo.get("wins").number, 0);
    EXPECT_EQ(solo.get("podiums").number, 0);
}

TEST_F(SocialHub, TournamentRaceResultsReachTheBoard) {
    for (const char* n : {"Ann", "Bob"}) rider(n);
    Account ann, bob;
    ASSERT_TRUE(storeFindAccount(hub.store, "ann", ann, nullptr));
    ASSERT_TRUE(storeFindAccount(hub.store, "bob", bob, nullptr));
    // The room is filled in by hand, so only the storing of results is tested and no race has to
    // be run.
    RaceRoom room;
    room.id = "r1";
    room.event = "cup";
    room.tournament = true;
    RaceResult first, second;
    first.name = "Ann", first.account = ann.id, first.ms = 95'000, first.hits = 2, first.points = 45, first.place = 1;
    first.finished = true;
    // Bob left early and has no points, but the race still counts for him and earns him a row.
    second.name = "Bob", second.account = bob.id, second.place = 2, second.left = true;
    room.results = {first, second};
    std::string err;
    ASSERT_TRUE(raceStoreResults(hub, room, &err)) << err;
    // The same results are stored again as a quick race. Ann's 45 points, not 90, and Bob's one
    // match show that the second call added nothing to the cup.
    room.id = "r2";
    room.event = "";  // a quick race scores on no board
    room.tournament = false;
    ASSERT_TRUE(raceStoreResults(hub, room, &err)) << err;

    auto r = say("Bob", "{\"type\":\"board\",\"id\":\"cup\"}");
    ASSERT_EQ(r.size(), 1u);
    const JVal& rows = r[0].msg.get("rows");
    ASSERT_EQ(rows.array.size(), 2u);
    EXPECT_EQ(rows.array[0].get("name").string, "Ann");
    EXPECT_EQ(rows.array[0].get("points").number, 45);
    EXPECT_EQ(rows.array[0].get("wins").number, 1);
    EXPECT_EQ(rows.array[0].get("best").number, 95'000);
    EXPECT_EQ(r[0].msg.get("me").get("rank").number, 2);
    EXPECT_EQ(r[0].msg.get("me").get("best").number, 0);
    EXPECT_EQ(r[0].msg.get("me").get("matches").number, 1);
}

TEST_F(SocialHub, BoardTiesShareARankAndTheOwnRowComesBeyondTheTop) {
    rider("Me");
    std::string err;
    // 105 riders; the top two are level on points, wins and best time.
    for (int i = 0; i < 105; i++) {
        int64_t idv = 0;
        bool taken = false;
        // The accounts go straight into the store, because these riders need no connection.
        ASSERT_TRUE(storeCreateAccount(hub.store, "r" + std::to_string(i), {1}, {1}, 1, clock, idv, taken, &err));
        // Riders 0 and 1 get 500 points each. The rest run from 398 for rider 2 down to 296 for
        // rider 104, so only the top two are level.
        ASSERT_TRUE(storeAddResult(hub.store, "cup", idv, i < 2 ? 500 : 400 - i, 2, 0, 60'000, &err));
    }
    Account me;
    ASSERT_TRUE(storeFindAccount(hub.store, "me", me, nullptr));
    // A single point puts Me behind the 105 others.
    ASSERT_TRUE(storeAddResult(hub.store, "cup", me.id, 1, 8, 0, 0, &err));
    auto r = say("Me", "{\"type\":\"board\",\"id\":\"cup\"}");
    ASSERT_EQ(r.size(), 1u);
    const JVal& rows = r[0].msg.get("rows");
    ASSERT_EQ(rows.array.size(), size_t(kBoardRows));
    EXPECT_EQ(rows.array[0].get("rank").number, 1);
    EXPECT_EQ(rows.array[1].get("rank").number, 1);
    // Two riders share rank 1, so rank 2 is skipped and the next one is third.
    EXPECT_EQ(rows.array[2].get("rank").number, 3);
    // The own rank counts all riders on the board, not only the rows that are sent: 105 ahead of
    // Me make 106.
    EXPECT_EQ(r[0].msg.get("me").get("rank").number, 106);
    EXPECT_EQ(r[0].msg.get("me").get("best").number, 0);
}

TEST_F(SocialHub, BadRequestsAreRefusedPlainly) {
    for (const char* n : {"Ann", "Bob"}) rider(n);
    garage("Ann", {"Bob"});
    const std::string before = garageView("Ann");
    // Ann is the host, so her requests are not turned down for lack of rights, and the notice is
    // about the value itself. The cases cover missing fields, wrong types, numbers out of range
    // and names that are too long or contain a zero character.
    struct Case {
        std::string in;
        const char* notice;
    } cases[] = {
        {"{\"type\":\"invite\"}", "There is no rider with that name."},
        {"{\"type\":\"invite\",\"name\":[\"bob\"]}", "There is no rider with that name."},
        {"{\"type\":\"kick\",\"name\":\"\"}", "There is no rider with that name."},
        {"{\"type\":\"kick\",\"name\":\"b\\u0000ob\"}", "There is no rider with that name."},
        {"{\"type\":\"accept\",\"name\":null}", "There is no rider with that name."},
        {"{\"type\":\"remove\",\"name\":\"" + std::string(5000, 'b') + "\"}", "There is no rider with that name."},
        {"{\"type\":\"join\",\"name\":true}", "That invitation is no longer open."},
        {"{\"type\":\"laps\"}", "Laps must be 1, 3 or 5."},
        {"{\"type\":\"laps\",\"laps\":3.5}", "Laps must be 1, 3 or 5."},
        {"{\"type\":\"laps\",\"laps\":1e999}", "Laps must be 1, 3 or 5."},
        {"{\"type\":\"enter\"}", "There is no such tournament."},
        {"{\"type\":\"enter\",\"id\":\"cup'; DROP TABLE friends;--\"}", "There is no such tournament."},
        {"{\"type\":\"board\",\"id\":\"\"}", "There is no such tournament."},
        {"{\"type\":\"board\",\"id\":\"" + std::string(65, 'c') + "\"}", "There is no such tournament."},
        {"{\"type\":\"find\",\"event\":{}}", "There is no such tournament."},
    };
    for (const Case& c : cases) {
        clock += 1000;  // within the request budget
        EXPECT_EQ(noticeFor("Ann", c.in), c.notice) << c.in;
    }
    // A refused request must change nothing in the garage.
    EXPECT_EQ(garageView("Ann"), before);
    EXPECT_EQ(friendsView("Ann"), "Bob:online");

    // A flood is cut off with a notice, and the budget comes back with time.
    int slowed = 0;
    // The clock stands still during the loop, so no budget comes back. Of the 40 requests between
    // 15 and 25 must be refused, a range that leaves some room to tune the budget.
    for (int i = 0; i < 40; i++)
        if (noticeFor("Bob", "{\"type\":\"ready\"}") == "Too many requests. Slow down a little.") slowed++;
    EXPECT_GE(slowed, 15);
    EXPECT_LE(slowed, 25);
    clock += 10'000;
    EXPECT_EQ(noticeFor("Bob", "{\"type\":\"ready\"}"), "");
}
