// State that Gfx::render (gfx_render.cpp) keeps between frames beside the Gfx record: the shadow-cascade cache,
// the CPU pass timings and the frame number. Read by tests; written only by Gfx::render.
#pragma once

#include "render/dxr_bridge.h"
#include "render/frame_logic.h"

struct FrameRenderState {
  CascadeCache cascades;
  Cascade now[4];           // the values the shaders use this frame (as last drawn)
  float frameNumber = 0;    // first rendered frame is 1
  double cpuStamp[12] = {};  // ms since the frame start
  float cpuPassMs[kPassCount] = {};
  bool cloudsDrawn = false, bloomRan = false, fxaaRan = false;
  int transparentDraws = 0;  // draws issued by the last transparent pass
  dxr::Bridge bridge;        // the hardware ray tracer, started on the first frame that wants it
  const dxr::BridgeOps* rtOps = nullptr;  // the platform's hooks unless a test sets its own
  bool singlePassShading = false;  // from the device: no depth pre-pass, shading writes depth (tests compare)
  bool cullInstances = true;  // group draws send only the instances that reach a pass (tests compare with off)
  // From the device: culled group draws of one kind (a model's cells) are merged into one draw per pass (a draw
  // costs a software rasteriser's submitting thread as much as many triangles; tests compare with off).
  bool mergeGroups = false;
  // From the device: skinned draws of the frame list are skinned once a frame on the CPU, not in the vertex stage
  // of every pass that draws them (a software rasteriser's submitting thread runs the vertex stage; tests
  // compare with off).
  bool preSkin = false;
  // From the device: the frame sends only the lamps whose reach comes into the view (a software rasteriser runs
  // the lamp loop through every lamp sent, for every pixel; tests compare with off).
  bool viewLamps = false;
  // From the device: clouds are drawn before the shadow cascades (software rasterisers; tests compare).
  bool cloudsFirst = false;
  bool sliceCasters = false;  // from the device: casters culled by the region that reads each cascade (tests compare)
  CasterSlice casterRegion[4];  // the region each cascade's casters were last culled for (all: none)
};

extern FrameRenderState frameRender;
