/*
 * Keeps friends, garages, garage invitations and race queues in h.social and answers the requests
 * that change them. A request comes in through socialMessage, which checks the sender and its
 * budget and passes it to one handler; handlers change the state and put the accounts whose view
 * changes into the dirty set. flush then sends a fresh lobby message to the marked accounts still
 * signed in. A garage's id is also held by its members, its queue and its invitations, so
 * leaveGarage, stopSearch and closeGarage must undo these together. Races begin in startRace, from
 * a host's "start" or from matchQueue, and raceEnded frees the garages and riders again.
 */
#include "server/social.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/json.h"
#include "online/protocol.h"
#include "server/hub.h"
#include "server/race.h"

namespace {

const char* const kNoSuchName = "There is no rider with that name.";
const char* const kServerTrouble = "The server could not do that just now.";
const char* const kNotInGarage = "You are not in a garage.";
const char* const kWaitForRace = "Wait until the race is over.";
const char* const kNoSuchEvent = "There is no such tournament.";
const char* const kNotLive = "This tournament isn't live right now.";
const char* const kSlowDown = "Too many requests. Slow down a little.";

constexpr double kBurst = 20;          // requests a player may send at once
constexpr double kRefillPerSec = 5;    // then this many a second

// The text goes through jsonQuote, so a name inside it cannot break the message. It is queued at
// once, ahead of any lobby that flush adds later in the same request.
void sendNotice(Hub& h, uint64_t conn, const std::string& message) {
    h.out.push_back({conn, "{\"type\":\"notice\",\"message\":" + jsonQuote(message) + "}", false});
}

void note(Hub& h, const std::string& line) {
    if (h.log) h.log(line);
}

// Null when the account is not signed in: an entry lives from socialSignedIn to socialSignedOut,
// so finding one also serves as the test for being online.
SocialPlayer* player(Hub& h, int64_t account) {
    auto it = h.social.players.find(account);
    return it == h.social.players.end() ? nullptr : &it->second;
}

// Players are keyed by account, so this walks all of them and compares nameKey on both sides.
// `account` may be null and is written only when a player is found.
SocialPlayer* playerByName(Hub& h, const std::string& name, int64_t* account) {
    const std::string key = nameKey(name);
    for (auto& [id, p] : h.social.players)
        if (nameKey(p.name) == key) {
            if (account) *account = id;
            return &p;
        }
    return nullptr;
}

// Null when the player is signed out, sits in no garage (id 0) or holds the id of a garage that is
// gone.
Garage* garageOf(Hub& h, int64_t account) {
    SocialPlayer* p = player(h, account);
    if (!p || !p->garage) return nullptr;
    auto it = h.social.garages.find(p->garage);
    return it == h.social.garages.end() ? nullptr : &it->second;
}

// Hosting has no field of its own: the host is whoever sits in seat 0, so erasing that seat passes
// the garage to the next member.
bool isHost(const Garage& g, int64_t account) { return !g.members.empty() && g.members[0].account == account; }

// 0 is the host, above 0 an ordinary member and -1 someone not seated here; callers rely on all
// three.
int memberIndex(const Garage& g, int64_t account) {
    for (size_t i = 0; i < g.members.size(); i++)
        if (g.members[i].account == account) return int(i);
    return -1;
}

// The end is exclusive: an event from 1000 to 2000 is live at 1000 and at 1999, but no longer at
// 2000.
bool eventLive(const EventInfo& e, int64_t now) { return e.start <= now && now < e.end; }

// Friends whose view of this account (online, racing, offline) is about to change.
void markFriends(Hub& h, int64_t account) {
    std::vector<FriendLink> links;
    std::string err;
    // A failed read costs the friends a refresh, nothing more; the change that led here stands.
    if (!storeFriendLinks(h.store, account, links, &err)) return note(h, "friends not read: " + err);
    // Pending requests are skipped because their status in the lobby does not depend on whether
    // the other side is online.
    for (const FriendLink& l : links)
        if (l.state == kFriendYes && h.social.players.count(l.account)) h.social.dirty.insert(l.account);
}

// Only marks. The lobbies are built in flush, so marking the same garage several times during one
// request still sends each member a single message.
void markGarage(Hub& h, const Garage& g) {
    for (const GarageSeat& s : g.members) h.social.dirty.insert(s.account);
}

// Everyone searching for the same event sees how many riders search.
void markQueue(Hub& h, const std::string& event) {
    auto q = h.social.queues.find(event);
    if (q == h.social.queues.end()) return;
    for (int64_t gid : q->second)
        if (auto g = h.social.garages.find(gid); g != h.social.garages.end()) markGarage(h, g->second);
}

// Counts riders, not garages: a queue holding a garage of three and a garage of one gives 4.
int queueRiders(Hub& h, const std::string& event) {
    int n = 0;
    auto q = h.social.queues.find(event);
    if (q == h.social.queues.end()) return 0;
    for (int64_t gid : q->second)
        if (auto g = h.social.garages.find(gid); g != h.social.garages.end()) n += int(g->second.members.size());
    return n;
}

// Does nothing when the garage is not searching, so callers need not check first. It may erase the
// whole queue entry, so no iterator or reference into that queue may be used after the call.
void stopSearch(Hub& h, Garage& g) {
    if (!g.searching) return;
    auto q = h.social.queues.find(g.queueEvent);
    if (q != h.social.queues.end()) {
        q->second.erase(std::remove(q->second.begin(), q->second.end(), g.id), q->second.end());
        if (q->second.empty()) h.social.queues.erase(q);
    }
    // The garage is out of the queue by now, so this reaches only those still searching; the
    // garage's own members are marked separately below.
    markQueue(h, g.queueEvent);
    g.searching = false;
    markGarage(h, g);
}

// Drops invitations into garage `g` for which pred(invited account, invitation) holds, telling those invited.
template <class Pred>
void dropInvites(Hub& h, Garage& g, Pred pred) {
    // Invitations are stored under the invited account, and g.invited is the way back from the
    // garage to those accounts. The two must stay in step, or invitations into this garage would
    // be missed here.
    for (auto it = g.invited.begin(); it != g.invited.end();) {
        auto list = h.social.invites.find(*it);
        bool still = false;
        if (list != h.social.invites.end()) {
            auto& v = list->second;
            const size_t before = v.size();
            auto drop = [&](const GarageInvite& i) { return i.garage == g.id && pred(*it, i); };
            v.erase(std::remove_if(v.begin(), v.end(), drop), v.end());
            if (v.size() != before) h.social.dirty.insert(*it);
            // The account leaves g.invited only when pred has left it no invitation into this
            // garage.
            still = std::any_of(v.begin(), v.end(), [&](const GarageInvite& i) { return i.garage == g.id; });
            if (v.empty()) h.social.invites.erase(list);
        }
        it = still ? std::next(it) : g.invited.erase(it);
    }
}

// An invitation to `account` into its garage `g` is used up or refused.
void dropInviteOf(Hub& h, Garage& g, int64_t account) {
    // Removes the account's invitations into this garage whoever sent them, from both places that
    // record them. The account is marked even if none was found, so its list is sent afresh.
    auto list = h.social.invites.find(account);
    if (list != h.social.invites.end()) {
        auto& v = list->second;
        v.erase(std::remove_if(v.begin(), v.end(), [&](const GarageInvite& i) { return i.garage == g.id; }), v.end());
        if (v.empty()) h.social.invites.erase(list);
    }
    g.invited.erase(account);
    h.social.dirty.insert(account);
}

// The id must leave the queue before the garage is erased, because matchQueue looks queued garages
// up with at(), which throws on a missing one. `g` refers to nothing once this returns.
void closeGarage(Hub& h, Garage& g) {
    stopSearch(h, g);
    dropInvites(h, g, [](int64_t, const GarageInvite&) { return true; });
    h.social.garages.erase(g.id);
}

// Takes the account out of its garage. The next member hosts when the host leaves (its search stops, since
// the new host did not ask for it); the last one out closes the garage. Leaving a busy garage leaves its race.
void leaveGarage(Hub& h, int64_t account) {
    SocialPlayer* p = player(h, account);
    Garage* g = garageOf(h, account);
    if (!p) return;
    h.social.dirty.insert(account);
    // The rider stops showing as racing at once, while the garage it leaves stays busy until
    // raceEnded.
    if (!p->race.empty()) {
        p->race.clear();
        markFriends(h, account);
    }
    // `g` was looked up before this line because garageOf goes by p->garage.
    p->garage = 0;
    if (!g) return;
    const int at = memberIndex(*g, account);
    if (at < 0) return;
    markGarage(h, *g);
    // Others in the queue are shown a rider total, which is about to drop. It is counted in flush,
    // after the seat is gone, so marking them early is fine.
    if (g->searching) markQueue(h, g->queueEvent);
    g->members.erase(g->members.begin() + at);
    // Invitations go with the member who made them, so nobody can join on the word of a rider who
    // has left.
    dropInvites(h, *g, [account](int64_t, const GarageInvite& i) { return i.from == account; });
    // closeGarage erases the garage, so nothing below may touch `g` in that case.
    if (g->members.empty()) return closeGarage(h, *g);
    if (at == 0) {
        stopSearch(h, *g);
        // A ready flag means nothing in seat 0: lobbyJson shows the host as ready and start checks
        // from seat 1 on.
        g->members[0].ready = false;
    }
}

// The account must be signed in, since its entry is used unchecked, and must sit in no garage,
// since an old seat would not be given up here.
Garage& newGarage(Hub& h, int64_t account) {
    SocialPlayer& p = *player(h, account);
    // The counter is raised before use, so counting from 0 the first garage gets id 1 and 0 stays
    // free to mean "no garage".
    Garage& g = h.social.garages[++h.social.nextGarage];
    g.id = h.social.nextGarage;
    g.members.push_back({account, p.name, false});
    p.garage = g.id;
    h.social.dirty.insert(account);
    return g;
}

std::string boolText(bool b) { return b ? "true" : "false"; }

// Builds the account's whole view from the current state, not a list of changes, so a lobby
// replaces whatever the client showed before. The account must be signed in; flush checks that. If
// friends cannot be read, the rest still goes out.
std::string lobbyJson(Hub& h, int64_t account) {
    SocialPlayer& p = *player(h, account);
    std::vector<FriendLink> links;
    std::string err;
    if (!storeFriendLinks(h.store, account, links, &err)) note(h, "friends of " + p.name + " not read: " + err);
    // Requests first, then friends online, racing and offline, then the player's own requests; names in order.
    auto status = [&](const FriendLink& l) -> std::pair<int, const char*> {
        if (l.state == kFriendAsksMe) return {0, "request"};
        if (l.state == kFriendAskedByMe) return {4, "sent"};
        const SocialPlayer* f = player(h, l.account);
        if (!f) return {3, "offline"};
        return !f->race.empty() ? std::pair<int, const char*>{2, "racing"} : std::pair<int, const char*>{1, "online"};
    };
    // The sort only groups by status. Names stay in order within a group because it is stable and
    // keeps the order storeFriendLinks returned.
    std::stable_sort(links.begin(), links.end(),
                     [&](const FriendLink& a, const FriendLink& b) { return status(a).first < status(b).first; });
    std::string j = "{\"type\":\"lobby\",\"friends\":[";
    for (size_t i = 0; i < links.size(); i++)
        j += std::string(i ? "," : "") + "{\"name\":" + jsonQuote(links[i].name) + ",\"status\":\"" +
             status(links[i]).second + "\"}";
    j += "],\"invites\":[";
    if (auto inv = h.social.invites.find(account); inv != h.social.invites.end()) {
        // One sender is listed once even with invitations into several garages, since the client
        // answers by name and invitationFrom also looks up by name.
        std::set<std::string> seen;
        bool first = true;
        for (const GarageInvite& i : inv->second)
            if (seen.insert(nameKey(i.fromName)).second) {
                j += (first ? "" : ",") + jsonQuote(i.fromName);
                first = false;
            }
    }
    j += "]";
    const Garage* g = garageOf(h, account);
    if (!g) {
        j += ",\"host\":\"\",\"members\":[],\"laps\":1,\"event\":\"\",\"busy\":false}";
        return j;
    }
    j += ",\"host\":" + jsonQuote(g->members[0].name) + ",\"members\":[";
    for (size_t i = 0; i < g->members.size(); i++) {
        const GarageSeat& s = g->members[i];
        const SocialPlayer* m = player(h, s.account);
        // The kit is already JSON text and is inserted unquoted, so a member without one gets the
        // default kit; an empty string here would break the message.
        const std::string kit = m && !m->kit.empty() ? m->kit : on::kitArray(Kit{});
        // The host is ready by hosting.
        j += std::string(i ? "," : "") + "{\"name\":" + jsonQuote(s.name) +
             ",\"ready\":" + boolText(i == 0 || s.ready) + ",\"kit\":" + kit + "}";
    }
    j += "],\"laps\":" + std::to_string(g->laps) + ",\"event\":" + jsonQuote(g->event) +
         ",\"busy\":" + boolText(!g->race.empty());
    // The "queue" key is present only during a search. Its count is at least 1, because the garage
    // that searches counts itself.
    if (g->searching)
        j += ",\"queue\":{\"event\":" + jsonQuote(g->queueEvent) + ",\"since\":" + std::to_string(g->since) +
             ",\"waiting\":" + std::to_string(std::max(1, queueRiders(h, g->queueEvent))) + "}";
    j += "}";
    return j;
}

// Swapping empties the set before anything is sent. Being a set, it gives one lobby to an account
// marked many times, and accounts that have signed out since are passed over. Call it after the
// changes, since lobbies show the state at this moment.
void flush(Hub& h) {
    std::set<int64_t> due;
    due.swap(h.social.dirty);
    for (int64_t a : due)
        if (SocialPlayer* p = player(h, a)) h.out.push_back({p->conn, lobbyJson(h, a), false});
}

// The rider a request names: a valid name of an existing account. Refuses with a notice otherwise.
bool namedAccount(Hub& h, uint64_t conn, const JVal& msg, Account& out) {
    // In these checks type 3 is a JSON string and type 2 a number; a name is tested for its form
    // before it reaches the database.
    const JVal& v = msg.get("name");
    if (v.type != 3 || !validAccountName(v.string)) {
        sendNotice(h, conn, kNoSuchName);
        return false;
    }
    std::string err;
    if (storeFindAccount(h.store, v.string, out, &err)) return true;
    // A failed lookup has two meanings: with `err` filled the database failed, with `err` empty
    // the rider does not exist.
    if (!err.empty()) {
        note(h, "account lookup failed: " + err);
        sendNotice(h, conn, kServerTrouble);
    } else {
        sendNotice(h, conn, "There is no rider called " + v.string + ".");
    }
    return false;
}

// The database's own message goes to the log only; the player gets the general text.
void storeTrouble(Hub& h, uint64_t conn, const std::string& err) {
    note(h, "friends not stored: " + err);
    sendNotice(h, conn, kServerTrouble);
}

// What happens depends on the link as seen from `me`: friends or already asked gives a notice, a
// request from the other side is accepted, and no link creates a new request.
void addFriend(Hub& h, uint64_t conn, int64_t me, const JVal& msg) {
    Account a;
    if (!namedAccount(h, conn, msg, a)) return;
    if (a.id == me) return sendNotice(h, conn, "You can't add yourself.");
    int state = kFriendNone;
    std::string err;
    if (!storeFriendState(h.store, me, a.id, state, &err)) return storeTrouble(h, conn, err);
    if (state == kFriendYes) return sendNotice(h, conn, a.name + " is already your friend.");
    if (state == kFriendAskedByMe) return sendNotice(h, conn, "You have already asked " + a.name + ".");
    if (state == kFriendAsksMe) {
        // Both want it: the request the other sent is accepted.
        bool changed = false;
        // The one who asked comes first and the one who accepts second, hence a.id before me;
        // storeAskFriend below has `me` first for the same reason.
        if (!storeAcceptFriend(h.store, a.id, me, changed, &err)) return storeTrouble(h, conn, err);
    } else {
        int mine = 0, theirs = 0;
        if (!storeFriendCount(h.store, me, mine, &err) || !storeFriendCount(h.store, a.id, theirs, &err))
            return storeTrouble(h, conn, err);
        // A new request is measured against the limit on both sides before anything is written, so
        // a refusal leaves no half-made link.
        if (mine >= kMaxFriendLinks) return sendNotice(h, conn, "Your friends list is full.");
        if (theirs >= kMaxFriendLinks) return sendNotice(h, conn, a.name + "'s friends list is full.");
        if (!storeAskFriend(h.store, me, a.id, h.now(), &err)) return storeTrouble(h, conn, err);
    }
    h.social.dirty.insert(me);
    h.social.dirty.insert(a.id);
}

void acceptFriend(Hub& h, uint64_t conn, int64_t me, const JVal& msg) {
    Account a;
    if (!namedAccount(h, conn, msg, a)) return;
    bool changed = false;
    std::string err;
    if (!storeAcceptFriend(h.store, a.id, me, changed, &err)) return storeTrouble(h, conn, err);
    // Nothing changed for one of two reasons: the two are friends already, as after accepting
    // twice, which passes silently, or there was no request to accept.
    if (!changed) {
        int state = kFriendNone;
        if (storeFriendState(h.store, me, a.id, state, &err) && state == kFriendYes) return;
        return sendNotice(h, conn, "There is no friend request from " + a.name + ".");
    }
    h.social.dirty.insert(me);
    h.social.dirty.insert(a.id);
}

// Ends a friendship, withdraws a request or refuses one. Open garage invitations between the two go too.
void removeFriend(Hub& h, uint64_t conn, int64_t me, const JVal& msg) {
    Account a;
    if (!namedAccount(h, conn, msg, a)) return;
    bool changed = false;
    std::string err;
    if (!storeRemoveFriend(h.store, me, a.id, changed, &err)) return storeTrouble(h, conn, err);
    if (!changed) return sendNotice(h, conn, a.name + " is not on your friends list.");
    // Invitations are made by hosts into their own garages.
    for (auto [from, to] : {std::pair{me, a.id}, std::pair{a.id, me}})
        if (Garage* g = garageOf(h, from))
            dropInvites(h, *g, [from = from, to = to](int64_t invitee, const GarageInvite& i) {
                return invitee == to && i.from == from;
            });
    h.social.dirty.insert(me);
    h.social.dirty.insert(a.id);
}

void invite(Hub& h, uint64_t conn, int64_t me, const JVal& msg) {
    Account a;
    if (!namedAccount(h, conn, msg, a)) return;
    if (a.id == me) return sendNotice(h, conn, "You are in your own garage already.");
    int state = kFriendNone;
    std::string err;
    if (!storeFriendState(h.store, me, a.id, state, &err)) return storeTrouble(h, conn, err);
    if (state != kFriendYes) return sendNotice(h, conn, "You can only invite friends.");
    // Invitations live in memory only and are dropped at sign-out, so there is no inviting a
    // friend who is offline.
    if (!player(h, a.id)) return sendNotice(h, conn, a.name + " is not online.");
    Garage* g = garageOf(h, me);
    // Inviting without a garage opens one with the inviter as host. This comes after the checks on
    // the friend, so a refusal there leaves no new garage behind.
    if (!g) g = &newGarage(h, me);
    if (!isHost(*g, me)) return sendNotice(h, conn, "Only the garage host can invite riders.");
    if (!g->race.empty()) return sendNotice(h, conn, kWaitForRace);
    if (memberIndex(*g, a.id) >= 0) return sendNotice(h, conn, a.name + " is already in your garage.");
    if (int(g->members.size()) >= kGarageSize) return sendNotice(h, conn, "Your garage is full.");
    auto& list = h.social.invites[a.id];
    // Inviting the same friend again adds no second entry.
    const bool already = std::any_of(list.begin(), list.end(),
                                     [&](const GarageInvite& i) { return i.garage == g->id && i.from == me; });
    if (!already) list.push_back({g->id, me, player(h, me)->name});
    // Both records are needed: the garage uses this set to withdraw its invitations, and the
    // invited player's sign-out uses the list.
    g->invited.insert(a.id);
    h.social.dirty.insert(a.id);
    h.social.dirty.insert(me);
}

// The open invitation from the named rider, with the garage it leads into.
Garage* invitationFrom(Hub& h, int64_t me, const JVal& msg) {
    const JVal& v = msg.get("name");
    if (v.type != 3 || !validAccountName(v.string)) return nullptr;
    auto inv = h.social.invites.find(me);
    if (inv == h.social.invites.end()) return nullptr;
    const std::string key = nameKey(v.string);
    // The first match by name whose garage still exists wins; an entry leading to a closed garage
    // is skipped.
    for (const GarageInvite& i : inv->second)
        if (nameKey(i.fromName) == key)
            if (auto g = h.social.garages.find(i.garage); g != h.social.garages.end()) return &g->second;
    return nullptr;
}

// The checks run before leaveGarage, so a refused join costs the player neither its seat nor its
// present garage.
void join(Hub& h, uint64_t conn, int64_t me, const JVal& msg) {
    Garage* g = invitationFrom(h, me, msg);
    if (!g) {
        // The client showed an invitation that is gone, so it gets a fresh lobby along with the
        // notice.
        h.social.dirty.insert(me);
        return sendNotice(h, conn, "That invitation is no longer open.");
    }
    if (memberIndex(*g, me) >= 0) return dropInviteOf(h, *g, me);
    // The invitation is kept here, so the player can use it after the race; a full garage, below,
    // uses it up.
    if (!g->race.empty()) return sendNotice(h, conn, "That garage is racing. Try again after the race.");
    if (int(g->members.size()) >= kGarageSize) {
        dropInviteOf(h, *g, me);
        return sendNotice(h, conn, "That garage is full.");
    }
    if (Garage* mine = garageOf(h, me); mine && !mine->race.empty()) return sendNotice(h, conn, kWaitForRace);
    const int64_t gid = g->id;
    leaveGarage(h, me);  // may close a garage, so `g` is looked up again
    // at() finds the garage: the player was not a member of it, so leaveGarage cannot have closed
    // it.
    Garage& into = h.social.garages.at(gid);
    dropInviteOf(h, into, me);
    SocialPlayer* p = player(h, me);
    // New members take the last seat and are not ready, so the host's seat is untouched and the
    // host has to wait for them.
    into.members.push_back({me, p->name, false});
    p->garage = gid;
    markGarage(h, into);
    // A garage that is searching goes on searching with its new member, so the others in the queue
    // see a higher count.
    if (into.searching) markQueue(h, into.queueEvent);
}

void decline(Hub& h, int64_t me, const JVal& msg) {
    if (Garage* g = invitationFrom(h, me, msg)) dropInviteOf(h, *g, me);
    // Marked even when no invitation was found, so a client with an outdated list is put right.
    h.social.dirty.insert(me);
}

// The garage the player hosts, or null after telling why not.
Garage* hostedGarage(Hub& h, uint64_t conn, int64_t me, const char* notHost) {
    Garage* g = garageOf(h, me);
    if (!g) {
        sendNotice(h, conn, kNotInGarage);
        // The client believed it was in a garage, so its view is sent again.
        h.social.dirty.insert(me);
        return nullptr;
    }
    if (!isHost(*g, me)) {
        sendNotice(h, conn, notHost);
        return nullptr;
    }
    return g;
}

void kick(Hub& h, uint64_t conn, int64_t me, const JVal& msg) {
    Garage* g = hostedGarage(h, conn, me, "Only the garage host can remove riders.");
    if (!g) return;
    const JVal& v = msg.get("name");
    if (v.type != 3 || !validAccountName(v.string)) return sendNotice(h, conn, kNoSuchName);
    int at = -1;
    // Starts at seat 1, so hosts cannot remove themselves this way.
    for (size_t i = 1; i < g->members.size(); i++)
        if (nameKey(g->members[i].name) == nameKey(v.string)) at = int(i);
    if (at < 0) return sendNotice(h, conn, v.string + " is not in your garage.");
    if (!g->race.empty()) return sendNotice(h, conn, kWaitForRace);
    // The account is copied out first because leaveGarage erases the seat it is read from.
    const int64_t who = g->members[size_t(at)].account;
    leaveGarage(h, who);
    if (SocialPlayer* p = player(h, who))
        sendNotice(h, p->conn, "You were removed from " + player(h, me)->name + "'s garage.");
}

void setLaps(Hub& h, uint64_t conn, int64_t me, const JVal& msg) {
    Garage* g = hostedGarage(h, conn, me, "Only the garage host can set the laps.");
    if (!g) return;
    const JVal& v = msg.get("laps");
    if (v.type != 2 || !(v.number == 1 || v.number == 3 || v.number == 5))
        return sendNotice(h, conn, "Laps must be 1, 3 or 5.");
    // A tournament fixes its laps, and a race under way keeps its own.
    if (g->event.empty() && g->race.empty()) g->laps = int(v.number);
    // Marked even when the laps stay as they were, so a client that already shows the new number
    // is set back.
    markGarage(h, *g);
}

// An event id of a request: "" or an event of the calendar. Refuses with a notice otherwise.
bool requestedEvent(Hub& h, uint64_t conn, const JVal& v, const EventInfo*& e) {
    // True with `e` null means a valid request for no tournament; callers must tell that apart
    // from false, where the notice has been sent.
    e = nullptr;
    if (v.type != 3 || (!v.string.empty() && !validEventId(v.string))) {
        sendNotice(h, conn, kNoSuchEvent);
        return false;
    }
    if (v.string.empty()) return true;
    e = findEventInfo(h.events, v.string);
    if (!e) sendNotice(h, conn, kNoSuchEvent);
    return e != nullptr;
}

// The event need not be live to be chosen, since start checks that. The choice does not touch a
// search under way, which has its own queueEvent.
void enter(Hub& h, uint64_t conn, int64_t me, const JVal& msg) {
    Garage* g = hostedGarage(h, conn, me, "Only the garage host can choose the tournament.");
    if (!g) return;
    const EventInfo* e = nullptr;
    if (!requestedEvent(h, conn, msg.get("id"), e)) return;
    if (!g->race.empty()) return sendNotice(h, conn, kWaitForRace);
    if (e) {
        g->event = e->id;
        g->laps = e->laps;
    } else {
        g->event.clear();
        // Leaving a tournament keeps its laps only if a host could have set them: 3 stays 3, while
        // 4 would fall back to kGarageLaps.
        if (g->laps != 1 && g->laps != 3 && g->laps != 5) g->laps = kGarageLaps;
    }
    markGarage(h, *g);
}

// Each request flips the flag. The host, at seat 0, is left out, and flags are frozen while the
// garage races.
void ready(Hub& h, uint64_t conn, int64_t me) {
    Garage* g = garageOf(h, me);
    if (!g) {
        h.social.dirty.insert(me);
        return sendNotice(h, conn, kNotInGarage);
    }
    const int at = memberIndex(*g, me);
    if (at > 0 && g->race.empty()) g->members[size_t(at)].ready = !g->members[size_t(at)].ready;
    markGarage(h, *g);
}

// Starts the garage's own race with the seats in order as the grid, host first. If the race cannot
// start, startRace tells the riders, so its result is not needed here.
void start(Hub& h, uint64_t conn, int64_t me) {
    Garage* g = hostedGarage(h, conn, me, "Only the garage host can start the race.");
    if (!g) return;
    if (!g->race.empty()) return sendNotice(h, conn, kWaitForRace);
    if (g->searching) return sendNotice(h, conn, "Cancel the search to start a race of your own.");
    if (g->members.size() < 2) return sendNotice(h, conn, "Invite a friend to start.");
    for (size_t i = 1; i < g->members.size(); i++)
        if (!g->members[i].ready) return sendNotice(h, conn, "Wait until everyone is ready.");
    if (!g->event.empty()) {
        const EventInfo* e = findEventInfo(h.events, g->event);
        // Checked at the start because the tournament may have been chosen before it opened or may
        // have ended since.
        if (!e || !eventLive(*e, h.now())) return sendNotice(h, conn, kNotLive);
    }
    std::vector<std::string> grid;
    for (const GarageSeat& s : g->members) grid.push_back(s.name);
    startRace(h, grid, g->event, g->laps);
}

// Forms races from a queue: garages are taken whole, oldest first, skipping any that would overfill the grid.
// A race starts as soon as the grid is full, or once the oldest garage has waited long enough with at least two
// riders found.
void matchQueue(Hub& h, const std::string& event) {
    // Goes round until the queue has too few riders for a race. Each round shortens the queue,
    // because startRace takes the picked garages out whether it succeeds or fails.
    for (;;) {
        auto q = h.social.queues.find(event);
        if (q == h.social.queues.end() || q->second.empty()) return;
        std::vector<int64_t> pick;
        int riders = 0;
        // The front garage has waited longest, because find appends at the back with the current
        // time.
        const int64_t oldest = h.social.garages.at(q->second.front()).since;
        for (int64_t gid : q->second) {
            const int n = int(h.social.garages.at(gid).members.size());
            // Skipping, not stopping, lets smaller garages fill the gaps. With a grid of 8 and
            // garages of 4, 3, 2 and 1, the count goes 4, 7, passes over the 2 and reaches 8 with
            // the last.
            if (riders + n > kGridSize) continue;
            pick.push_back(gid);
            riders += n;
        }
        // The two riders may come from a single garage: after the wait, a pair searching together
        // races even if nobody else turned up.
        if (!(riders >= kGridSize || (riders >= 2 && h.now() - oldest >= h.social.matchWaitMs))) return;
        int laps = kQuickRaceLaps;
        if (!event.empty())
            if (const EventInfo* e = findEventInfo(h.events, event)) laps = e->laps;
        std::vector<std::string> grid;
        for (int64_t gid : pick)
            for (const GarageSeat& s : h.social.garages.at(gid).members) grid.push_back(s.name);
        startRace(h, grid, event, laps);  // takes the garages out of the queue
    }
}

void find(Hub& h, uint64_t conn, int64_t me, const JVal& msg) {
    const EventInfo* e = nullptr;
    if (!requestedEvent(h, conn, msg.get("event"), e)) return;
    if (e && !eventLive(*e, h.now())) return sendNotice(h, conn, kNotLive);
    Garage* g = garageOf(h, me);
    // A player searching alone gets a garage of one, so a queue holds nothing but garage ids.
    if (!g) g = &newGarage(h, me);
    if (!isHost(*g, me))
        return sendNotice(h, conn, "Only the garage host can search. Leave the garage to search on your own.");
    if (!g->race.empty()) return sendNotice(h, conn, kWaitForRace);
    const std::string event = e ? e->id : std::string();
    markGarage(h, *g);
    // Asking again for the same event keeps the place in the queue and the waiting time; another
    // event means starting again at the back.
    if (g->searching && g->queueEvent == event) return;
    stopSearch(h, *g);
    g->searching = true;
    g->queueEvent = event;
    g->since = h.now();
    h.social.queues[event].push_back(g->id);
    markQueue(h, event);
    // Tried at once, since this garage may complete the grid; otherwise socialTick tries again.
    matchQueue(h, event);
}

void cancel(Hub& h, uint64_t conn, int64_t me) {
    Garage* g = hostedGarage(h, conn, me, "Only the garage host can cancel the search.");
    if (!g) return;
    stopSearch(h, *g);
    markGarage(h, *g);
}

// JSON has no way to write infinity or NaN, so these become 0.000. Other values get three
// decimals: 1.5 gives 1.500.
std::string number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", std::isfinite(v) ? v : 0.0);
    return buf;
}

