// The online race overlays on the recording renderer: what the results card says, what its buttons and keys do,
// the pause card's buttons, and where the garage invitation shows.
#include <gtest/gtest.h>

#include "app/input.h"
#include "app/seams.h"
#include "online/overlays.h"
#include "online/screens.h"
#include "online_race_fixture.h"
#include "ui/kit.h"

namespace {

// Adds one tournament event to the online race fixture, with helpers that fake a click, end a
// frame and put the server's results in place. A test sets the input first, then calls the
// overlay's function, which both draws and reacts, and then endFrame(), so that one input acts on
// one frame.
struct Overlays : OnlineRace {
    void SetUp() override {
        // The base fixture is set up first and torn down last, so the event is added to and
        // removed from a state that is already prepared.
        OnlineRace::SetUp();
        TourneyEvent cup;
        cup.id = "cup";
        cup.name = "Winter Cup";
        on::events.push_back(cup);
    }
    // The lists, the selected event and the keys are globals, so whatever stays in them would show
    // up in the next test of the same process.
    void TearDown() override {
        on::events.clear();
        on::invites.clear();
        selectedEventId.clear();
        tourneyView = 0;
        for (auto& k : keysPressed) k = 0;
        OnlineRace::TearDown();
    }
    // Only places the pointer and raises the click flag. Nothing reacts until the test calls the
    // overlay's function, so that call has to follow in the same frame.
    void click(float x, float y) {
        moveTo(x, y);
        mouseClicked = true;
    }
    // Moves the pointer off the window and releases the keys, so the next frame doesn't act on the
    // same input again.
    void endFrame() {
        nextFrame();
        moveTo(-1, -1);
        for (auto& k : keysPressed) k = 0;
    }
    // The server's results with these rows, the race still on the results card.
    void results(const std::vector<ResultRow>& rows) {
        // The rows alone are not enough: resultsIn is what tells final results from the
        // provisional list, and the race must be finished with its results shown for the card to
        // apply.
        on::netRace.results = rows;
        on::netRace.resultsIn = true;
        race.phase = PhaseFinished;
        race.resultsShown = true;
    }
    // A 1920 x 1080 window: one layout unit is one pixel, the cards' left edges are fixed.
    static constexpr float kResultsX = (1920 - 980) / 2.0f;
    // The two centred cards start at (1920 - 980) / 2 = 470 and (1920 - 560) / 2 = 680, and the
    // invitation starts at 1920 - 660 = 1260. Clicks are given as offsets from these, so a change
    // of card width moves the targets.
    static constexpr float kPauseX = (1920 - 560) / 2.0f;
    static constexpr float kInviteX = 1920 - 660.0f;
};

// The defaults describe a rider who finished in one minute without hits or points, so a test
// spells out only the values it checks.
ResultRow row(const std::string& name, int place, double ms = 60000, int hits = 0, int points = 0, bool left = false) {
    ResultRow r;
    r.name = name;
    r.place = place;
    r.ms = ms;
    r.hits = hits;
    r.points = points;
    r.left = left;
    return r;
}

}  // namespace

TEST_F(Overlays, ResultTitlesFollowThePlayersPlace) {
    racing();
    struct Case {
        int place;  // 0: no row for the player
        const char* title;
        uint32_t colour;
    } cases[] = {{1, "YOU WIN", 0xFFC653},      {2, "FINISHED 2nd", 0xFFFFFF}, {3, "FINISHED 3rd", 0xFFFFFF},
                 {4, "FINISHED 4th", 0xFFFFFF}, {8, "FINISHED 8th", 0xFFFFFF}, {0, "FINISHED 0th", 0xFFFFFF}};
    for (const Case& c : cases) {
        // Vega takes second place when the player wins and first place otherwise, so no two rows
        // share a place.
        std::vector<ResultRow> rows = {row("Vega", c.place == 1 ? 2 : 1)};
        // With place 0 the list holds Vega alone, and the title falls back to "FINISHED 0th" in
        // white instead of failing on the absent row.
        if (c.place) rows.push_back(row("Nova", c.place));
        results(rows);
        const OnlineResultsView v = onlineResultsView();
        EXPECT_EQ(v.title, c.title);
        EXPECT_EQ(v.titleColour, c.colour) << c.title;
    }
    // Several rows with the player's name: the last one counts.
    results({row("Nova", 1), row("Nova", 3)});
    EXPECT_EQ(onlineResultsView().title, "FINISHED 3rd");
}

