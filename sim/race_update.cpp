// One frame of the race: clocks, the phase machine, the fixed order of the rider, item, pole, mode and
// effect steps, finishes, laps, the Time Attack ghost, rumble, camera and the sound feed.
//
// Two time bases: dt (real time: banners, feed, countdown, shove timing, results) and L = dt·timeScale
// (everything simulated, slowed in slow motion).
#include <algorithm>
#include <cmath>
#include <string>

#include "core/rng.h"
#include "sim/race.h"

namespace {

// Advances the race by one frame. Replay, photo mode, pause and the front end each use up the
// frame and return early; otherwise Race::update runs the countdown or the race steps and goes on
// to shoving, animation, effects, replay capture, camera and sound. Among the race steps,
// updateFinishes stamps riders from raceClock, recordGhost samples the player's current lap, and
// updateLaps closes laps and can promote those samples to ghostBest. playGhost then blends between
// the samples of ghostBest to place the ghost rider.
constexpr float kPi = 3.14159265f;
constexpr size_t kMaxParticles = 3200;

// The normal sound levels are set at the very end of the update, which frames that return early do
// not reach, so those frames must zero them here.
void silenceAmbience(Audio* a) {
  if (!a) return;
  a->silenceEngines();
  a->setWind(0);
  a->setRide(0, 0, 0, 0, 0);
  a->setCrowd(0);
}

void playSfx(Audio* a, int id) {
  if (a) a->playSfx(id, 1, 1, 0);
}

// Ends a spark's life in a shower of 3 to 6 fragments, within the particle cap.
void burstSpark(const Particle& spark, size_t live, std::vector<Particle>& out) {
  const int n = 3 + static_cast<int>(std::floor(4.0f * rand01()));
  for (int k = 0; k < n; ++k) {
    // Counts survivors plus the fragments already queued this frame by other sparks. With 3198
    // live and 1 queued one more fits, making 3200; the next is refused.
    if (live + out.size() > kMaxParticles - 1) break;
    const float a = randRange(0, 2 * kPi);
    const float b = randRange(-0.6f, 1.0f);
    const float sp = randRange(2, 5);
    const float life = randRange(0.07f, 0.16f);
    Particle f = spark;
    // A unit vector with a as compass angle and b as elevation, so sp is the true speed added. The
    // range of b leans upward.
    const Vec3 dir{std::cos(a) * std::cos(b), std::sin(b), std::sin(a) * std::cos(b)};
    f.vel = spark.vel * 0.5f + dir * sp;
    f.life = f.totalLife = life;
    f.size = spark.size * 0.7f;
    f.alpha = spark.alpha * 0.9f;
    // Only a value of 1 can burst, so fragments do not set off further fragments.
    f.burst = 0;
    out.push_back(f);
  }
}

void stepParticles(std::vector<Particle>& ps, float L) {
  // New fragments wait in their own list because growing ps inside the loop over it would
  // invalidate the iteration. Being static, the list keeps its capacity between frames.
  static thread_local std::vector<Particle> fragments;
  fragments.clear();
  for (Particle& p : ps) {
    if (!(p.life > 0)) continue;
    p.life -= L;
    p.vel.y -= L * p.gravity;
    // Exponential decay gives the same loss over a second whatever the frame length.
    p.vel *= std::exp(-L * p.drag);
    p.pos += p.vel * L;
    if (p.kind == 6) {
      if (p.pos.y < p.floor) {
        p.pos.y = p.floor;
        // Faster landings bounce back with 15 to 45% of their speed; slower ones are stopped so
        // that a spark settles instead of jittering.
        if (p.vel.y < -0.6f) {
          const float bounce = randRange(0.15f, 0.45f);
          p.vel.y = -p.vel.y * bounce;
        } else {
          p.vel.y = 0;
        }
        const float scale = randRange(0.55f, 0.85f);
        const float c = randRange(-0.25f, 0.25f);
        const float cs = std::cos(c), sn = std::sin(c);
        const float vx = p.vel.x, vz = p.vel.z;
        p.vel.x = (vx * cs - vz * sn) * scale;
        p.vel.z = (vx * sn + vz * cs) * scale;
        // Each frame that ends below the floor costs 6% of the total life on top of elapsed time,
        // so grounded sparks die early.
        p.life -= 0.06f * p.totalLife;
      }
      if (p.burst == 1) {
        // The threshold is drawn again each frame: a burst becomes possible below 60% of life left
        // and certain below 35%.
        const float at = randRange(0.35f, 0.6f);
        if (p.life < at * p.totalLife) {
          p.burst = 2;
          // Zeroed before the count below, so the bursting spark does not take up a place under
          // the cap.
          p.life = 0;
          size_t live = 0;
          for (const Particle& q : ps) live += q.life > 0 ? 1 : 0;
          burstSpark(p, live, fragments);
        }
      }
    } else if (p.pos.y < 0.05f) {
      p.pos.y = 0.05f;
      p.vel.y *= -0.35f;
      p.vel.x *= 0.6f;
      p.vel.z *= 0.6f;
    }
  }
  ps.insert(ps.end(), fragments.begin(), fragments.end());
  ps.erase(std::remove_if(ps.begin(), ps.end(), [](const Particle& p) { return !(p.life > 0); }), ps.end());
}

Quat normalized(const Quat& q) {
  const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  // Written as a negated test so that a NaN length also falls back to the default quaternion.
  if (!(n > 1e-12f)) return Quat{};
  return {q.x / n, q.y / n, q.z / n, q.w / n};
}

void stepDebris(std::vector<DebrisChunk>& ds, float L) {
  for (DebrisChunk& d : ds) {
    if (!(d.life > 0)) continue;
    d.life -= L;
    d.vel.y -= 20 * L;
    d.pos += d.vel * L;
    if (d.pos.y < 0.04f) {
      d.pos.y = 0.04f;
      d.vel.x *= 0.6f;
      d.vel.z *= 0.6f;
      d.vel.y *= -0.4f;
      d.angVel *= 0.6f;
    }
    const float w = d.angVel.length();
    // The spin vector's direction is the axis and its length the rate, so w * L is the angle
    // turned this step. The guard avoids dividing by a zero length, and normalizing stops rounding
    // drift from building up.
    if (w > 1e-4f) d.orientation = normalized(Quat::axisAngle(d.angVel * (1.0f / w), w * L) * d.orientation);
  }
}

}  // namespace