std::string boardRowJson(const BoardEntry& e, int rank, bool isFriend) {
    return "{\"rank\":" + std::to_string(rank) + ",\"name\":" + jsonQuote(e.name) + ",\"points\":" +
           std::to_string(e.points) + ",\"matches\":" + std::to_string(e.matches) + ",\"wins\":" +
           std::to_string(e.wins) + ",\"podiums\":" + std::to_string(e.podiums) + ",\"hits\":" +
           std::to_string(e.hits) + ",\"average\":" + number(e.average) + ",\"best\":" + std::to_string(e.best) +
           ",\"friend\":" + boolText(isFriend) + "}";
}

// Rows in ranking order; riders level on points, wins and best time share a rank.
void board(Hub& h, uint64_t conn, int64_t me, const JVal& msg) {
    const JVal& v = msg.get("id");
    if (v.type != 3 || !validEventId(v.string)) return sendNotice(h, conn, kNoSuchEvent);
    std::vector<BoardEntry> rows;
    std::vector<FriendLink> links;
    std::string err;
    if (!storeBoard(h.store, v.string, rows, &err) || !storeFriendLinks(h.store, me, links, &err)) {
        note(h, "board not read: " + err);
        return sendNotice(h, conn, kServerTrouble);
    }
    std::set<int64_t> friends;
    // Only accepted friends are highlighted on the board, not open requests.
    for (const FriendLink& l : links)
        if (l.state == kFriendYes) friends.insert(l.account);
    std::string j = "{\"type\":\"board\",\"id\":" + jsonQuote(v.string) + ",\"rows\":[";
    std::string mine;
    int rank = 0;
    for (size_t i = 0; i < rows.size(); i++) {
        const BoardEntry& e = rows[i];
        // A tied row keeps the rank above it, and the next different row takes its position.
        // Points of 50, 40, 40 and 30, with the 40s also level on wins and best time, give ranks
        // 1, 2, 2 and 4.
        if (i == 0 || e.points != rows[i - 1].points || e.wins != rows[i - 1].wins || e.best != rows[i - 1].best)
            rank = int(i) + 1;
        const std::string row = boardRowJson(e, rank, friends.count(e.account) > 0);
        // The list stops after kBoardRows, but the loop goes on so that a player further down
        // still gets its own row under "me".
        if (i < size_t(kBoardRows)) j += (i ? "," : "") + row;
        if (e.account == me) mine = row;
    }
    j += "]";
    if (!mine.empty()) j += ",\"me\":" + mine;
    j += "}";
    h.out.push_back({conn, std::move(j), false});
}

