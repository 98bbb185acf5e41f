/*
 * Draws the complete start-up picture on each call and keeps what must last between frames in
 * file-level variables: the eased progress, the key art's image, the chosen tip and the count of
 * saved pictures. A loader sets loadProgress and calls showLoading, which draws, presents and
 * pumps messages by itself, so no main loop has to be running. The first draw also starts the
 * clock and loads the pictures. Once the main loop runs, it calls drawLoadingScreen directly with
 * a falling alpha to fade the picture out over the game.
 */
#include "app/loading.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "app/input.h"
#include "app/log.h"
#include "app/mainloop.h"
#include "app/platform.h"
#include "app/seams.h"
#include "app/settings.h"
#include "app/shell.h"
#include "app/window.h"

float loadProgress = 0;
double loadStart = -1;
bool loadshots = false;
float loadFadeTimer = 0;

namespace {
// Follows loadProgress with a delay; the bar and the percentage both show this value, not the
// target.
float shownProgress = 0;
// -2 means not tried yet, -1 means loading failed, and 0 or more is the image to draw.
int keyArt = -2;
int tipIndex = 0;
int loadShotCount = 0;
bool logoTried = false;
}  // namespace

int loadAssetImage(const std::string& name) {
    std::string rgba;
    int w = 0, h = 0;
    if (!readImageFile(appDir / "assets" / name, rgba, w, h)) return -1;
    return uiAddImage(reinterpret_cast<const uint8_t*>(rgba.data()), w, h);
}