void Race::update(float dt) {
  // 1. Real clock and decays.
  realClock += dt;
  shake *= std::exp(-6 * dt);
  shakeRoll *= std::exp(-7 * dt);
  if (takedownFlash > 0) takedownFlash -= dt;
  if (commentaryTimer > 0) commentaryTimer -= dt;

  // 2. Snowfall.
  if (audio) audio->setRain(spec.snow && phase != PhaseFrontEnd && !paused && !photoMode ? 0.16f : 0.0f);

  // 3–5. Replay, photo mode and pause take the whole frame.
  if (replayViewing) {
    silenceAmbience(audio);
    updateReplay(dt);
    return;
  }
  if (photoMode) {
    silenceAmbience(audio);
    updateCamera(dt);
    return;
  }
  if (paused && (phase == PhaseCountdown || phase == PhaseRacing)) {
    silenceAmbience(audio);
    // Zero time still lets the camera be refreshed while nothing advances.
    updateCamera(0);
    return;
  }

  // 6–8. Slow motion.
  if (slowMoTimer > 0) slowMoTimer -= dt;
  float m = 1;
  LoopHit hit;
  if (settings.cinema && settings.slowmo && cameraMode == 0 && player && !player->crashed && player->onLoop(hit)) {
    // Zero at both ends of the loop and 1 halfway, so speed eases in and out: a quarter of the way
    // round m is 0.73, at the middle 0.46.
    const float s = std::sin(kPi * hit.offset / kLoopPath);
    m = 1 - 0.54f * s * s;
  }
  if (onlineRace) {
    slowMoTimer = 0;
    m = 1;
  }
  const float target = slowMoTimer > 0 ? 0.3f : m;
  // Covers a share of the gap each frame. The cap at 1 stops frames longer than 0.125 s from
  // overshooting the target.
  timeScale += (target - timeScale) * std::min(8 * dt, 1.0f);
  const float L = dt * timeScale;

  // 9–14. Effects, pickups, flash and feed.
  stepParticles(particles, L);
  stepDebris(debris, L);
  for (NitroOrb& o : track.nitroOrbs) {
    if (o.respawnTimer > 0) o.respawnTimer -= L;
    o.spin += 2 * L;
    // Adding the orb's track position shifts its phase, so neighbouring orbs do not bob in step.
    o.y = o.baseHeight + 0.2f * std::sin(2 * realClock + o.s);
  }
  for (ItemBox& b : track.itemBoxes) {
    if (b.respawnTimer > 0) b.respawnTimer -= L;
    b.spin += 1.7f * L;
  }
  flash = std::max(0.0f, flash - 1.6f * dt);
  feedList.erase(std::remove_if(feedList.begin(), feedList.end(),
                                [this](const FeedEntry& e) { return realClock - e.time > 6; }),
                 feedList.end());

  // 15. Front end: the player's bike idles in the garage bay.
  if (phase == PhaseNone || phase == PhaseFrontEnd) {
    bayClock += dt;
    if (player) {
      placeInGarageBay(player);
      animateRider(player, 0, true);
    }
    updateCamera(dt);
    if (audio) audio->silenceEngines();
    if (player) {
      player->throttleLevel = 0;
      player->speed = 0;
      EngineParams ep;
      ep.rpm = 0;
      ep.throttle = 0;
      ep.volume = 0;
      ep.pitch = 1;
      ep.redline = 14000;
      ep.layout = 0;
      ep.cut = 0;
      ep.muffle = 0;
      engineFor(player, dt, true, ep);
      // Set after engineFor so that the idle volume holds whatever that call wrote.
      ep.volume = 0.22f;
      if (audio) audio->setEngine(0, ep);
    }
    if (audio) {
      audio->setWind(0);
      audio->setRide(0, 0, 0, 0, 0);
      audio->setCrowd(0);
    }
    return;
  }

  if (phase == PhaseCountdown) {
    // 16. Countdown, on real time.
    const float before = std::ceil(countdown);
    countdown -= dt;
    const float after = std::ceil(countdown);
    // Fires once per whole second crossed: going from 2.01 to 1.99 changes the ceiling from 3 to 2
    // and shows "2". Racing starts when the countdown reaches zero or below.
    if (before != after) {
      if (after < 1) {
        banner("Go!", "", 0);
        playSfx(audio, SfxGo);
        phase = PhaseRacing;
      } else {
        banner(std::to_string(static_cast<int>(after)), "", 0);
        playSfx(audio, SfxCount);
      }
    }
    if (player) player->throttleLevel = input.throttle ? 1.0f : 0.0f;
    for (Rider* r : active) placeRider(r, dt);
  } else {
    // 17. Race under way or finished.
    raceClock += L;
    if (player && !player->crashed && !player->out) {
      // Once the player has finished, or under autopilot, the AI step rides the bike.
      if (player->finishTime <= 0 && !autopilot)
        updatePlayer(L);
      else
        updateAi(player, L);
    }
    for (Rider* r : active) {
      if (r->out) continue;
      if (r->protection > 0) r->protection -= L;
      if (r->empTimer > 0) r->empTimer -= L;
      if (r->wobbleTimer > 0) r->wobbleTimer -= L;
      // Remote riders still run their timers and tumbles here, but get no AI step and no feature
      // step below.
      if (r->crashed)
        tumble(r, L);
      else if (!r->isPlayer && !r->remote)
        updateAi(r, L);
    }
    resolveContacts(L);
    for (Rider* r : active)
      if (!r->crashed && !r->out && !r->remote) updateFeatures(r, L);
    // Placing follows movement, contacts and features, so the rigs show the outcome of all three.
    for (Rider* r : active)
      if (!r->crashed && !r->out) placeRider(r, L);
    for (Rider* r : active) recordRuts(r);
    updateItems(L);
    updatePoles(L);
    updateModeRules(L);
    if (spec.snow) snowSpray(L);
    updateFinishes();
    // Must run before updateLaps, which moves lapStart and empties ghostLap when a lap closes.
    recordGhost(L);
    updateLaps();
    if (toolTimer > 0) toolTimer -= dt;
    if (phase == PhaseFinished) {
      if (resultsDelay > 0) {
        resultsDelay -= dt;
        if (resultsDelay <= 0) resultsShown = true;
      }
      if (celebration >= 0 && !resultsShown) celebration += dt;
    }
  }

  // 18. Shove timing, on real time. The wait between shoves runs down every frame, not only mid-swing.
  if (shoveWait > 0) shoveWait -= dt;
  if (shoving) {
    shoveTime += dt;
    // Tested before the end of the swing, so a long frame that jumps past 0.36 s still lands its
    // one impact.
    if (shoveTime > 0.13f && !shoveResolved) {
      shoveResolved = true;
      shoveImpact();
    }
    if (shoveTime <= 0.36f) {
      if (player) {
        player->shoveArmSide = shoveSide;
        // Half a sine wave over the swing: 0 at the start, fully out at 0.18 s and back to 0 at
        // 0.36 s.
        player->shoveArm = std::sin(shoveTime * 8.726646f);
      }
    } else {
      shoving = false;
      if (player) player->shoveArm = 0;
    }
  }

  // 19. Rig animation, full body near the camera.
  const Vec3 eye = gfx ? gfx->camPos : camEye;
  for (Rider* r : active) {
    if (r->out) continue;
    const Vec3 d = riderRoot(r) - eye;
    // 14400 is 120 squared, which spares a square root per rider.
    animateRider(r, L, r->isPlayer || d.lengthSq() < 14400);
  }

  // 20–22.
  emitEffects(L);
  playGhost(L);
  // Comes after animation because the snapshot copies the rigs as posed this frame.
  if (phase == PhaseRacing || phase == PhaseFinished) recordReplay(dt);

  // 23. Rumble floors.
  if (player) {
    if (player->nitroOn) shakePad(0.04f, 0.18f);
    if (!player->crashed && std::fabs(player->lateral) > 9.3f && player->speed > 12) shakePad(0.22f, 0.05f);
  }

  // 24–25. Camera.
  cameraKick *= std::exp(-4 * dt);
  if (!settings.shake) cameraKick = 0;
  updateCamera(dt);

  // 26. Sound.
  updateEngineAudio(dt);
  if (audio && player) {
    const Rider& p = *player;
    const float h = p.crashed ? 0 : p.speed;
    audio->setWind(h * h * 3.3241e-5f);
    const float absLat = std::fabs(p.lateral);
    const bool offInSnow = !p.airborne && !p.ridingLoop && absLat > 9.3f;
    // Fades in from 0 at 8.1 off centre to 1 at 8.8, so 8.45 gives 0.5. Beyond 9.3 on the ground
    // the snow sound replaces it.
    float verge = p.airborne ? 0 : clampf((absLat - 8.1f) * 1.4285715f, 0, 1);
    if (offInSnow) verge = 0;
    const float snowRide = offInSnow && !p.crashed ? 1.0f : 0.0f;
    const float brake = p.crashed ? 0 : p.brakeLevel;
    const float speed = (p.airborne || p.ridingLoop) ? 0 : h;
    audio->setRide(speed, brake, std::fabs(p.roll), verge, snowRide);
  }
}

