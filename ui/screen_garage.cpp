// The GARAGE screen: pick one of the five bikes, paint bike and rider, choose a finish and spend career money on
// finishes, bikes and upgrades. Every change is applied to the player's rider at once and saved; the bay with the
// player's bike stays visible beside the two panels.
#include <algorithm>

#include "app/input.h"
#include "app/mainloop.h"
#include "sim/race.h"
#include "ui/career_garage.h"
#include "ui/kit.h"
#include "ui/screens.h"
#include "world/rig.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFF, kGold = 0xFFC653, kGreen = 0x7DFF9A, kBar = 0xFF4E38;
const char* const kShortOfMoney = "Not enough money: win career events";

void saveGarage() {
  std::string err;
  if (!saveSettings(race.settings, &err)) reportSettingsSaveFailure(err, false);
}

// A change of bike, colour or finish: repaint the player's rider and save.
void looksChanged() {
  race.applyPlayerLooks();
  saveGarage();
}

// Takes the price when the player can pay it; otherwise says why and changes nothing.
bool pay(int price) {
  Settings& s = race.settings;
  if (s.money < price) {
    showToast(kShortOfMoney);
    return false;
  }
  s.money -= price;
  return true;
}

void clickFinish(int i) {
  Settings& s = race.settings;
  if (!((s.finOwned >> i) & 1u)) {
    if (!pay(kFinishPrices[i])) return;
    s.finOwned |= 1u << i;
    showToast(std::string("Unlocked the ") + finishTable[i].name + " finish");
  }
  s.finish = i;
  looksChanged();
}

void buyBike(int b) {
  Settings& s = race.settings;
  if (!pay(kBikePrices[b])) return;
  s.owned |= 1u << b;
  showToast(std::string("The ") + bikeTable[b].name + " is yours");
  saveGarage();
}

void buyUpgrade(int b, int d) {
  Settings& s = race.settings;
  const int level = std::clamp(s.upg[b][d], 0, 3);
  if (level >= 3 || !pay(kUpgradePrices[level])) return;
  s.upg[b][d] = level + 1;
  saveGarage();
}

// The right panel's career part for bike b: BUY for a bike not owned, else the three upgrade rows.
void careerPanel(int b, float u) {
  Settings& s = race.settings;
  panel(840 * u, 30 * u, 600 * u, 520 * u, 0.78f);
  gfx.text(870 * u, 50 * u, 56 * u, hexColour(kWhite), "CAREER", 0, -0.2f);
  gfx.text(1410 * u, 64 * u, 28 * u, hexColour(kGold), formatMoney(s.money), 2);
  if (!((s.owned >> b) & 1u)) {
    gfx.text(870 * u, 140 * u, 24 * u, hexColour(kPaper, 0.8f),
             "Free to ride in quick races. Career events need it bought.");
    if (button(870 * u, 190 * u, 360 * u, 60 * u, "BUY  " + formatMoney(kBikePrices[b]), true)) buyBike(b);
    return;
  }
  static const char* const effects[kUpgradeCount] = {"+2.5 m/s top speed", "+2 acceleration", "+6% handling"};
  gfx.text(870 * u, 130 * u, 24 * u, hexColour(kGreen), "Owned. Upgrades apply in career events.");
  for (int d = 0; d < kUpgradeCount; ++d) {
    const float y = 180 * u + 110 * u * float(d);
    const int level = std::clamp(s.upg[b][d], 0, 3);
    gfx.text(870 * u, y, 28 * u, hexColour(kWhite), upgradeNames[d]);
    gfx.text(870 * u, y + 36 * u, 24 * u, hexColour(kPaper, 0.6f), effects[d]);
    for (int j = 0; j < 3; ++j)
      gfx.rect(1060 * u + 34 * u * float(j), y + 8 * u, 26 * u, 18 * u,
               j < level ? hexColour(kBar, 1) : hexColour(kWhite, 0.15f));
    if (level >= 3)
      gfx.text(1300 * u, y + 6 * u, 28 * u, hexColour(kGold), "MAX", 1);
    else if (button(1190 * u, y, 220 * u, 50 * u, formatMoney(kUpgradePrices[level])))
      buyUpgrade(b, d);
  }
}

}  // namespace

