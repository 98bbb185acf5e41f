// What the online race overlays show, apart from how it is drawn: the provisional order while the others are
// still riding, and the official table once the server's results are in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TourneyEvent;

// One line of the provisional order: "position   name" on the left, the finish time or "racing" on the right.
struct ProvisionalLine {
    std::string left, right;
};
std::vector<ProvisionalLine> provisionalLines();

struct OnlineResultLine {
    int place = 0;
    std::string name, time, hits, points;  // points: "+N", empty outside a tournament race
    bool own = false;
};

struct OnlineResultsView {
    std::string title;
    uint32_t titleColour = 0xFFFFFF;
    std::string subtitle;
    const TourneyEvent* event = nullptr;  // the tournament of the race; null for a garage race
    std::vector<OnlineResultLine> rows;
};
// The official table from the results of the online race.
OnlineResultsView onlineResultsView();
// "YOU WIN" for place 1, else "FINISHED " with the place and its English suffix ("FINISHED 0th" without one).
std::string onlineResultsTitle(int place, uint32_t& colour);