void Race::updateFinishes() {
  if (spec.mode == ModeElimination || spec.mode == ModeStunt) return;
  const float lapLen = track.lapLength;
  for (Rider* r : active) {
    // Checked for each rider, so nobody later in the list gets a time once the phase has left
    // racing.
    if (phase != PhaseRacing) return;
    if (r->out || r->finishTime > 0) continue;
    if (r->dist < static_cast<float>(spec.laps) * lapLen) continue;
    r->finishTime = raceClock;
    if (r != player) continue;
    // A win needs at least one rival, so a solo run ends as a plain finish.
    const bool won = standings().front() == player && spec.rivals >= 1;
    if (onlineRace || !won) playSfx(audio, SfxFinish);
    const std::string text = raceTimeText(raceClock);
    if (!won || onlineRace) banner(won ? "Victory" : "Finish", text, 0);
    if (won)
      announce("Victory! What a ride!", 1);
    else
      announce("Across the line!", 0.5f);
    finish();
  }
}

void Race::recordGhost(float L) {
  if (!timeAttack || !player || player->out) return;
  ghostClock += L;
  if (ghostClock < 1.0f / 30.0f) return;
  ghostClock = 0;
  const Rider& p = *player;
  const float lapLen = track.lapLength;
  GhostSample g;
  g.time = raceClock - lapStart;
  // Distance within the lap: on a 1000 lap, 2350 becomes 350. The floor at 0 laps keeps a start
  // behind the line negative, so -20 stays -20.
  g.distance = lapLen > 0 ? p.dist - std::max(std::floor(p.dist / lapLen), 0.0f) * lapLen : p.dist;
  g.lateral = p.lateral;
  g.height = p.height;
  g.heading = p.headingOffset;
  g.flip = p.flipAngle;
  g.spin = p.spinAngle;
  g.wheelie = p.wheelieLevel;
  g.stoppie = p.stoppieLevel;
  g.superman = p.supermanLevel;
  g.airborne = p.airborne ? 1 : 0;
  g.besideLoop = p.besideLoop ? 1 : 0;
  ghostLap.push_back(g);
}