float garageStatFill(const BikeSpec& bike, int k) {
  float v = 0;
  switch (k) {
    case 0: v = (bike.topSpeed - 60) * 0.04f; break;
    case 1: v = (bike.accel - 20) / 13; break;
    case 2: v = (bike.handling - 0.7f) / 0.7f; break;
    default: v = (bike.trickRate - 0.7f) / 0.7f; break;
  }
  return v > 0.05f ? std::min(v, 1.0f) : 0.05f;  // a sliver at least, also for a value that is not a number
}

void swatchRow(float x, float y, const char* label, uint32_t& colour) {
  const float u = uiUnit();
  gfx.text(x, y, 24 * u, hexColour(kPaper, 0.8f), label);
  for (int i = 0; i < 15; ++i) {
    const float sx = x + 42 * u * float(i), sy = y + 32 * u;
    if (colour == kSwatches[i]) gfx.rect(sx - 4 * u, sy - 4 * u, 42 * u, 42 * u, hexColour(kWhite));
    gfx.rect(sx, sy, 34 * u, 34 * u, hexColour(kSwatches[i]));
    if (mouseClicked && mouseIn(sx, sy, 34 * u, 34 * u)) {
      colour = kSwatches[i];
      looksChanged();
    }
  }
}

void screenGarage() {
  Settings& s = race.settings;
  const float u = uiUnit();
  // Everything below shows the bike as it was at the start of the frame.
  const int b = std::clamp(s.bike, 0, kBikeCount - 1);
  const BikeSpec& bike = bikeTable[b];

  panel(50 * u, 30 * u, 760 * u, 1000 * u, 0.78f);
  gfx.text(70 * u, 50 * u, 56 * u, hexColour(kWhite), "GARAGE", 0, -0.2f);

  if (button(70 * u, 140 * u, 60 * u, 60 * u, "<") || keysPressed[VkLeft] || keysPressed['A']) {
    s.bike = (std::clamp(s.bike, 0, kBikeCount - 1) + kBikeCount - 1) % kBikeCount;
    looksChanged();
  }
  if (button(710 * u, 140 * u, 60 * u, 60 * u, ">") || keysPressed[VkRight] || keysPressed['D']) {
    s.bike = (std::clamp(s.bike, 0, kBikeCount - 1) + 1) % kBikeCount;
    looksChanged();
  }
  gfx.text(420 * u, 136 * u, 56 * u, hexColour(kWhite), bike.name, 1, -0.15f);
  gfx.text(420 * u, 192 * u, 24 * u, hexColour(kGold), bike.bikeClass, 1);
  gfx.text(70 * u, 240 * u, 24 * u, hexColour(kPaper, 0.8f), bike.description);

  static const char* const statNames[4] = {"TOP SPEED", "ACCELERATION", "HANDLING", "TRICKS"};
  for (int k = 0; k < 4; ++k) {
    const float y = 290 * u + 40 * u * float(k);
    gfx.text(70 * u, y, 24 * u, hexColour(kPaper, 0.75f), statNames[k]);
    gfx.rect(300 * u, y + 10 * u, 420 * u, 10 * u, hexColour(kWhite, 0.15f));
    gfx.rect(300 * u, y + 10 * u, 420 * u * garageStatFill(bike, k), 10 * u, hexColour(kBar));
  }

  swatchRow(70 * u, 470 * u, "PAINT", s.paint);
  swatchRow(70 * u, 546 * u, "ACCENT", s.accent);
  swatchRow(70 * u, 622 * u, "WHEELS", s.wheel);
  swatchRow(70 * u, 698 * u, "SUIT", s.suit);
  swatchRow(70 * u, 774 * u, "HELMET", s.helmet);

  gfx.text(70 * u, 862 * u, 24 * u, hexColour(kPaper, 0.8f), "FINISH");
  for (int i = 0; i < 5; ++i) {
    const bool owned = (s.finOwned >> i) & 1u;
    const std::string label = owned ? std::string(finishTable[i].name) : formatMoney(kFinishPrices[i]);
    if (button(70 * u + 132 * u * float(i), 894 * u, 124 * u, 44 * u, label, false, s.finish == i)) clickFinish(i);
  }

  if (button(70 * u, 950 * u, 260 * u, 60 * u, "QUICK RACE", true) || keysPressed[VkReturn]) screen = ScreenQuick;
  if (button(350 * u, 950 * u, 200 * u, 60 * u, "BACK") || keysPressed[VkEscape]) screen = ScreenMain;

  careerPanel(b, u);
}
