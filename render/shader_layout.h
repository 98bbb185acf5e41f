// C++ mirrors of the shader program's constant buffers and structured records (render/shaders/shaders.hlsl).
// Constant buffers hold only float4 / float4x4 / uint4 / arrays of float4, so HLSL packing equals std140 and the
// same bytes serve Direct3D and OpenGL. Every offset is pinned below: a mismatch is a compile error, not a
// garbled frame.
#pragma once

#include <cstddef>
#include <cstdint>

struct F4 {
  float x = 0, y = 0, z = 0, w = 0;
};
struct U4 {
  uint32_t x = 0, y = 0, z = 0, w = 0;
};
struct F44 {
  float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // column after column, like Mat4
};

// b0, written once per frame.
struct FrameCB {
  F44 viewProj;
  F44 view;
  F44 invViewProj;
  F44 shadowVP[4];
  F4 splits;
  F4 camPos;    // w time
  F4 sunDir;    // w sun intensity
  F4 sunColor;  // w cloud-shadow strength
  F4 sh[9];
  F4 fog;
  F4 cloud;
  F4 cloud2;
  F4 screen;
  F4 misc;
  F4 shadowTexel;
  F4 rtOpt;
  F4 lightP[32];
  F4 lightC[32];
  F4 lightInfo;
  F4 dyn;
  F4 gapA[8];
  F4 gapB[8];
};
static_assert(offsetof(FrameCB, viewProj) == 0);
static_assert(offsetof(FrameCB, view) == 64);
static_assert(offsetof(FrameCB, invViewProj) == 128);
static_assert(offsetof(FrameCB, shadowVP) == 192);
static_assert(offsetof(FrameCB, splits) == 448);
static_assert(offsetof(FrameCB, camPos) == 464);
static_assert(offsetof(FrameCB, sunDir) == 480);
static_assert(offsetof(FrameCB, sunColor) == 496);
static_assert(offsetof(FrameCB, sh) == 512);
static_assert(offsetof(FrameCB, fog) == 656);
static_assert(offsetof(FrameCB, cloud) == 672);
static_assert(offsetof(FrameCB, cloud2) == 688);
static_assert(offsetof(FrameCB, screen) == 704);
static_assert(offsetof(FrameCB, misc) == 720);
static_assert(offsetof(FrameCB, shadowTexel) == 736);
static_assert(offsetof(FrameCB, rtOpt) == 752);
static_assert(offsetof(FrameCB, lightP) == 768);
static_assert(offsetof(FrameCB, lightC) == 1280);
static_assert(offsetof(FrameCB, lightInfo) == 1792);
static_assert(offsetof(FrameCB, dyn) == 1808);
static_assert(offsetof(FrameCB, gapA) == 1824);
static_assert(offsetof(FrameCB, gapB) == 1952);
static_assert(sizeof(FrameCB) == 2080);

// b1, written per draw.
struct DrawCB {
  F44 world;
  F4 base;
  F4 pbr;    // metal, rough, clearcoat, clearcoatRough
  F4 emis;   // rgb emissive, w uv scale
  U4 flags;  // material bits, first bone, first instance, unused
};
static_assert(offsetof(DrawCB, world) == 0);
static_assert(offsetof(DrawCB, base) == 64);
static_assert(offsetof(DrawCB, pbr) == 80);
static_assert(offsetof(DrawCB, emis) == 96);
static_assert(offsetof(DrawCB, flags) == 112);
static_assert(sizeof(DrawCB) == 128);

// b2, written per pass.
struct PassCB {
  F44 passVP;
  F4 passInfo;  // x shadow-map size in texels
};
static_assert(offsetof(PassCB, passVP) == 0);
static_assert(offsetof(PassCB, passInfo) == 64);
static_assert(sizeof(PassCB) == 80);

// b3, written per fullscreen and overlay pass.
struct PostCB {
  F4 postA;
  F4 postB;
};
static_assert(offsetof(PostCB, postA) == 0);
static_assert(offsetof(PostCB, postB) == 16);
static_assert(sizeof(PostCB) == 32);

// Constant-buffer registers.
enum : int { kCbFrame = 0, kCbDraw = 1, kCbPass = 2, kCbPost = 3 };
// Texture and structured-buffer registers.
enum : int {
  kTBones = 0, kTInsts = 1, kTBaseTex = 2, kTHdri = 3, kTShadowMap = 4, kTCloudNoise = 5, kTParts = 6, kTRTAO = 7,
  kTGDepth = 8, kTGNorm = 9, kTGSpec = 10, kTSceneMip = 11, kTDxrRefl = 12, kTCloudTex = 13,
  kTSrc = 0, kTSrc2 = 1, kTUITex = 0
};
