/*
 * Turns the rotations and hold times of one landing into a verdict, a points total and a banner
 * text, then scales the total for a combo. judgeLanding fills a fresh TrickScore and must run
 * first; applyCombo rewrites that score and keeps the chain in the count and timer its caller
 * passes in.
 */
#include <cmath>
#include <vector>

#include "core/maths.h"
#include "sim/tricks.h"

namespace {

constexpr float kTwoPi = 6.28318530717959f;

int32_t roundHalfAway(float v) { return static_cast<int32_t>(std::lround(v)); }

}  // namespace

std::string flipName(int n, bool back) {
  std::string base = back ? "Backflip" : "Frontflip";
  if (n == 2) return "Double " + base;
  if (n == 3) return "Triple " + base;
  if (n >= 4) return "Quad " + base;
  return base;
}

TrickScore judgeLanding(const TrickLanding& l) {
  TrickScore out;
  const float F = wrapAngle(l.flipAngle);
  const float S = wrapAngle(l.spinAngle);
  const float tol = l.assist ? 1.15f : 0.6f;
  out.clean = std::fabs(F) <= tol && std::fabs(S) <= tol + 0.05f && l.supermanLevel <= 0.45f && l.grabLevel <= 0.45f;
  if (!out.clean) {
    out.grabBail = l.grabLevel > 0.45f;
    return out;
  }

  std::vector<std::string> names;
  int64_t total = roundHalfAway(l.airTime * 120.0f);
  // Rounds the unwrapped total to the nearest whole turn, so a flip landed short still counts: 5.5
  // rad / 2π = 0.875 gives 1.
  const int32_t n = roundHalfAway(std::fabs(l.flipAngle) / kTwoPi);
  if (n >= 1) {
    names.push_back(flipName(n, l.flipAngle > 0));
    total += 900 * static_cast<int64_t>(n);
  }
  const int32_t m = roundHalfAway(std::fabs(l.spinAngle) / kTwoPi);
  if (m >= 1) {
    names.push_back(std::to_string(m * 360));
    total += 600 * static_cast<int64_t>(m);
  }
  if (l.supermanTime > 0.25f) {
    names.push_back("Superman");
    total += roundHalfAway(700.0f * l.supermanTime);
  }
  static const char* const grabNames[4] = {"", "Seat Grab", "No Hander", "Can-Can"};
  static const float grabRates[4] = {0, 550.0f, 700.0f, 620.0f};
  for (int g = 1; g <= 3; ++g) {
    if (l.grabTime[g] > 0.25f) {
      names.push_back(grabNames[g]);
      total += 150 + roundHalfAway(grabRates[g] * l.grabTime[g]);
    }
  }
  // Taken before "Perfect" is added, so that bonus neither counts as a trick nor raises the
  // multiplier. One flip and a 360 in 1.5 s make 180 + 900 + 600 = 1680, times 5/4 = 2100.
  const int32_t k = static_cast<int32_t>(names.size());
  // 1 + 0.25·(k − 1) as an exact fraction, truncated.
  if (k >= 2) total = total * (4 + (k - 1)) / 4;
  if (k >= 1 && std::fabs(F) < 0.15f && std::fabs(S) < 0.15f) {
    names.push_back("Perfect");
    total += 250;
    out.perfect = true;
  }
  out.tricks = k;
  out.points = static_cast<int32_t>(total);
  if (names.empty()) {
    out.text = "Big air";
  } else {
    for (size_t i = 0; i < names.size(); ++i) {
      if (i) out.text += " + ";
      out.text += names[i];
    }
  }
  return out;
}

void applyCombo(TrickScore& score, int32_t& comboCount, float& comboTimer) {
  if (!score.clean || score.tricks < 1) return;
  // Must be read before the timer restarts, or every landing would look like part of a chain.
  const bool running = comboTimer > 0;
  comboTimer = 4.0f;
  if (!running) {
    comboCount = 1;
    return;
  }
  // The second landing of a chain makes the count 2, so 1000 points become 1000 · 6 / 5 = 1200.
  comboCount += 1;
  if (comboCount > 1) {
    // 1 + 0.2·(count − 1) = (4 + count) / 5.
    score.points = static_cast<int32_t>(static_cast<int64_t>(score.points) * (4 + comboCount) / 5);
    score.text = "Combo x" + std::to_string(comboCount) + "  " + score.text;
  }
}
