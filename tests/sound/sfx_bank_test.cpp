// Every bank sound: built from its recipe, finalised, finite, at full scale, deterministic.
#include <gtest/gtest.h>

#include <cmath>

#include "sound/synth.h"

TEST(SfxBank, EveryIdBuildsAFiniteFullScaleSound) {
    for (int id = 0; id < kSfxIds; id++) {
        SCOPED_TRACE(sfxNames[id]);
        SampleBuf b = buildSfx(id);
        ASSERT_GE(b.size(), 64u);
        float peak = 0.0f;
        double energy = 0.0;
        for (float x : b) {
            ASSERT_TRUE(std::isfinite(x));
            peak = std::max(peak, std::fabs(x));
            energy += static_cast<double>(x) * x;
        }
        EXPECT_NEAR(peak, 1.0f, 1e-6f);
        // A mean square of 1e-4 is an rms of 0.01. This catches a buffer that reaches full scale
        // in one spike and is otherwise empty, which the peak check would pass.
        EXPECT_GT(energy / static_cast<double>(b.size()), 1e-4);  // not silent
        EXPECT_EQ(b.back(), 0.0f);                                 // faded out
    }
}

TEST(SfxBank, BuildsAreBitIdentical) {
    for (int id = 0; id < kSfxIds; id++) {
        SCOPED_TRACE(sfxNames[id]);
        // Equal results from two calls mean that no random state carries over from one build to
        // the next.
        EXPECT_EQ(buildSfx(id), buildSfx(id));
    }
}

TEST(SfxBank, OutOfRangeIdBuildsNothing) {
    EXPECT_TRUE(buildSfx(-1).empty());
    // kSfxIds is the first id past the end.
    EXPECT_TRUE(buildSfx(kSfxIds).empty());
}