// A small budget per player, so one client cannot keep the server writing or pushing lobbies to others.
bool withinBudget(Hub& h, SocialPlayer& p) {
    // Tokens flow back with time: an empty budget has 5 after one second and is full at 20 after
    // four. Fractions are kept, so frequent requests lose nothing to rounding, and a clock that
    // steps back adds nothing.
    const int64_t now = h.now();
    p.tokens = std::min(kBurst, p.tokens + double(std::max<int64_t>(now - p.last, 0)) * kRefillPerSec / 1000.0);
    p.last = now;
    if (p.tokens < 1) return false;
    p.tokens -= 1;
    return true;
}

}  // namespace

void socialSignedIn(Hub& h, uint64_t conn) {
    auto c = h.conns.find(conn);
    if (c == h.conns.end() || !c->second.account) return;
    const int64_t account = c->second.account;
    // An account that signs in on a second connection keeps its entry, and with it its garage,
    // race and spent budget. Only the connection is replaced, after which requests and the
    // sign-out of the old one are ignored.
    auto [it, fresh] = h.social.players.try_emplace(account);
    SocialPlayer& p = it->second;
    p.conn = conn;
    p.name = c->second.name;
    if (fresh) {
        p.tokens = kBurst;
        p.last = h.now();
        Account a;
        std::string err;
        // Re-normalised, so a hand-edited database cannot put anything but a kit into the lobby's JSON.
        if (storeAccountById(h.store, account, a, &err) && !a.kit.empty())
            p.kit = on::kitArray(on::readKit(parseJson(a.kit)));
        // Friends hear of it only when the account was not online before.
        markFriends(h, account);
    }
    h.social.dirty.insert(account);
    flush(h);
}