void Race::updateLaps() {
  if (!player || !(track.lapLength > 0)) return;
  const float kf = std::floor(player->dist / track.lapLength);
  // Clamped while still a float, because converting an out-of-range value to int is undefined.
  const int k = static_cast<int>(std::clamp(kf, -1.0f, 1e6f));
  // Rolling back over the line and crossing it again does not count the lap twice.
  if (k <= lapsDone) return;
  if (k >= 1 && k <= spec.laps && spec.mode != ModeElimination && spec.mode != ModeStunt) {
    const float T = raceClock - lapStart;
    lapStart = raceClock;
    if (T < bestLap) bestLap = T;
    if (spec.mode == ModeTimeAttack) {
      if (ghostBestTime <= 0 || T < ghostBestTime) {
        const bool hadGhost = ghostBestTime > 0;
        // Copied before the list is cleared below; the cleared list then collects the next lap.
        ghostBest = ghostLap;
        ghostBestTime = T;
        saveGhost();
        if (hadGhost) announce("New best lap! The ghost has been beaten!", 0.6f);
      }
      ghostLap.clear();
      // Guards the index into the saved times, where 0 stands for no time yet.
      if (spec.track >= 0 && spec.track < kTrackSlots) {
        float& best = settings.lap[spec.track];
        if (best == 0 || T < best) best = T;
      }
    }
    if (k < spec.laps) {
      // k laps are complete, so the banner names the next: in a three-lap race k = 1 shows "Lap 2"
      // with the lap time, and k = 2 shows "Lap 3" as the final lap.
      banner("Lap " + std::to_string(k + 1), k + 1 == spec.laps ? "Final lap" : "Lap time " + raceTimeText(T), 0);
      playSfx(audio, SfxLap);
    }
  }
  lapsDone = k;
}

