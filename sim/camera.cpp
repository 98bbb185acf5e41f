// The race camera: garage bay, chase and close chase (with the cinematic loop swing-out), helmet and
// shoulder views, the crash view and photo mode; writes the race's camera record and the renderer's
// camera inputs.
#include <algorithm>
#include <cmath>

#include "core/rng.h"
#include "sim/camera.h"
#include "sim/race.h"
#include "sim/riding_util.h"
#include "sim/rig_nodes.h"

using namespace riding;

Mat4 reversedInfiniteProjection(float fovYRadians, float aspect, float nearDist, float lensX) {
  const float f = 1.0f / std::tan(fovYRadians * 0.5f);
  Mat4 p;
  for (float& v : p.m) v = 0;
  p.m[0] = f / aspect;    // (0,0)
  p.m[5] = f;             // (1,1)
  p.m[8] = lensX;         // (0,2): view z into clip x
  p.m[11] = -1.0f;        // (3,2): clip w = −view z
  p.m[14] = nearDist;     // (2,3): clip z = near
  return p;
}

// At aspect 16:9 the offset is 0.6 / 1.78 = 0.34 and the divisor is capped at 1, giving about 38
// degrees. Below aspect 1.6 the divisor drops under 1 and the view widens: aspect 1 gives offset
// 0.51 and about 70 degrees.
GarageLens garageLens(float aspect) {
  GarageLens g;
  const float o = std::min(0.6f / aspect, 0.51f);
  g.offset = -o;
  g.fovY = 2.0f * std::atan(0.34f / std::min(aspect * (1.0f - o), 1.0f));
  return g;
}

float backBufferAspect(int width, int height) {
  return static_cast<float>(std::max(width, 1)) / static_cast<float>(std::max(height, 1));
}

void Race::cycleCamera() { cameraMode = (cameraMode + 1) & 3; }

