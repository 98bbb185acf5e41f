// The online race overlays: the results card at the end of an online race, the pause card of an online race
// (the race runs on underneath), and the garage invitation over the menus.
#include "online/overlays.h"

#include <algorithm>

#include "app/input.h"
#include "online/net.h"
#include "online/netrace.h"
#include "online/screens.h"
#include "online/session.h"
#include "online/tourney.h"
#include "render/gfx.h"
#include "sim/race.h"
#include "ui/kit.h"
#include "ui/screens.h"

namespace {

constexpr uint32_t kGold = 0xFFC653;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kHead = 0x9CAABA;

const char* const kLeaveMsg = "{\"type\":\"leave\"}";

// Leaving outranks a time, so a rider who left shows "left" even if ms is set. formatTime is given
// seconds: 83500 ms becomes 83.5.
std::string resultTime(const ResultRow& r) {
    if (r.left) return "left";
    if (r.ms > 0) return formatTime(float(r.ms / 1000));
    return "DNF";
}

void rect(float x0, float y0, float x1, float y1, Colour c) { gfx.quad({x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, c); }

// Leaving by the player: the server hears it first, then the client ends the race.
void leaveRunningRace() {
    net.send(kLeaveMsg);
    on::leaveRace();
}

}  // namespace

bool onlinePauseOpen() { return on::netRace.pauseOpen; }

// Built from the local standings, so it can be shown before the server has sent its results. The
// position is simply the index plus one.
std::vector<ProvisionalLine> provisionalLines() {
    std::vector<ProvisionalLine> out;
    const std::vector<Rider*> order = race.standings();
    for (size_t i = 0; i < order.size(); ++i) {
        const Rider* r = order[i];
        out.push_back({std::to_string(i + 1) + "   " + r->name, r->finishTime > 0 ? formatTime(r->finishTime) : "racing"});
    }
    return out;
}

std::string onlineResultsTitle(int place, uint32_t& colour) {
    if (place == 1) {
        colour = kGold;
        return "YOU WIN";
    }
    // The place is the index, capped at 4: place 3 gives "rd", place 7 reads entry 4 and gives
    // "th".
    static const char* const suffix[5] = {"th", "st", "nd", "rd", "th"};
    colour = kWhite;
    return "FINISHED " + std::to_string(place) + suffix[std::clamp(place, 0, 4)];
}

OnlineResultsView onlineResultsView() {
    OnlineResultsView v;
    // A null event marks a garage race; it picks the subtitle and decides whether points and the
    // leaderboard button appear.
    v.event = on::findEvent(on::netRace.eventId);
    // Stays 0 when the player has no row, and the title then reads "FINISHED 0th".
    int place = 0;
    for (const ResultRow& r : on::netRace.results)
        if (r.name == on::accountName) place = r.place;
    v.title = onlineResultsTitle(place, v.titleColour);
    v.subtitle = v.event ? v.event->name + "  \x7f  tournament race" : "Garage race  \x7f  Davezazur Ezizadi";
    for (const ResultRow& r : on::netRace.results) {
        OnlineResultLine line;
        line.place = r.place;
        line.name = r.name;
        line.time = resultTime(r);
        line.hits = std::to_string(r.hits);
        if (v.event) line.points = "+" + std::to_string(r.points);
        line.own = r.name == on::accountName;
        v.rows.push_back(std::move(line));
    }
    return v;
}

// Draws the card and handles its buttons in the same call, so it has to run in every frame in
// which the card should show. Until resultsIn is set it shows the local order, after that the
// server's table.
void onlineResults() {
    const float u = uiUnit(), W = float(gfx.width), H = float(gfx.height);
    rect(0, 0, W, H, hexColour(0x000000, 0.5f));
    // Centres a card 980 units wide: at a width of 1920 and a unit of 1 it starts at 470.
    const float x0 = (W - 980 * u) / 2;

    if (!on::netRace.resultsIn) {
        panel(x0, 110 * u, 980 * u, 420 * u, 0.92f);
        gfx.text(x0 + 40 * u, 140 * u, 56 * u, hexColour(kGold), "FINISHED", 0, -0.2f);
        gfx.text(x0 + 44 * u, 210 * u, 26 * u, hexColour(kPaper, 0.8f), "Waiting for the others to cross the line...");
        const std::vector<ProvisionalLine> lines = provisionalLines();
        for (size_t i = 0; i < lines.size(); ++i) {
            const float y = 270 * u + 46 * u * float(i);
            gfx.text(x0 + 50 * u, y, 28 * u, hexColour(kWhite), lines[i].left);
            gfx.text(x0 + 930 * u, y, 28 * u, hexColour(kPaper), lines[i].right, 2);
        }
        if (button(x0 + 40 * u, 450 * u, 280 * u, 56 * u, "LEAVE RACE", false)) leaveRunningRace();
        return;
    }

    const OnlineResultsView v = onlineResultsView();
    const float n = float(v.rows.size());
    // The card grows by 60 units per row, the same step as the rows below; change both together.
    panel(x0, 110 * u, 980 * u, (330 + 60 * n) * u, 0.92f);
    gfx.text(x0 + 40 * u, 136 * u, 64 * u, hexColour(v.titleColour), v.title, 0, -0.2f);
    gfx.text(x0 + 44 * u, 210 * u, 24 * u, hexColour(kPaper, 0.7f), v.subtitle);
    gfx.text(x0 + 130 * u, 260 * u, 20 * u, hexColour(kHead), "RIDER");
    gfx.text(x0 + 600 * u, 260 * u, 20 * u, hexColour(kHead), "TIME", 2);
    gfx.text(x0 + 740 * u, 260 * u, 20 * u, hexColour(kHead), "HITS", 2);
    if (v.event) gfx.text(x0 + 930 * u, 260 * u, 20 * u, hexColour(kHead), "POINTS", 2);
    for (size_t i = 0; i < v.rows.size(); ++i) {
        const OnlineResultLine& r = v.rows[i];
        const float y = 300 * u + 60 * u * float(i);
        // Drawn before the row's text so that the highlight lies behind it.
        if (r.own) rect(x0 + 30 * u, y - 8 * u, x0 + 950 * u, y + 46 * u, hexColour(kLime, 0.16f));
        gfx.text(x0 + 50 * u, y, 30 * u, hexColour(r.place == 1 ? kGold : kWhite), std::to_string(r.place));
        gfx.text(x0 + 130 * u, y, 30 * u, hexColour(kWhite), r.name);
        gfx.text(x0 + 600 * u, y, 30 * u, hexColour(kPaper), r.time, 2);
        gfx.text(x0 + 740 * u, y, 30 * u, hexColour(kPaper), r.hits, 2);
        if (v.event) gfx.text(x0 + 930 * u, y, 30 * u, hexColour(kGold), r.points, 2);
    }

    // The same sum as the card's height, but the card starts at 110. With four rows the buttons
    // run from 570 to 632 in a card that ends at 680, which leaves 48 below them.
    const float by = (330 + 60 * n) * u;
    if (button(x0 + 40 * u, by, 340 * u, 62 * u, "BACK TO GARAGE", true) || keysPressed[VkReturn] ||
        keysPressed[VkEscape]) {
        on::leaveRace();  // the server has already ended the race: nothing to tell it
        return;
    }
    if (v.event && button(x0 + 400 * u, by, 300 * u, 62 * u, "LEADERBOARD", false)) {
        // Copied before leaving, so the id no longer depends on the event behind the pointer.
        const std::string id = v.event->id;
        on::leaveRace();
        // Has to follow leaveRace, which sets the multiplayer screen itself.
        screen = ScreenTournaments;
        selectedEventId = id;
        tourneyView = 2;
        on::requestBoard(id);
    }
}

// Touches only pauseOpen and not race.paused, so the simulation carries on. Like the results card,
// it draws and reacts in one call.
void onlinePause() {
    const float u = uiUnit(), W = float(gfx.width);
    const float x0 = (W - 560 * u) / 2;
    panel(x0, 380 * u, 560 * u, 250 * u, 0.94f);
    gfx.text(x0 + 40 * u, 406 * u, 44 * u, hexColour(kWhite), "ONLINE RACE", 0, -0.15f);
    gfx.text(x0 + 40 * u, 464 * u, 22 * u, hexColour(kPaper, 0.7f), "The race keeps going while this is open.");
    if (button(x0 + 40 * u, 530 * u, 220 * u, 60 * u, "KEEP RIDING", true) || keysPressed[VkEscape]) {
        on::netRace.pauseOpen = false;
        // Returns before the second button, so one frame can't both close the card and leave the
        // race.
        return;
    }
    // pauseOpen needs no clearing here, because leaveRace resets the whole of netRace.
    if (button(x0 + 280 * u, 530 * u, 240 * u, 60 * u, "LEAVE RACE", false)) leaveRunningRace();
}

void inviteOverlay() {
    // The card stays away from the multiplayer screen and from a running online race.
    if (on::invites.empty() || screen == ScreenMultiplayer || on::netRace.active) return;
    // One invitation is shown at a time. The name is a copy, so it stays valid whatever happens to
    // the list during the call.
    const std::string name = on::invites.front();
    const float u = uiUnit(), W = float(gfx.width);
    const float x0 = W - 620 * u - 40 * u;
    rect(x0, 96 * u, x0 + 620 * u, 226 * u, hexColour(kInk, 0.96f));
    rect(x0, 96 * u, x0 + 6 * u, 226 * u, hexColour(kGold));
    gfx.text(x0 + 28 * u, 114 * u, 20 * u, hexColour(kGold), "GARAGE INVITE");
    gfx.text(x0 + 28 * u, 140 * u, 28 * u, hexColour(kPaper), name + " wants you in their garage");
    if (button(x0 + 28 * u, 178 * u, 150 * u, 38 * u, "JOIN", true)) {
        net.send("{\"type\":\"join\",\"name\":" + jsonQuote(name) + "}");
        // The screen changes without waiting for the server's answer, and that also hides this
        // card.
        screen = ScreenMultiplayer;
        return;
    }
    // Declining just tells the server. The list isn't changed here, so the card stays until the
    // entry is removed elsewhere.
    if (button(x0 + 190 * u, 178 * u, 150 * u, 38 * u, "DECLINE", false))
        net.send("{\"type\":\"decline\",\"name\":" + jsonQuote(name) + "}");
}