void socialSignedOut(Hub& h, uint64_t conn) {
    auto c = h.conns.find(conn);
    if (c == h.conns.end() || !c->second.account) return;
    const int64_t account = c->second.account;
    SocialPlayer* p = player(h, account);
    if (!p || p->conn != conn) return;  // the account went on on another connection
    // This must come before the player's entry is erased, because leaveGarage finds the garage
    // through it.
    leaveGarage(h, account);
    if (auto inv = h.social.invites.find(account); inv != h.social.invites.end()) {
        // Each garage that invited the player also forgets it, so no invited set names an account
        // without an invitation.
        for (const GarageInvite& i : inv->second)
            if (auto g = h.social.garages.find(i.garage); g != h.social.garages.end()) g->second.invited.erase(account);
        h.social.invites.erase(inv);
    }
    h.social.players.erase(account);
    // leaveGarage has just marked this account, which has no lobby to receive any more.
    h.social.dirty.erase(account);
    // Works without the player's entry, as it reads the friends from the database; the lobbies
    // then find no entry and show the player offline.
    markFriends(h, account);
    flush(h);
}

// kitArray must be valid JSON array text, since lobbyJson inserts it unquoted. Saving the same kit
// again sends nothing, and only the player's garage is told of a new one.
void socialKitSaved(Hub& h, uint64_t conn, const std::string& kitArray) {
    auto c = h.conns.find(conn);
    if (c == h.conns.end()) return;
    SocialPlayer* p = player(h, c->second.account);
    if (!p || p->conn != conn || p->kit == kitArray) return;
    p->kit = kitArray;
    if (Garage* g = garageOf(h, c->second.account)) markGarage(h, *g);
    flush(h);
}

