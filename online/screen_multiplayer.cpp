// The MULTIPLAYER screen: friends on the left (add, accept, remove, invite), the player's garage on the right (four
// rider slots, laps, the entered tournament, start / ready / find match / leave), a banner for a garage invitation.
// It draws what the last "lobby" left in the online globals and answers each click with one message; the screen
// changes when the server's next "lobby" arrives.
#include <algorithm>
#include <string>

#include "app/input.h"
#include "online/net.h"
#include "online/protocol.h"
#include "online/screens.h"
#include "online/session.h"
#include "online/tourney.h"
#include "online/widgets.h"
#include "sim/race.h"
#include "ui/kit.h"
#include "world/rig.h"

// The screen is rebuilt on each call, so the half-typed name has to live outside friendsColumn; it
// is emptied there once a non-empty name has been sent.
std::string friendQuery;
// Scroll offset of the friend list in scaled pixels. friendsColumn clamps it on each call, which
// also pulls it back when the list has become shorter.
float friendsScroll = 0;

namespace {

Colour rgba(uint32_t rgb, float a = 1.0f) { return hexColour(rgb, a); }

// `type` is pasted in unescaped, so it must be a plain literal; the name may be typed text or come
// from the server and therefore goes through jsonQuote. sendNamed("join", "Ann") sends
// {"type":"join","name":"Ann"}.
void sendNamed(const char* type, const std::string& name) {
  net.send(std::string("{\"type\":\"") + type + "\",\"name\":" + jsonQuote(name) + "}");
}

bool isMember(const std::string& name) {
  for (const GarageMember& m : on::garageMembers)
    if (m.name == name) return true;
  return false;
}

void friendsColumn(float u, float ox) {
  const float G = ox + 80 * u;
  gfx.text(G, 214 * u, 26 * u, rgba(kOnPaper), "FRIENDS", 0, 0);
  limeDivider(G, 250 * u, 60 * u);
  // Both widgets run before their results are combined: calling them inside the condition would
  // let || skip drawing ADD in the frame Enter is pressed.
  const bool enter = textField(G, 274 * u, 424 * u, 60 * u, friendQuery, "Add a rider by name");
  const bool add = button(G + 440 * u, 274 * u, 160 * u, 60 * u, "ADD", true, false);
  if ((add || enter) && !friendQuery.empty()) {
    sendNamed("add", friendQuery);
    friendQuery.clear();
  }

  // The visible area is exactly eight rows of 76 units (608).
  const float top = 360 * u, area = 608 * u, pitch = 76 * u;
  const size_t n = on::friends.size();
  if (mouseIn(G, top, 600 * u, area)) friendsScroll -= pitch * mouseWheel;
  // The inner max keeps the upper bound from going below the lower one, which std::clamp requires.
  // At u = 1, ten friends give 760 - 608 = 152 of travel; eight or fewer give 0.
  friendsScroll = std::clamp(friendsScroll, 0.0f, std::max(0.0f, float(n) * pitch - area));

  if (n == 0) {
    const std::vector<std::string> lines = wrapLines(
        "No friends yet. Type a friend's rider name above and press ADD. They accept it from this screen.", 24 * u,
        600 * u);
    for (size_t i = 0; i < lines.size(); ++i)
      gfx.text(G, 370 * u + 34 * u * float(i), 24 * u, rgba(kOnPaper, 0.6f), lines[i], 0, 0);
  }

  const bool inGarage = !on::garageMembers.empty();
  // Being host is decided by comparing names, so it stays false while the player has no garage,
  // even if the last host name is still set.
  const bool amHost = inGarage && on::garageHost == on::accountName;
  for (size_t i = 0; i < n; ++i) {
    // A copy: a click below may not change the list, but the row must not depend on that.
    const FriendRow f = on::friends[i];
    float y = top + pitch * float(i) - friendsScroll;
    // A row that is not wholly inside the area is skipped, not clipped, so its buttons cannot be
    // clicked over the field above. The one pixel of slack absorbs float rounding: at scroll 0 the
    // eighth row ends exactly on the lower edge.
    if (y < top - 1 || y + pitch > top + area + 1) continue;
    gfx.rect(G, y, 600 * u, 68 * u, rgba(0xFFFFFF, mouseIn(G, y, 600 * u, 68 * u) ? 0.07f : 0.035f));
    // These defaults also serve a status that none of the tests below know, which then reads as
    // offline.
    uint32_t dot = kOnMuted;
    const char* status = "offline";
    // The comma operator puts both assignments under the one if; a semicolon in its place would
    // break the else chain.
    if (f.status == "online") dot = kOnLime, status = "online";
    else if (f.status == "racing") dot = kOnGold, status = "racing";
    else if (f.status == "request") dot = kOnRed, status = "wants to be friends";
    else if (f.status == "sent") status = "request sent";
    gfx.rect(G + 18 * u, y + 16 * u, 14 * u, 14 * u, rgba(dot));
    gfx.text(G + 48 * u, y + 4 * u, 28 * u, rgba(kOnPaper), f.name, 0, -0.06f);
    gfx.text(G + 48 * u, y + 40 * u, 18 * u, rgba(kOnGrey), status, 0, 0);

    // Row buttons, right to left against a moving right edge.
    float right = G + 600 * u - 12 * u;
    // Sizes the button from its label, draws it against `right`, then moves `right` left by the
    // width plus a gap of 8. Since `right` is captured by reference, the order of the calls is the
    // order on screen, with X outermost.
    auto rowButton = [&u, &right, y](const char* label, bool primary) {
      const float w = gfx.textWidth(22 * u, label) + 34 * u;
      const bool clicked = button(right - w, y + 8 * u, w, 52 * u, label, primary, false);
      right -= w + 8 * u;
      return clicked;
    };
    // One "remove" message covers an existing friend, a received request and a sent one; the
    // status is not tested here.
    if (rowButton("X", false)) sendNamed("remove", f.name);
    // The status is tested before rowButton, so a button that does not apply is not drawn and
    // takes no room in the row.
    if (f.status == "request" && rowButton("ACCEPT", true)) sendNamed("accept", f.name);
    // A guest in someone else's garage gets no INVITE button; a player without a garage does, and
    // the click opens one.
    if (f.status == "online" && !isMember(f.name) && (!inGarage || amHost) && rowButton("INVITE", false)) {
      // The garage is created first so that the invitation that follows has one to refer to; keep
      // the two sends in this order.
      if (!inGarage) net.send("{\"type\":\"create\"}");
      sendNamed("invite", f.name);
    }
  }
}

void memberSlot(float u, float X, float S, const GarageMember& m, bool amHost) {
  const bool host = m.name == on::garageHost;
  gfx.rect(X, S, 256 * u, 330 * u, rgba(kOnCard, 0.97f));
  gfx.rect(X, S, 256 * u, 10 * u, rgba(m.kit.paint & 0xFFFFFF));
  gfx.text(X + 20 * u, S + 34 * u, 18 * u, rgba(kOnGrey), host ? "HOST" : "RIDER", 0, 0);
  // Shrinks a long name to the 216 units inside the card, taking width as proportional to size: at
  // u = 1, a name 432 wide at size 36 is set at 36 * 216 / 432 = 18. The floor of 1 prevents a
  // division by zero for an empty name.
  const float nameSize = std::min(36 * u, 216 * u * 36 * u / std::max(gfx.textWidth(36 * u, m.name), 1.0f));
  gfx.text(X + 20 * u, S + 62 * u, nameSize, rgba(kOnPaper), m.name, 0, -0.1f);
  // Kit numbers come from the server: out-of-range ones show the first bike and finish.
  const BikeSpec& bike = bikeTable[m.kit.bike >= 0 && m.kit.bike < 5 ? m.kit.bike : 0];
  const Finish& finish = finishTable[m.kit.finish >= 0 && m.kit.finish < 5 ? m.kit.finish : 0];
  gfx.text(X + 20 * u, S + 118 * u, 22 * u, rgba(kOnLime), bike.name, 0, 0);
  gfx.text(X + 20 * u, S + 146 * u, 18 * u, rgba(kOnPaper, 0.6f),
           std::string(bike.bikeClass) + "  \x7f  " + finish.name, 0, 0);
  kitSwatches(X + 20 * u, S + 186 * u, m.kit, 34 * u);
  // The host has no ready state to show, so the host's bar is lit whatever m.ready says.
  const bool lit = host || m.ready;
  gfx.rect(X + 20 * u, S + 252 * u, 216 * u, 52 * u, lit ? rgba(kOnLime, 0.95f) : rgba(kOnEnded));
  gfx.text(X + 128 * u, S + 262 * u, 26 * u, rgba(lit ? kOnInk : kOnPaper),
           host ? "HOSTING" : (m.ready ? "READY" : "NOT READY"), 1, -0.06f);
  // The kick button exists only while the mouse is over the card, and the host's own card has
  // none. The hover test comes first, so button() is not even called otherwise.
  if (amHost && !host && mouseIn(X, S, 256 * u, 330 * u) && button(X + 200 * u, S + 24 * u, 40 * u, 40 * u, "X"))
    sendNamed("kick", m.name);
}

void emptySlot(float u, float X, float S, bool amHost) {
  gfx.rect(X, S, 256 * u, 330 * u, rgba(kOnPanel, 0.9f));
  // Two passes lay the faint edges over themselves; with ordinary alpha blending 0.08 twice comes
  // to about 0.15.
  for (int k = 0; k < 2; ++k) {
    gfx.rect(X, S, 2 * u, 330 * u, rgba(kOnPaper, 0.08f));
    gfx.rect(X + 254 * u, S, 2 * u, 330 * u, rgba(kOnPaper, 0.08f));
  }
  gfx.text(X + 128 * u, S + 135 * u, 26 * u, rgba(kOnPaper, 0.4f), "EMPTY", 1, 0);
  if (amHost) gfx.text(X + 128 * u, S + 171 * u, 20 * u, rgba(kOnPaper, 0.35f), "Invite a friend", 1, 0);
}

void garageColumn(float u, float ox) {
  const float O = ox + 760 * u;
  // Q is the top of what comes next in the column: an invitation banner pushes it down by 100
  // units, and the later rows are placed relative to it.
  float Q = 214 * u;
  const bool inGarage = !on::garageMembers.empty();
  const bool amHost = inGarage && on::garageHost == on::accountName;

  // One invitation is shown at a time, the front of the list. Answering it sends a message but
  // does not remove it here; the next one shows when the list no longer starts with this name.
  if (!on::invites.empty()) {
    const std::string inviter = on::invites.front();
    gfx.rect(O, Q - 14 * u, 1080 * u, 86 * u, rgba(kOnGold, 0.16f));
    gfx.rect(O, Q - 14 * u, 6 * u, 86 * u, rgba(kOnGold));
    gfx.text(O + 30 * u, Q + 8 * u, 28 * u, rgba(kOnPaper), inviter + " invited you to their garage", 0, 0);
    if (button(O + 700 * u, Q, 180 * u, 58 * u, "JOIN", true, false)) sendNamed("join", inviter);
    if (button(O + 890 * u, Q, 180 * u, 58 * u, "DECLINE", false, false)) sendNamed("decline", inviter);
    Q += 100 * u;
  }

  // The condition groups as (!inGarage || amHost), so a player without a garage also reads "YOUR
  // GARAGE".
  gfx.text(O, Q, 26 * u, rgba(kOnPaper), !inGarage || amHost ? "YOUR GARAGE" : on::garageHost + "'S GARAGE", 0, 0);
  limeDivider(O, Q + 36 * u, 60 * u);
  const float S = Q + 64 * u;

  // Without a garage the column ends here, so the code below can count on at least one member.
  if (!inGarage) {
    gfx.rect(O, S, 1080 * u, 330 * u, rgba(kOnPanel, 0.9f));
    gfx.text(O + 40 * u, S + 50 * u, 44 * u, rgba(kOnPaper), "Ride with friends", 0, -0.1f);
    const std::vector<std::string> lines = wrapLines(
        "Open your garage, invite up to three online friends, and race the Alpine Circuit. Shove them off. They "
        "will shove back.",
        26 * u, 640 * u);
    for (size_t i = 0; i < lines.size(); ++i)
      gfx.text(O + 40 * u, S + 120 * u + 36 * u * float(i), 26 * u, rgba(kOnPaper, 0.75f), lines[i], 0, 0);
    if (button(O + 40 * u, S + 230 * u, 360 * u, 64 * u, "QUICK MATCH  >", true, false)) on::findMatch("");
    if (button(O + 416 * u, S + 230 * u, 300 * u, 64 * u, "OPEN GARAGE", false, false))
      net.send("{\"type\":\"create\"}");
    return;
  }

  // Copies: a click sends a message but never changes the lists this frame; the copies keep that a non-issue.
  const std::vector<GarageMember> members = on::garageMembers;
  // Cards are 256 wide on a pitch of 274, so four span 3 * 274 + 256 = 1078 of the column's 1080
  // units. Members past the fourth would not be drawn.
  for (int k = 0; k < 4; ++k) {
    const float X = O + 274 * u * float(k);
    if (size_t(k) < members.size())
      memberSlot(u, X, S, members[size_t(k)], amHost);
    else
      emptySlot(u, X, S, amHost);
  }

  const float R = S + 370 * u;
  gfx.text(O, R, 20 * u, rgba(kOnGrey), "TRACK", 0, 0);
  gfx.text(O, R + 26 * u, 30 * u, rgba(kOnPaper), "Davezazur Ezizadi", 0, 0);
  gfx.text(O + 360 * u, R, 20 * u, rgba(kOnGrey), "LAPS", 0, 0);
  const TourneyEvent* event = on::findEvent(on::garageEventId);
  // The lap count can be picked only by the host and only for a casual race; with a tournament
  // entered, or for a guest, it is plain text.
  if (event || !amHost) {
    gfx.text(O + 360 * u, R + 26 * u, 30 * u, rgba(kOnPaper), std::to_string(on::garageLaps), 0, 0);
  } else {
    // The highlighted choice is compared with on::garageLaps and not with the click, so it moves
    // when that global changes.
    static const int kLaps[3] = {1, 3, 5};
    for (int j = 0; j < 3; ++j)
      if (button(O + 360 * u + 84 * u * float(j), R + 26 * u, 74 * u, 50 * u, std::to_string(kLaps[j]), false,
                 kLaps[j] == on::garageLaps))
        net.send("{\"type\":\"laps\",\"laps\":" + std::to_string(kLaps[j]) + "}");
  }
  gfx.text(O + 660 * u, R, 20 * u, rgba(kOnGrey), "TOURNAMENT", 0, 0);
  if (event) {
    const std::string name = event->name;
    gfx.text(O + 660 * u, R + 26 * u, 30 * u, rgba(kOnGold), name, 0, 0);
    // An "enter" with an empty id takes the garage out of its tournament. The button starts after
    // the measured name, so it cannot cover it.
    if (amHost && button(O + 680 * u + gfx.textWidth(30 * u, name), R + 24 * u, 110 * u, 44 * u, "CLEAR"))
      net.send("{\"type\":\"enter\",\"id\":\"\"}");
  } else {
    gfx.text(O + 660 * u, R + 26 * u, 30 * u, rgba(kOnPaper, 0.5f), "None  \x7f  casual race", 0, 0);
  }

  const float A = R + 110 * u;
  // A running race outranks the other states: neither host nor guest gets an action here until it
  // is over, though LEAVE GARAGE below stays.
  if (on::garageBusy) {
    gfx.text(O, A + 14 * u, 28 * u, rgba(kOnGold), "Race in progress...", 0, 0);
  } else if (amHost) {
    if (on::searching) {
      disabledBox(O, A, 420 * u, 70 * u, "SEARCHING FOR RIDERS...");
    } else {
      // A start needs two members and all but the first ready. The loop skips index 0, so it
      // relies on the host standing first in the list. A host alone gives false from the size
      // test, before the loop has anything to check.
      bool allReady = members.size() >= 2;
      for (size_t i = 1; i < members.size(); ++i) allReady = allReady && members[i].ready;
      if (allReady) {
        if (button(O, A, 420 * u, 70 * u, "START RACE  >", true, false)) net.send("{\"type\":\"start\"}");
      } else {
        disabledBox(O, A, 420 * u, 70 * u, members.size() < 2 ? "INVITE A FRIEND TO START" : "WAITING FOR READY");
      }
      // Passes the garage's tournament along; the id is empty for a casual race, as with QUICK
      // MATCH.
      if (button(O + 436 * u, A, 300 * u, 70 * u, "FIND MATCH", false, false)) on::findMatch(on::garageEventId);
      // The pointer may have gone stale if FIND MATCH changed anything; look it up again.
      const TourneyEvent* e = on::findEvent(on::garageEventId);
      if (e && !e->isLive())
        gfx.text(O + 440 * u, A + 90 * u, 24 * u, rgba(kOnRed), "This tournament isn't live right now.", 0, 0);
    }
  } else {
    // Stays false if the player is not found in the list, so the button then offers READY.
    bool ready = false;
    for (const GarageMember& m : members)
      if (m.name == on::accountName) {
        ready = m.ready;
        break;
      }
    // The label names what the click will do, not the present state. The same message without a
    // value is sent both ways, so the flag is flipped by the receiver.
    if (button(O, A, 420 * u, 70 * u, ready ? "NOT READY" : "READY  >", !ready, false))
      net.send("{\"type\":\"ready\"}");
  }
  if (button(O + 820 * u, A, 260 * u, 70 * u, "LEAVE GARAGE", false, false)) net.send("{\"type\":\"leave\"}");
}

}  // namespace

