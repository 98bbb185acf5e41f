// The generated stand-in bike model, loaded once, and a renderer on the recording device.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "render/gfx.h"
#include "render/glb.h"
#include "render/gpu_record.h"
#include "world/rig.h"

inline const GModel& standInBike() {
  static const GModel model = [] {
    GModel m;
    std::string err;
    EXPECT_TRUE(loadGlb(std::string(QB_ASSET_DIR) + "/devo-vezoza.glb", m, err)) << err;
    return m;
  }();
  return model;
}

struct BuiltRig : ::testing::Test {
  Gfx gfx;
  RigTemplate tpl;
  void SetUp() override {
    gpu::record::reset();
    std::string err;
    ASSERT_TRUE(tpl.build(standInBike(), gfx, err)) << err;
  }
};
