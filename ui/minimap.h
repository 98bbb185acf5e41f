// The round track map of the race HUD: centred on the player and turned so the direction of travel points up.
// It keeps nothing between frames; it reads the built track's centre line every frame.
#pragma once

// Draws the map centred at (cx, cy) with radius R pixels (the HUD calls it when the map setting is on).
void drawMinimap(float cx, float cy, float R);

struct UiPoint;
// Clips the segment a-b (offsets from the map centre) to the disc of radius c: true with the piece inside left in
// a and b, false when nothing of it lies inside.
bool clipToDisc(UiPoint& a, UiPoint& b, float c);