TEST_F(Overlays, ResultRowsShowLeftTimeOrDnfAndPointsOnlyInATournament) {
    // "cup" is in the event list, the empty id stands for a garage race, and "gone" is an id that
    // no listed event has. The last must look like a garage race, because the view finds no event
    // to show.
    for (const char* event : {"cup", "", "gone"}) {
        SCOPED_TRACE(event);
        racing(event);
        // The rows cover three cases of the time column: a rider who left keeps the word "left"
        // although 61234 ms is present, 62500 ms becomes 1:02.50, and a zero time without the left
        // flag becomes DNF.
        results({row("Vega", 1, 61234, 1, 25, true), row("Nova", 2, 62500, 3, 18), row("Lux", 0, 0, 0, 0)});
        const OnlineResultsView v = onlineResultsView();
        const bool tournament = std::string(event) == "cup";
        EXPECT_EQ(v.event != nullptr, tournament);
        EXPECT_EQ(v.subtitle, tournament ? "Winter Cup  \x7f  tournament race" : "Garage race  \x7f  Davezazur Ezizadi");
        ASSERT_EQ(v.rows.size(), 3u);
        EXPECT_EQ(v.rows[0].time, "left") << "left even with a time";
        EXPECT_EQ(v.rows[1].time, "1:02.50");
        EXPECT_EQ(v.rows[2].time, "DNF");
        EXPECT_EQ(v.rows[1].hits, "3");
        EXPECT_EQ(v.rows[0].points, tournament ? "+25" : "");
        EXPECT_EQ(v.rows[1].points, tournament ? "+18" : "");
        EXPECT_FALSE(v.rows[0].own);
        EXPECT_TRUE(v.rows[1].own);

        // LEADERBOARD exists only in a tournament race.
        const float buttons = (330 + 60 * 3);
        click(kResultsX + 550, buttons + 30);
        onlineResults();
        endFrame();
        // In a garage race the same spot holds no button, so the click does nothing and the race
        // stays active. In a tournament it leaves the race and opens the event's leaderboard.
        EXPECT_EQ(on::netRace.active, !tournament);
        if (tournament) {
            EXPECT_EQ(screen, uint32_t(ScreenTournaments));
            EXPECT_EQ(selectedEventId, "cup");
            EXPECT_EQ(tourneyView, 2);
            std::vector<std::string> boards = sentOfType("board");
            ASSERT_EQ(boards.size(), 1u);
            EXPECT_EQ(parseJson(boards[0]).get("id").string, "cup");
        }
        // The garage passes are still in their race here. Leaving it and dropping the queued
        // messages lets the next pass start clean and count only its own board request.
        on::leaveRace();
        takeSent();
    }
}

TEST_F(Overlays, ProvisionalListAndLeavingItTellsTheServer) {
    racing();
    // Only the player has a finish time, 75.5 s shown as 1:15.50. The two riders without one are
    // listed as still racing.
    race.player->finishTime = 75.5f;
    race.phase = PhaseFinished;
    race.resultsShown = true;
    std::vector<ProvisionalLine> lines = provisionalLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].left, "1   Nova");
    EXPECT_EQ(lines[0].right, "1:15.50");
    EXPECT_EQ(lines[1].right, "racing");
    EXPECT_EQ(lines[2].right, "racing");

    onlineResults();  // nothing clicked: nothing happens
    endFrame();
    EXPECT_TRUE(on::netRace.active);
    EXPECT_TRUE(takeSent().empty());

    click(kResultsX + 100, 470);  // LEAVE RACE
    onlineResults();
    endFrame();
    EXPECT_FALSE(on::netRace.active);
    EXPECT_EQ(screen, uint32_t(ScreenMultiplayer));
    EXPECT_EQ(race.phase, uint32_t(PhaseFrontEnd));
    std::vector<std::string> sent = takeSent();
    // Leaving before the results are in sends exactly one message, because the server still counts
    // the player as riding.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], "{\"type\":\"leave\"}");
}

