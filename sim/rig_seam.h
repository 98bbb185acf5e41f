// Stand-in for the bike-and-rider rig until the world layer provides its own (world/rig.h).
// The race only stores a template and one rig per rider, and asks them for a few things; these
// minimal records let the race build and run headless. The world layer replaces this header's
// contents with the real `RigTemplate`, `RiderRig` and `RiderLook` and removes rig_seam.cpp.
#pragma once

#include <cstdint>

#include "core/maths.h"

struct Gfx;

struct RigTemplate {
  bool built = false;
};

// A rider's paint set in linear colour.
struct RiderLook {
  Vec3 paint, accent, wheels, suit, helmet;
  int32_t finish = 0;
};

struct RiderRig {
  char bikeLetter = 'S';
  RiderLook look;
  Vec3 rootPos;  // local translation of the `_root` node (the bike's world position)
  bool visible = true;
  bool detached = false;
  float ghostAlpha = 0;

  void init(const RigTemplate& tpl, const Vec3& tint);
  void setBike(char letter);
  void applyLook(const RiderLook& look);
};

// Each byte of 0xRRGGBB / 255 raised to 2.2.
Vec3 hexToLinear(uint32_t rgb);
