// The photo-mode camera: movement, limits and the leave key restoring the exposure.
#include <gtest/gtest.h>

#include "app/input.h"
#include "app/photocam.h"
#include "render/gfx.h"
#include "sim/race.h"

// Drives the photo camera one step at a time through the global input state and race fields, then
// reads back position, angles, field of view and exposure. SetUp puts that shared state at known
// values, because each step adds to what the last one left. Key presses go in before a step, and
// inputEndFrame separates one frame's presses from the next.
class PhotoCamTest : public ::testing::Test {
protected:
    void SetUp() override {
        inputReset();
        race.photoMode = true;
        race.photoPos = Vec3{0, 1, 0};
        race.photoYaw = 0;
        race.photoPitch = 0;
        race.photoFov = 55;
        race.photoExposure = 1.5f;
        gfx.exposure = 1.5f;
        photoRequested = false;
        photoHudHidden = false;
        photoKeepMouse();
    }
    void TearDown() override {
        inputReset();
        race.photoMode = false;
    }
};

TEST_F(PhotoCamTest, FlightLimitsAndKeys) {
    keysHeld['W'] = 1;
    photoCameraStep(0.1f);
    EXPECT_NEAR(race.photoPos.z, -0.7f, 1e-5f);  // forward is -z at yaw 0, 7 m/s
    // W is still held from the step before, so this one adds 25 m/s * 0.1 s = 2.5 m to the 0.7 m
    // already flown.
    keysHeld[VkShift] = 1;
    photoCameraStep(0.1f);
    EXPECT_NEAR(race.photoPos.z, -3.2f, 1e-5f);  // Shift: 25 m/s
    inputReset();
    keysHeld['Q'] = 1;
    for (int i = 0; i < 50; ++i) photoCameraStep(0.1f);
    EXPECT_FLOAT_EQ(race.photoPos.y, 0.2f);  // never below 0.2 m
    inputReset();
    keysHeld[VkUp] = 1;
    for (int i = 0; i < 50; ++i) photoCameraStep(0.1f);
    EXPECT_FLOAT_EQ(race.photoPitch, 1.5f);
    inputReset();
    keysHeld['Z'] = 1;
    for (int i = 0; i < 50; ++i) photoCameraStep(0.1f);
    EXPECT_FLOAT_EQ(race.photoFov, 15.0f);
    inputReset();
    keysHeld[0xDD] = 1;  // ]
    for (int i = 0; i < 100; ++i) photoCameraStep(0.5f);
    EXPECT_FLOAT_EQ(gfx.exposure, 8.0f);
    inputReset();
    inputKeyDown('H', false);
    inputKeyDown(VkReturn, false);
    photoCameraStep(0.016f);
    EXPECT_TRUE(photoHudHidden);
    EXPECT_TRUE(photoRequested);
    // Ends the frame so that the H and Enter presses are not seen again by the step that handles
    // Escape.
    inputEndFrame();
    inputKeyDown(VkEscape, false);
    photoCameraStep(0.016f);
    EXPECT_FALSE(race.photoMode);
    EXPECT_FLOAT_EQ(gfx.exposure, 1.5f);  // restored from the value saved on entry
}

TEST_F(PhotoCamTest, MouseDragTurnsExceptOnThePressFrame) {
    inputMouseMove(100, 100);
    photoKeepMouse();
    inputMouseButton(true, true);
    inputMouseMove(150, 100);
    photoCameraStep(0.016f);
    EXPECT_FLOAT_EQ(race.photoYaw, 0.0f);  // the frame the button went down
    inputEndFrame();
    photoKeepMouse();
    inputMouseMove(200, 80);
    photoCameraStep(0.016f);
    // Measured from the position kept at (150, 100), the drag is 50 right and 20 up, which gives
    // 0.004 per pixel on both axes.
    EXPECT_NEAR(race.photoYaw, -0.2f, 1e-5f);
    EXPECT_NEAR(race.photoPitch, 0.08f, 1e-5f);
}