TEST_F(Overlays, BackToGarageByButtonEnterOrEscapeTellsTheServerNothing) {
    struct Way {
        const char* what;
        std::function<void()> act;
    } ways[] = {
        {"button", [this] { click(kResultsX + 100, 330 + 60 * 2 + 30); }},
        {"Enter", [] { keysPressed[VkReturn] = 1; }},
        {"Escape", [] { keysPressed[VkEscape] = 1; }},
    };
    // Each way out ends the race, so every pass needs a new one.
    for (const Way& w : ways) {
        SCOPED_TRACE(w.what);
        racing("cup");
        results({row("Nova", 1), row("Vega", 2)});
        // Drops what was queued before the action, so the empty check below sees only what leaving
        // itself would send.
        takeSent();
        w.act();
        onlineResults();
        endFrame();
        EXPECT_FALSE(on::netRace.active);
        EXPECT_EQ(screen, uint32_t(ScreenMultiplayer));
        EXPECT_TRUE(takeSent().empty());
    }
}

TEST_F(Overlays, PauseCardKeepsRidingOrLeaves) {
    racing();
    toggleOnlinePause();
    EXPECT_TRUE(onlinePauseOpen());
    EXPECT_FALSE(race.paused) << "the race runs on";

    click(kPauseX + 100, 560);  // KEEP RIDING
    onlinePause();
    endFrame();
    EXPECT_FALSE(onlinePauseOpen());
    EXPECT_TRUE(on::netRace.active);

    toggleOnlinePause();
    // Escape reaches the open card through onlinePause() and closes it, with the same effect as
    // KEEP RIDING.
    keysPressed[VkEscape] = 1;
    onlinePause();
    endFrame();
    EXPECT_FALSE(onlinePauseOpen());

    toggleOnlinePause();
    click(kPauseX + 400, 560);  // LEAVE RACE
    onlinePause();
    endFrame();
    EXPECT_FALSE(on::netRace.active);
    EXPECT_FALSE(onlinePauseOpen());
    EXPECT_EQ(screen, uint32_t(ScreenMultiplayer));
    std::vector<std::string> sent = takeSent();
    // The card was opened three times and closed twice without leaving, yet only one message is
    // queued: pausing is never reported to the server, leaving is.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], "{\"type\":\"leave\"}");
}

TEST_F(Overlays, InviteCardShowsTheFirstInviteOutsideMultiplayerAndOnlineRaces) {
    // Tells whether the overlay drew anything by its vertices. nextFrame() comes first so that
    // vertices of an earlier frame don't count.
    auto drawn = [this] {
        nextFrame();
        inviteOverlay();
        const bool any = vertexCount() > 0;
        endFrame();
        return any;
    };
    screen = ScreenMain;
    EXPECT_FALSE(drawn()) << "no invites";
    // The quote inside the name checks that the replies escape it. An unescaped quote would end
    // the JSON string early.
    on::invites = {"Vega\"1", "Lux"};
    EXPECT_TRUE(drawn());
    screen = ScreenTournaments;
    EXPECT_TRUE(drawn());
    screen = ScreenMultiplayer;
    EXPECT_FALSE(drawn()) << "the MULTIPLAYER screen shows invites itself";
    prepared();
    screen = ScreenMain;
    EXPECT_FALSE(drawn()) << "not during an online race";
    on::leaveRace();
    takeSent();

    screen = ScreenMain;
    click(kInviteX + 28 + 200, 190);  // DECLINE
    inviteOverlay();
    endFrame();
    EXPECT_EQ(takeSent(), std::vector<std::string>{"{\"type\":\"decline\",\"name\":\"Vega\\\"1\"}"});
    EXPECT_EQ(on::invites.size(), 2u) << "the server's next lobby drops it";

    // Declining left the list as it was, so the same invitation is still first and JOIN answers
    // it.
    click(kInviteX + 60, 190);  // JOIN
    inviteOverlay();
    endFrame();
    EXPECT_EQ(takeSent(), std::vector<std::string>{"{\"type\":\"join\",\"name\":\"Vega\\\"1\"}"});
    EXPECT_EQ(screen, uint32_t(ScreenMultiplayer));

    on::invites = {"Lux"};
    // Joining switched to the MULTIPLAYER screen, where the card isn't drawn, so the screen is set
    // back before the next click.
    screen = ScreenMain;
    click(kInviteX + 60, 190);
    inviteOverlay();
    endFrame();
    EXPECT_EQ(takeSent(), std::vector<std::string>{"{\"type\":\"join\",\"name\":\"Lux\"}"});
}
