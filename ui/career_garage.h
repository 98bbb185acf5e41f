// The career list and the garage: what they show of the live Settings record and what the garage sells.
// Main thread only, like every screen.
#pragma once

#include <cstdint>
#include <string>

#include "app/settings.h"
#include "sim/race.h"

// ---- Career ----

// The selected event row (0..7); kept between visits and races.
extern int careerRow;

// One line stating the goal of a career event.
std::string careerGoalText(const CareerEvent& event);
// Mode, track and time of day of an event, with "Blizzard" when it snows, between separators.
std::string careerConditionsText(const CareerEvent& event);
// An event can be started once the event before it has a result (the first is always open).
bool careerEventOpen(const Settings& s, int event);
// The right-hand status of an event row: "LOCKED", the prize, "DONE" or "BEST 2nd".
std::string careerStatusText(const Settings& s, int event);
// "Riding the <bike> · Engine n  Turbo n  Chassis n" for an owned garage bike, else where to get it.
std::string careerBikeLine(const Settings& s);

// ---- Garage ----

constexpr int kBikePrices[kBikeCount] = {0, 9000, 5000, 6500, 4000};
constexpr int kFinishPrices[5] = {0, 0, 1500, 2500, 4000};
constexpr int kUpgradePrices[kUpgradeCount] = {1200, 2500, 4500};  // by the current level 0..2
constexpr uint32_t kSwatches[15] = {0xD8102A, 0xFF7A00, 0xFFC400, 0x27B85A, 0x14A3A3, 0x1F8FFF, 0x2340C8, 0x8F5BFF,
                                    0xFF3D9A, 0xF2EFE9, 0xC9CCD2, 0x6B6E75, 0x151216, 0x5A3A22, 0x0B5D3B};

// The length of a base-stat bar (k: 0 top speed, 1 acceleration, 2 handling, 3 tricks) as a fraction of its track,
// never below a sliver of 0.05 and never past the end.
float garageStatFill(const BikeSpec& bike, int k);

// One labelled row of the fifteen colour swatches at pixel position (x, y); a click on a swatch writes its colour
// into `colour`, repaints the player and saves.
void swatchRow(float x, float y, const char* label, uint32_t& colour);