// False means the type is not one of these and the caller may try elsewhere. True means the
// message was dealt with, even if it was dropped or refused.
bool socialMessage(Hub& h, uint64_t conn, const std::string& type, const JVal& msg) {
    static const char* const kTypes[] = {"add",   "remove", "accept", "invite", "join", "decline", "kick", "create",
                                         "leave", "laps",   "enter",  "start",  "ready", "find",   "cancel", "board"};
    if (std::none_of(std::begin(kTypes), std::end(kTypes), [&](const char* t) { return type == t; })) return false;
    auto c = h.conns.find(conn);
    if (c == h.conns.end() || !c->second.account) return true;
    const int64_t me = c->second.account;
    SocialPlayer* p = player(h, me);
    if (!p || p->conn != conn) return true;
    // The budget is checked before any handler runs, so a refused request reaches neither the
    // database nor other players.
    if (!withinBudget(h, *p)) {
        sendNotice(h, conn, kSlowDown);
        return true;
    }
    if (type == "add") addFriend(h, conn, me, msg);
    else if (type == "remove") removeFriend(h, conn, me, msg);
    else if (type == "accept") acceptFriend(h, conn, me, msg);
    else if (type == "invite") invite(h, conn, me, msg);
    else if (type == "join") join(h, conn, me, msg);
    else if (type == "decline") decline(h, me, msg);
    else if (type == "kick") kick(h, conn, me, msg);
    else if (type == "create") {
        if (!garageOf(h, me)) newGarage(h, me);
        h.social.dirty.insert(me);
    } else if (type == "leave") leaveGarage(h, me);
    else if (type == "laps") setLaps(h, conn, me, msg);
    else if (type == "enter") enter(h, conn, me, msg);
    else if (type == "start") start(h, conn, me);
    else if (type == "ready") ready(h, conn, me);
    else if (type == "find") find(h, conn, me, msg);
    else if (type == "cancel") cancel(h, conn, me);
    else if (type == "board") board(h, conn, me, msg);
    flush(h);
    return true;
}

