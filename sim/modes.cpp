// What makes the five modes differ while a race runs, elimination, commentary with crowd swells, and
// the career result at the finish.
#include <algorithm>
#include <cmath>
#include <string>

#include "sim/modes.h"
#include "sim/race.h"
#include "sim/riding_util.h"

using namespace riding;

namespace {

// Keeps two riders trading the lead from flooding the commentary and the audio queue.
constexpr float kLeadCallInterval = 3.0f;

// With no crowd bays the result stays at 1e9, which the callers' clamps turn into no crowd
// closeness at all.
float nearestCrowdBay(const Vec3& from) {
  float best = 1e9f;
  for (const Vec3& b : track.crowdBays) best = std::min(best, (b - from).length());
  return best;
}

}  // namespace

float trackDelta(float d) {
  const float L = track.lapLength;
  // Without a built track there is no lap to wrap by, and fmod with 0 would give NaN.
  if (!(L > 0)) return d;
  // The inner fmod may be negative, so 1.5 L is added to make it positive before the second one.
  // With L = 1000, 990 becomes 2490, then 490, then -10: the point is 10 behind, not 990 ahead.
  float w = std::fmod(std::fmod(d, L) + 1.5f * L, L) - 0.5f * L;
  // Rounding could land exactly on L/2, which belongs to the lower end of the range.
  if (w >= 0.5f * L) w -= L;
  return w;
}

int32_t careerPrize(int32_t prize, int32_t mode, bool goalMet, int32_t place, int32_t points, int32_t takedowns) {
  int64_t percent;
  if (mode == ModeTimeAttack || mode == ModeStunt) {
    percent = goalMet ? 100 : 20;
  } else {
    percent = place == 1 ? 100 : place == 2 ? 65 : place == 3 ? 45 : 15;
  }
  // 64-bit arithmetic keeps the product from overflowing. A prize of 1000 for 2nd place with 250
  // points and one takedown gives 650 + 12 + 120 = 782, paid as 780.
  const int64_t base = static_cast<int64_t>(prize) * percent / 100;
  const int64_t total = base + points / 20 + static_cast<int64_t>(takedowns) * 120;
  return static_cast<int32_t>(std::max<int64_t>(total, 0) / 10 * 10);
}

void Race::updateModeRules(float dt) {
  if (phase != PhaseRacing) return;

  if (spec.mode == ModeElimination) {
    const float before = elimTimer;
    elimTimer -= dt;
    // Ticks once per whole second crossed: going from 4.02 to 3.99 changes the rounded-up value
    // from 5 to 4.
    if (elimTimer < 5 && elimTimer > 0 && std::ceil(before) != std::ceil(elimTimer)) sfx(*this, SfxTick, 1, 1, 0);
    if (elimTimer <= 0) {
      elimTimer = 30;
      Rider* last = nullptr;
      for (Rider* r : active)
        if (!r->out && (!last || r->dist < last->dist)) last = r;
      if (last) eliminate(last, "last place");
      // eliminate may have finished the race, and the rules below must not run after that.
      if (phase != PhaseRacing) return;
    }
  }

  if (spec.mode == ModeStunt) {
    stuntTimer -= dt;
    if (stuntTimer <= 0) {
      stuntTimer = 0;
      if (player) {
        player->finishTime = raceClock;
        banner("Time!", std::to_string(player->points) + " points", 0);
      }
      announce("Time's up! What a show!", 1);
      finish();
      return;
    }
  }

  if (comboTimer > 0) {
    comboTimer -= dt;
    if (comboTimer <= 0) comboCount = 0;
  }

  if (raceClock > 4 && spec.rivals >= 1 && player && !player->out) {
    std::vector<Rider*> order = standings();
    Rider* first = order.empty() ? nullptr : order.front();
    if (first && first != leader) {
      // The first leader is noted silently. The leader is updated even when the call is held back,
      // so a change within 3 seconds of the last call is never announced late.
      if (leader && realClock - leadCallTime >= kLeadCallInterval) {
        leadCallTime = realClock;
        if (first == player)
          announce("You take the lead!", 0.8f);
        else
          announce(first->name + " takes the lead!", 0.3f);
      }
      leader = first;
    }
  }

  if (!finalLapCalled && spec.mode != ModeElimination && spec.mode != ModeStunt && spec.laps > 1 &&
      lapsDone + 1 == spec.laps) {
    finalLapCalled = true;
    announce("Final lap! Everything on the line!", 0.7f);
  }

  // Crowd level falls in a straight line from 0.09 at a bay to 0 at 170 away.
  if (audio) audio->setCrowd(0.09f * clampf(1 - nearestCrowdBay(camEye) / 170, 0, 1));
}

