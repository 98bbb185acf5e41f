/*
 * Flies the photo camera from held keys, pad sticks and mouse drag, writing straight into the
 * race's photo fields and the renderer's exposure. Taking a picture only raises photoRequested;
 * nothing is captured here. A drag is measured against the position photoKeepMouse stored, so that
 * call has to come after photoCameraStep in a frame, or the difference would be zero.
 */
#include "app/photocam.h"

#include <algorithm>
#include <cmath>

#include "app/input.h"
#include "render/gfx.h"
#include "sim/race.h"

bool photoRequested = false;
bool photoHudHidden = false;

namespace {
float prevMouseX = 0, prevMouseY = 0;

// Dead zone of 0.2 without rescaling: 6000 gives 0.18 and becomes 0, while 8000 passes as 0.24.
float padAxis(int16_t v) {
    float x = v / 32767.0f;
    return std::fabs(x) > 0.2f ? x : 0.0f;
}
}  // namespace

void photoKeepMouse() {
    prevMouseX = mouseX;
    prevMouseY = mouseY;
}

void photoCameraStep(float step) {
    Race& r = race;
    float v = (keysHeld[VkShift] ? 25.0f : 7.0f) * step;
    float psi = r.photoYaw;
    // Yaw 0 looks along -z with +x to the right. Pitch is left out, so flying forward keeps the
    // height.
    Vec3 f{-std::sin(psi), 0, -std::cos(psi)};
    Vec3 rt{std::cos(psi), 0, -std::sin(psi)};
    auto move = [&](const Vec3& d, float k) {
        r.photoPos.x += d.x * k;
        r.photoPos.z += d.z * k;
    };
    if (keysHeld['W']) move(f, v);
    if (keysHeld['S']) move(f, -v);
    if (keysHeld['D']) move(rt, v);
    if (keysHeld['A']) move(rt, -v);
    if (keysHeld['E']) r.photoPos.y += v;
    if (keysHeld['Q']) r.photoPos.y = std::max(r.photoPos.y - v, 0.2f);
    if (padNow.connected) {
        float lx = padAxis(padNow.lx), ly = padAxis(padNow.ly), rx = padAxis(padNow.rx), ry = padAxis(padNow.ry);
        move(rt, lx * v);
        move(f, ly * v);
        r.photoYaw += rx * step * -1.5f;
        r.photoPitch += ry * step * 1.2f;
    }
    if (keysHeld[VkLeft]) r.photoYaw += 1.2f * step;
    if (keysHeld[VkRight]) r.photoYaw -= 1.2f * step;
    if (keysHeld[VkUp]) r.photoPitch += step;
    if (keysHeld[VkDown]) r.photoPitch -= step;
    // The frame with mouseClicked set does not turn the camera, so a drag starts from the position
    // kept on that frame.
    if (mouseDown && !mouseClicked) {
        r.photoYaw += (mouseX - prevMouseX) * -0.004f;
        r.photoPitch += (mouseY - prevMouseY) * -0.004f;
    }
    // Stops just short of straight up or down, which is about 1.571 radians.
    r.photoPitch = std::clamp(r.photoPitch, -1.5f, 1.5f);
    if (keysHeld['Z']) r.photoFov = std::max(r.photoFov - 25.0f * step, 15.0f);
    if (keysHeld['X']) r.photoFov = std::min(r.photoFov + 25.0f * step, 100.0f);
    if (keysHeld[0xDB]) gfx.exposure = std::max(gfx.exposure * (1 - step), 0.1f);
    if (keysHeld[0xDD]) gfx.exposure = std::min(gfx.exposure * (1 + step), 8.0f);
    // Each press handled here is consumed: leaving photo mode after the finish must not also work the summary
    // that is drawn again in the same frame.
    if (keysPressed['H']) {
        keysPressed['H'] = 0;
        photoHudHidden = !photoHudHidden;
    }
    if (keysPressed[VkReturn] || keysPressed[VkF12] || padPressed(PadA)) {
        keysPressed[VkReturn] = keysPressed[VkF12] = 0;
        padConsume(PadA);
        photoRequested = true;
    }
    if (keysPressed[VkEscape] || keysPressed['O'] || padPressed(PadB)) {
        keysPressed[VkEscape] = keysPressed['O'] = 0;
        padConsume(PadB);
        // Puts back the exposure held in photoExposure, since the bracket keys changed the
        // renderer's own value.
        gfx.exposure = r.photoExposure;
        r.photoMode = false;
    }
}