void socialTick(Hub& h) {
    const int64_t now = h.now();
    // The names are copied first because stopSearch erases queues that become empty, which would
    // upset a loop over the map itself.
    std::vector<std::string> events;
    for (auto& [event, q] : h.social.queues) events.push_back(event);
    for (const std::string& event : events) {
        const EventInfo* e = event.empty() ? nullptr : findEventInfo(h.events, event);
        if (!event.empty() && (!e || !eventLive(*e, now))) {
            // Copied as well: stopSearch removes ids from this very list.
            std::vector<int64_t> gids = h.social.queues[event];
            for (int64_t gid : gids)
                if (auto g = h.social.garages.find(gid); g != h.social.garages.end()) {
                    stopSearch(h, g->second);
                    // Seat 0 is there to read, because a garage is closed when its last member
                    // leaves.
                    if (SocialPlayer* host = player(h, g->second.members[0].account))
                        sendNotice(h, host->conn, "The tournament has ended, so the search stopped.");
                }
            h.social.queues.erase(event);
            continue;
        }
        // Needed on every tick because the oldest garage's wait can run out without any new
        // request coming in.
        matchQueue(h, event);
    }
    flush(h);
}

// Only this rider stops showing as racing. It keeps its seat, and the garage stays busy until
// raceEnded.
void socialLeftRace(Hub& h, uint64_t conn) {
    auto c = h.conns.find(conn);
    if (c == h.conns.end()) return;
    SocialPlayer* p = player(h, c->second.account);
    if (!p || p->conn != conn || p->race.empty()) return;
    p->race.clear();
    markFriends(h, c->second.account);
    h.social.dirty.insert(c->second.account);
    flush(h);
}