void Race::eliminate(Rider* r, const std::string& reason) {
  // A second call for the same rider does nothing, so outCount rises once per rider.
  if (!r || r->out) return;
  // The crash state and the shove target are cleared first so that neither keeps working on a
  // rider who is gone.
  if (r->crashed) clearRagdoll(r);
  if (r == player) crashCam = false;
  if (shoveVictim == r) shoveVictim = nullptr;
  r->out = true;
  r->outTime = raceClock;
  r->active = false;
  r->speed = 0;
  r->item = ItemNone;
  outCount += 1;

  if (r == player) {
    banner("Eliminated", reason, 1);
    announce("That's the end of the road for you!", 0.5f);
    finish();
    return;
  }
  feed("", r->name, " is out (" + reason + ")");
  announce(r->name + " is out of the race!", 0.35f);
  Rider* lastIn = nullptr;
  int left = 0;
  for (Rider* a : active)
    if (!a->out) {
      ++left;
      lastIn = a;
    }
  // Reached only when the rider just removed was not the player, whose exit ends the race above.
  if (left == 1 && lastIn) {
    lastIn->finishTime = raceClock;
    banner("Last rider standing", "Nobody left to beat", 0);
    announce("And then there was one. You win!", 1);
    finish();
  }
}

void Race::announce(const std::string& text, float weight) {
  if (weight > 0 && audio) {
    // Closeness to a crowd bay scales the cheer: beyond 220 each sweep plays at 35 % of its full
    // level, such as 0.1925 against 0.55.
    const float c = clampf(1 - nearestCrowdBay(camEye) / 220, 0, 1);
    audio->noiseSweep(2.6f, 700, 1100, (0.1925f + 0.3575f * c) * weight, 1);
    audio->noiseSweep(2.2f, 1300, 1800, (0.14f + 0.26f * c) * weight, 1);
    audio->noiseSweep(1.8f, 2400, 3000, (0.0875f + 0.1625f * c) * weight, 1);
    audio->noiseSweep(0.9f, 500, 900, (0.1225f + 0.2275f * c) * weight, 1);
  }
  // A running comment is replaced only by one of weight 0.6 or more, so a rival's lead call at 0.3
  // is dropped while the timer runs. The cheer above plays either way.
  if (settings.comms && (commentaryTimer <= 0 || weight >= 0.6f)) {
    commentary = text;
    commentaryTime = realClock;
    commentaryTimer = 3;
  }
}

void Race::wantRevenge(Rider* r) {
  if (!r || r->isPlayer) return;
  const bool had = r->grudge;
  r->grudge = true;
  if (!had) feed("", r->name, " wants revenge");
}

int Race::ridersLeft() const {
  int n = 0;
  for (const Rider* r : active)
    if (!r->out) ++n;
  return n;
}

void Race::careerResult() {
  if (!player) return;
  const std::vector<Rider*> order = standings();
  int32_t place = 1;
  for (size_t i = 0; i < order.size(); ++i)
    if (order[i] == player) place = static_cast<int32_t>(i) + 1;

  const int slot = std::clamp(spec.track, 0, kTrackSlots - 1);
  // Records count outside career events too, so this comes before the career check below.
  if (spec.mode == ModeStunt && player->points > settings.stunt[slot]) {
    settings.stunt[slot] = player->points;
    saveNeeded = true;
  }
  if (spec.mode == ModeTimeAttack) saveNeeded = true;

  if (careerEvent < 0 || careerEvent >= kCareerEvents) return;
  const CareerEvent& ev = careerTable[careerEvent];
  // The goal is a lap time to match or beat, a score to reach, or the worst place allowed. In the
  // place modes a player without a finish time never meets it.
  bool met;
  if (ev.mode == ModeTimeAttack)
    met = bestLap <= static_cast<float>(ev.goal);
  else if (ev.mode == ModeStunt)
    met = player->points >= ev.goal;
  else
    met = place <= ev.goal && player->finishTime > 0;
  const int32_t prize = careerPrize(ev.prize, ev.mode, met, place, player->points, player->takedowns);
  goalMet = met;
  // Added in 64 bits and capped, so a full purse stays at the maximum instead of wrapping
  // negative.
  settings.money = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(settings.money) + prize, INT32_MAX));
  prizeWon = prize;
  if (met) {
    const int32_t result = (ev.mode == ModeTimeAttack || ev.mode == ModeStunt) ? 1 : place;
    int32_t& slotResult = settings.ev[careerEvent];
    // 0 means no result yet; otherwise the lower number is kept, so a 2nd place never replaces an
    // earlier win.
    if (slotResult == 0 || slotResult > result) slotResult = result;
  }
  saveNeeded = true;
}