std::string loadingStatusText(const std::string& status) {
    std::string s = status;
    while (!s.empty() && s.back() == '.') s.pop_back();
    // toupper is undefined for negative values, which a plain char can hold for bytes above 127,
    // hence the cast.
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// At 0.5 s, 1.5 rounds down to one dot; at 1.4 s, 4.2 gives 4 % 4, so the cycle is back at none.
// Negative times count as 0.
int loadingDots(double t) { return int(std::floor(3.0 * std::max(t, 0.0))) % 4; }

static std::string keyFor(const Settings& s, int action) {
    // The first binding is preferred and the second used only when the first is 0. With both
    // unbound, keyName receives 0.
    int k = s.key[action][0] ? s.key[action][0] : s.key[action][1];
    return keyName(k);
}

std::string loadingTip(int index, const Settings& s) {
    switch (index) {
        case 0: return "Hold " + keyFor(s, ActNitro) + " for nitro and watch the flames.";
        case 1: return "Press " + keyFor(s, ActShove) + " to shove the rider next to you.";
        case 2: return "Ride past a pole and press " + keyFor(s, ActPoleWhack) + " to grab it. Press again to whack.";
        case 3: return "Press " + keyFor(s, ActUseItem) + " to use the item you picked up.";
        case 4: return "Fly the big ramp through the ice ring for a huge air bonus.";
        // Tip 5, and also the answer for an index out of range.
        default: return "Press " + keyFor(s, ActPhoto) + " for photo mode.";
    }
}

std::string loadingPercent(float shown) {
    char buf[16];
    // A shown value of 0.125 gives 12.5 and prints as 13%.
    std::snprintf(buf, sizeof buf, "%d%%", int(std::lround(shown * 100.0f)));
    return buf;
}

void drawLoadingScreen(const std::string& status, float a) {
    int wi = 0, hi = 0;
    gfxWindowSize(wi, hi);
    // The layout is written in units of a 1080-pixel-high window. At 720 pixels u is 2/3, so
    // 72-unit text is 48 pixels.
    float W = float(wi), H = float(hi), u = H / 1080.0f;
    if (loadStart < 0) loadStart = clockSeconds();
    double t = clockSeconds() - loadStart;
    if (keyArt == -2) {
        uint64_t ticks = tickCountMs();
        // Chosen once per run from the system tick: 5000 ms gives 5 % 3 = 2, the night picture,
        // and 714 % 6 = 0, the first tip. A failed load leaves -1, so it is not retried each frame
        // and only the plain background shows.
        keyArt = loadAssetImage((ticks / 1000) % 3 == 2 ? "keyart_night.jpg" : "keyart_day.jpg");
        tipIndex = int((ticks / 7) % 6);
    }
    if (!logoTried) {
        logoTried = true;
        drawLogoOnce(-9999, -9999, 1, 1, 0);  // loads the logo
    }
    const float ink[3] = {243 / 255.f, 246 / 255.f, 248 / 255.f};
    const float lime[3] = {205 / 255.f, 255 / 255.f, 50 / 255.f};
    const float shade[3] = {5 / 255.f, 10 / 255.f, 16 / 255.f};
    uiRect(0, 0, W, H, 10 / 255.f, 17 / 255.f, 26 / 255.f, a);
    if (keyArt >= 0) {
        // z grows from 0 to 0.05 in ten seconds and then stays, taking the picture from 1.03 to
        // 1.08 times the window. That margin keeps the window covered while the picture drifts
        // sideways.
        float z = 0.05f * std::min(0.1f * float(t), 1.0f);
        float w = (1.03f + z) * W, h = (1.03f + z) * H;
        uiImage(keyArt, (W - w) * 0.5f + 0.1f * z * W, (H - h) * 0.42f, w, h, a, true);
    }
    for (int i = 0; i < 96; ++i) {
        // 96 strips darken the screen from 58% of the height to the bottom (96 * 0.004375 = 0.42).
        // Neighbours round the same edge value, so no gaps or doubly darkened rows appear between
        // them.
        float y0 = std::floor((0.58f + 0.004375f * i) * H), y1 = std::floor((0.58f + 0.004375f * (i + 1)) * H);
        float q = i / 95.0f;
        uiRect(0, y0, W, y1 - y0, shade[0], shade[1], shade[2], (0.05f + 0.8f * q * q) * a);
    }
    for (int j = 0; j < 48; ++j) {
        float x0 = std::floor(W - 16 * (j + 1) * u), x1 = std::floor(W - 16 * j * u);
        // The shade in the top right corner is strongest at the window's edge and reaches 0 at the
        // 48th column, 768 units in.
        float q = 1 - j / 47.0f;
        uiRect(x0, 0, x1 - x0, 300 * u, shade[0], shade[1], shade[2], 0.22f * a * q * q);
    }
    uiRect(0, 0, W, 6 * u, lime[0], lime[1], lime[2], a);
    float f = 1 - std::min(float(t) / 0.7f, 1.0f);
    // f falls from 1 to 0 in 0.7 s, and cubing it makes the end of the motion soft. Meanwhile the
    // logo shrinks from 660 to 620 units wide, moves down 10 units and fades in.
    f = f * f * f;
    float g = (620 + 40 * f) * u;
    drawLogoOnce(W - g - 64 * u, 46 * u - 10 * f * u, g, 0.25875f * g, (1 - f) * a);
    uiText(64 * u, H - 222 * u, 22 * u, ink[0], ink[1], ink[2], 0.72f * a, "SEASON 1   /   DAVEZAZUR EZIZADI", 0, -0.08f);
    std::string s = loadingStatusText(status);
    std::string dots(size_t(loadingDots(t)), '.');
    // The dots are placed after the measured text and drawn apart, so the status does not move as
    // their number changes.
    float sw = uiTextWidth(72 * u, s);
    uiText(64 * u + 4 * u, H - 192 * u + 4 * u, 72 * u, 2 / 255.f, 6 / 255.f, 10 / 255.f, 0.55f * a, s, 0, -0.18f);
    uiText(64 * u + 4 * u + sw + 4 * u, H - 192 * u + 4 * u, 72 * u, 2 / 255.f, 6 / 255.f, 10 / 255.f, 0.55f * a, dots, 0,
           -0.18f);
    uiText(64 * u, H - 192 * u, 72 * u, ink[0], ink[1], ink[2], a, s, 0, -0.18f);
    uiText(64 * u + sw + 4 * u, H - 192 * u, 72 * u, lime[0], lime[1], lime[2], a, dots, 0, -0.18f);
    // Each drawn frame closes 18% of the remaining gap: towards 1 from 0 it shows 0.18, then about
    // 0.33. The speed therefore depends on the frame rate.
    shownProgress += (loadProgress - shownProgress) * 0.18f;
    // Easing alone only creeps up on the target, so the last half percent is skipped once loading
    // is complete.
    if (loadProgress >= 1 && shownProgress > 0.995f) shownProgress = 1;
    float top = H - 74 * u, bottom = H - 64 * u;
    uiRect(64 * u, top, W - 128 * u, 10 * u, ink[0], ink[1], ink[2], 0.14f * a);
    float e = 64 * u + shownProgress * (W - 128 * u);
    uiRect(64 * u, top, e - 64 * u, 10 * u, lime[0], lime[1], lime[2], a);
    for (int k = 0; k < 3; ++k) {
        float o = 6.0f + 15.0f * k;
        // A slanted stroke that would pass the right end of the track is left out, so all three
        // are gone when the bar is full.
        if (e + (o + 20) * u > W - 64 * u) continue;
        float xy[8] = {e + o * u, bottom + 4 * u, e + (o + 8) * u, top - 4 * u, e + (o + 16) * u, top - 4 * u,
                       e + (o + 8) * u, bottom + 4 * u};
        uiQuad(xy, lime[0], lime[1], lime[2], (0.8f - 0.25f * k) * a);
    }
    uiText(W - 64 * u, H - 184 * u, 44 * u, lime[0], lime[1], lime[2], a, loadingPercent(shownProgress), 2, -0.18f);
    std::string tip = loadingTip(tipIndex, liveSettings());
    // The tip's length varies with the key name, so it is measured to place the label to its left.
    float tw = uiTextWidth(21 * u, tip);
    uiText(W - 64 * u, H - 114 * u, 21 * u, ink[0], ink[1], ink[2], 0.8f * a, tip, 2, -0.06f);
    uiText(W - 64 * u - tw - 14 * u, H - 114 * u, 21 * u, lime[0], lime[1], lime[2], a, "TIP", 2, -0.06f);
}

FrameCapture loadingShot() {
    FrameCapture c;
    // An empty path tells showLoading and finishCapture that this frame has no picture.
    if (!loadshots || loadShotCount >= 400) return c;
    c.path = appDir / "build" / ("load" + std::to_string(loadShotCount) + ".bmp");
    c.what = "loading picture";
    c.check = true;
    c.onWritten = [] { ++loadShotCount; };
    return c;
}

void showLoading(const std::string& status) {
    drawLoadingScreen(status, 1);
    FrameCapture shot = loadingShot();
    finishCapture(shot, gfxPresent(shot.path));
    windowPump();
}