std::string startRace(Hub& h, const std::vector<std::string>& grid, const std::string& eventId, int laps) {
    std::vector<std::pair<int64_t, SocialPlayer*>> riders;
    for (const std::string& name : grid) {
        int64_t account = 0;
        // Names that are not signed in are passed over here.
        if (SocialPlayer* p = playerByName(h, name, &account)) riders.push_back({account, p});
    }
    std::string id, err;
    if (!raceStart(h, grid, eventId, laps, &id, &err)) {
        note(h, "race not started: " + err);
        for (auto& [account, p] : riders) {
            // The search has to stop on failure too; otherwise matchQueue would pick the same
            // garages again without end.
            if (Garage* g = garageOf(h, account)) stopSearch(h, *g);
            sendNotice(h, p->conn, "The race could not start: " + err);
        }
        flush(h);
        return {};
    }
    RaceEntry& r = h.social.races[id];
    r.grid = grid;
    r.event = eventId;
    r.laps = laps;
    for (auto& [account, p] : riders) {
        Garage* g = garageOf(h, account);
        // Even a garage whose riders were left off the grid stops searching, which keeps
        // matchQueue from looping on it.
        if (g) stopSearch(h, *g);
        if (!raceRiding(h, p->name)) continue;  // the room left it off the grid
        p->race = id;
        markFriends(h, account);
        h.social.dirty.insert(account);
        // Several riders may share a garage: the first one sets its race and lists it, and for the
        // rest the ids already match, so it is listed once.
        if (g && g->race != id) {
            g->race = id;
            r.garages.push_back(g->id);
            markGarage(h, *g);
        }
    }
    flush(h);
    return id;
}

// An unknown race id does nothing, so a second call for the same race is harmless.
void raceEnded(Hub& h, const std::string& race) {
    auto it = h.social.races.find(race);
    if (it == h.social.races.end()) return;
    for (int64_t gid : it->second.garages) {
        auto g = h.social.garages.find(gid);
        // The garage may have closed during the race, or may no longer belong to it; either way it
        // is left alone.
        if (g == h.social.garages.end() || g->second.race != race) continue;
        g->second.race.clear();
        // Everyone has to say they are ready again before the next race.
        for (GarageSeat& s : g->second.members) s.ready = false;
        markGarage(h, g->second);
    }
    // Riders are cleared by player, not through the garages, because startRace also takes riders
    // who sit in no garage.
    for (auto& [account, p] : h.social.players)
        if (p.race == race) {
            p.race.clear();
            markFriends(h, account);
            h.social.dirty.insert(account);
        }
    h.social.races.erase(it);
    flush(h);
}