// The first matching branch wins: photo mode, no player, front end, crash, chase views, then
// on-board views. Each sets eye, target, up and field of view in degrees; the tail turns them into
// the renderer's matrices.
void Race::updateCamera(float dt) {
  Rider* p = player;
  bool garage = false;
  bool hiddenOnS = false;
  if (p) rigSetHidden(p->rig, cameraMode == 2 && !crashCam && phase != PhaseFrontEnd);

  if (photoMode) {
    camEye = photoPos;
    camTarget = camEye + Vec3{-std::sin(photoYaw) * std::cos(photoPitch), std::sin(photoPitch),
                              -std::cos(photoYaw) * std::cos(photoPitch)};
    camUp = {0, 1, 0};
    camFov = photoFov;
    if (p) rigSetHidden(p->rig, false);
  } else if (!p) {
    // Nothing to look at yet: keep the last camera.
  } else if (phase <= PhaseFrontEnd) {
    // A positive skyView tilts the look upward with a 75 degree view and also switches off the
    // off-centre garage lens below.
    garage = skyView <= 0;
    const Vec3 P = rigRootPosition(p->rig);
    const float t = bayClock;
    const float a = 0.16f * std::sin(0.25f * t) - 0.6f;
    camEye = P + Vec3{3.61f * std::cos(a), 1.16f + 0.07f * std::sin(0.5f * t), 3.61f * std::sin(a)};
    camTarget = P + Vec3{0, 0.78f + skyView, 0};
    camUp = {0, 1, 0};
    camFov = skyView > 0 ? 75.0f : 36.0f;
  } else if (crashCam && p->crashed) {
    const Vec3 R = rigDetachedPosition(p->rig);
    const float s = p->tumbleSide;
    const Vec3& F = p->crashForward;
    const Vec3& S = p->crashSide;
    const Vec3 eyeGoal{R.x - 9 * F.x + 3 * s * S.x, 4.2f, R.z - 9 * F.z + 3 * s * S.z};
    // The exponential makes the easing independent of frame rate: towards a fixed goal, about 95%
    // of the way is covered in one second however it is split into frames.
    camEye = lerpVec3(camEye, eyeGoal, 1 - std::exp(-3 * dt));
    camTarget = lerpVec3(camTarget, R, 1 - std::exp(-8 * dt));
    camUp = {0, 1, 0};
    // The cap at 1 keeps a long frame from overshooting the goal.
    camFov += (58 - camFov) * std::min(3 * dt, 1.0f);
  } else if (cameraMode == 0 || cameraMode == 1) {
    const Vec3 P = rigRootPosition(p->rig);
    // On the loop the camera turns over with the rig; elsewhere it takes the heading alone, so the
    // bike's lean does not tilt the horizon.
    const Quat Q = p->placedOnLoop ? rigRootRotation(p->rig)
                                   : Quat::axisAngle({0, 1, 0}, headingAt(p->dist) + p->headingOffset);
    const bool close = cameraMode == 1;
    const float h = close ? 1.5f : 1.95f, b = close ? 3.4f : 5.4f;
    const float th = close ? 0.95f : 1.05f, ta = close ? -5.0f : -4.0f;
    camEye = P + Q.rotate({0, h, b}) + Vec3{0, 0.55f * rigModelLift(p->rig), 0};
    camTarget = P + Q.rotate({0, th, ta});
    camUp = Q.rotate({0, 1, 0});
    camFov = settings.fov + (close ? 4.0f : 0.0f);
    LoopHit hit;
    if (settings.cinema && !close && p->placedOnLoop && findLoop(p->dist, hit) && hit.inside) {
      // u runs from 0 to 1 through the loop and w is the share of the side view. At u = 0.25, k is
      // 0.74 and w about 0.83; around the top w is 1. At both ends w is 0, so the chase view is
      // left and rejoined without a jump.
      const float u = hit.offset / kLoopPath;
      const float s = std::sin(kPi * u);
      const float k = clampf(1.48f * s * s, 0, 1);
      const float w = k * k * (3 - 2 * k);
      const Vec3 X = Q.rotate({1, 0, 0}), Y = Q.rotate({0, 1, 0}), Z = Q.rotate({0, 0, 1});
      const Vec3 eyeGoal = P + X * (9.35f - 0.41f * p->lateral) + Y * (4.2f - 0.42f * s * s) + Z * (3.4f - 3.1f * u);
      const Vec3 targetGoal = P + Y * 0.91f - Z * 0.48f;
      camEye = lerpVec3(camEye, eyeGoal, w);
      camTarget = lerpVec3(camTarget, targetGoal, w);
      camUp = normalize(lerpVec3(camUp, {0, 1, 0}, w));
      camFov = settings.fov + w * (37 - settings.fov) + 2 * s * s;
    }
  } else {
    const Mat4 M = rigModelWorld(p->rig);
    const Vec3 Mx{M.m[0], M.m[1], M.m[2]}, My{M.m[4], M.m[5], M.m[6]}, Mz{M.m[8], M.m[9], M.m[10]};
    const Vec3 Mp{M.m[12], M.m[13], M.m[14]};
    const Quat T = rigTiltWorld(p->rig);
    const float speedK = clampf(p->speed / 97, 0, 1);
    float fovGoal;
    if (cameraMode == 2) {
      if (p->rig.bikeLetter == 'S') {
        camEye = Mp + My * 1.282f - Mz * 0.09f;
        camTarget = Mp - Mz * 6.0f - My * 0.09f;
        hiddenOnS = !crashCam;
      } else {
        camEye = rigHeadPosition(p->rig) + T.rotate({0, 0.06f, -0.13f});
        camTarget = Mp - My * 0.35f - Mz * 6.0f;
      }
      // Adds 12 at standstill, 30 from speed 97 upward, and 6 more under nitro.
      fovGoal = settings.fov + 12 + 18 * speedK + (p->nitroOn ? 6.0f : 0.0f);
      const float r = rand01();
      camEye.x += (r - 0.5f) * cameraKick * 0.03f;
    } else {
      camEye = Mp + Mx * 0.36f + My * 1.42f + Mz * 0.18f;
      camTarget = Mp + Mx * 0.05f + My * 0.55f - Mz * 3.6f;
      fovGoal = settings.fov + 8 + 10 * speedK;
    }
    camUp = T.rotate({0, 1, 0});
    camFov += (fovGoal - camFov) * std::min(3 * dt, 1.0f);
  }

  // The camera record above is updated even without a renderer; crash uses camEye for loudness and
  // shake.
  if (!gfx) return;
  gfx->camPos = camEye;
  gfx->view = lookAt(camEye, camTarget, camUp);
  gfx->aspect = backBufferAspect(gfx->width, gfx->height);
  gfx->nearPlane = hiddenOnS ? 0.18f : 0.08f;
  float fovY = camFov * kPi / 180.0f;
  float lens = 0;
  if (garage && !photoMode) {
    const GarageLens g = garageLens(gfx->aspect);
    fovY = g.fovY;
    lens = g.offset;
  }
  gfx->fovY = fovY;
  gfx->proj = reversedInfiniteProjection(fovY, gfx->aspect, gfx->nearPlane, lens);
}
