// Every sound id's name and playback gain, written out from the game's design tables so that a wrong
// entry or a shifted row in the game's own arrays shows up.
#pragma once

struct SfxTableRow {
    const char* name;
    float gain;
};

inline constexpr SfxTableRow kSfxTable[36] = {
    {"nitro_orb", 0.7f},     {"item_box", 0.7f},     {"nitro_fire", 0.6f},   {"boost_pad", 0.6f},
    {"shove_swing", 0.45f},  {"shove_hit", 0.75f},   {"takedown", 0.7f},     {"crash", 0.65f},
    {"quack", 0.55f},        {"whack_swing", 0.45f}, {"bonk", 0.8f},         {"pole_grab", 0.6f},
    {"pole_snap", 1.0f},     {"ice_ring", 0.6f},     {"fire_ring", 0.6f},    {"trick", 0.45f},
    {"lap", 0.45f},          {"count", 0.3f},        {"go", 0.35f},          {"tick", 0.35f},
    {"oil", 0.5f},           {"mega_slick", 0.6f},   {"shockwave", 0.95f},   {"emp", 0.95f},
    {"gduck_launch", 0.6f},  {"gduck_hit", 0.7f},    {"duck_inflate", 0.5f}, {"duck_boing", 0.7f},
    {"decoy_drop", 0.5f},    {"decoy_boom", 0.6f},   {"backfire", 0.55f},    {"land", 0.6f},
    {"ui_hover", 0.12f},     {"ui_click", 0.25f},    {"finish", 0.5f},       {"win", 0.95f},
};