void screenMultiplayer() {
  // Nothing else is drawn or sent while signed out, as the rest relies on an account name.
  if (!on::signedIn) {
    signInPrompt("Multiplayer");
    return;
  }
  const float u = uiUnit(), W = float(gfx.width), H = float(gfx.height), ox = canvasLeft();
  gfx.rect(0, 0, W, H, rgba(0x030911, 0.6f));
  gfx.rect(0, 0, W, H, rgba(kOnInk, 0.72f));
  gfx.rect(0, 0, W, 6 * u, rgba(kOnLime));

  gfx.text(ox + 80 * u, 52 * u, 23 * u, rgba(kOnLime), "ONLINE     /     " + on::accountName, 0, -0.08f);
  gfx.text(ox + 80 * u, 84 * u, 80 * u, rgba(kOnPaper), "MULTIPLAYER", 0, -0.17f);
  const bool open = net.state == NetOpen;
  gfx.text(ox + 1840 * u, 70 * u, 22 * u, rgba(open ? kOnLime : kOnGold), open ? "CONNECTED" : "RECONNECTING...", 2,
           0);

  friendsColumn(u, ox);
  garageColumn(u, ox);

  // button() stands left of || so that it is drawn even when Escape is down. Escape is ignored
  // while a text field has focus, so a key meant for the field does not leave the screen.
  if (button(ox + 80 * u, 990 * u, 220 * u, 60 * u, "BACK", false, false) || (keysPressed[VkEscape] && !textFocus))
    screen = ScreenMain;
  if (button(ox + 316 * u, 990 * u, 300 * u, 60 * u, "TOURNAMENTS", false, false)) screen = ScreenTournaments;
}