void Race::playGhost(float L) {
  const bool racing = phase == PhaseRacing || phase == PhaseFinished;
  const float t = raceClock - lapStart;
  if (!racing || ghostBest.size() <= 2 || !player || t > ghostBest.back().time || player->finishTime > 0 ||
      !(track.lapLength > 0)) {
    ghost.active = false;
    return;
  }
  ghost.active = true;
  const size_t count = ghostBest.size();
  // The search stops at the second-to-last sample so that i + 1 stays valid.
  size_t i = 0;
  while (i < count - 2 && ghostBest[i + 1].time < t) ++i;
  const GhostSample& a = ghostBest[i];
  const GhostSample& b = ghostBest[i + 1];
  const float f = clampf((t - a.time) / std::max(b.time - a.time, 1e-4f), 0, 1);
  const float lapLen = track.lapLength;
  float n = std::max(std::floor(player->dist / lapLen), 0.0f);
  // Keeps the ghost on the near side of the line. With a 1000 lap, the player at 2010 and the
  // ghost sample at 980, n drops from 2 to 1 and the ghost sits at 1980, 30 behind instead of 970
  // ahead.
  if (player->dist - n * lapLen < 50 && a.distance > lapLen - 50) n -= 1;
  ghost.dist = lerp(a.distance, b.distance, f) + n * lapLen;
  ghost.lateral = lerp(a.lateral, b.lateral, f);
  ghost.height = lerp(a.height, b.height, f);
  ghost.headingOffset = lerp(a.heading, b.heading, f);
  ghost.flipAngle = lerp(a.flip, b.flip, f);
  ghost.spinAngle = lerp(a.spin, b.spin, f);
  ghost.wheelieLevel = lerp(a.wheelie, b.wheelie, f);
  ghost.stoppieLevel = lerp(a.stoppie, b.stoppie, f);
  ghost.supermanLevel = lerp(a.superman, b.superman, f);
  ghost.airborne = a.airborne != 0;
  ghost.besideLoop = a.besideLoop != 0;
  ghost.loopBlend = ghost.besideLoop ? 0 : 1;
  // Samples lie about a thirtieth of a second apart, so their distance times 30 approximates
  // speed.
  ghost.speed = std::fabs(b.distance - a.distance) * 30;
  ghost.throttleLevel = 1;
  placeRider(&ghost, L);
  animateRider(&ghost, L, true);
}
