#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "core/rng.h"

// The shared generator is process-wide; each test saves and restores it so tests do not depend on order.
struct RngTest : ::testing::Test {
    std::mt19937 saved;
    void SetUp() override {
        saved = gameRng();
        gameRng().seed(1234567u);
    }
    void TearDown() override { gameRng() = saved; }
};

TEST_F(RngTest, MatchesMt19937AndMapsTop24Bits) {
    std::mt19937 ref(1234567u);
    for (int i = 0; i < 100; ++i) {
        uint32_t out = ref();
        float expect = static_cast<float>(out >> 8) / 16777216.0f;
        ASSERT_EQ(rand01(), expect) << i;
    }
    std::mt19937 ref2 = gameRng();
    uint32_t u = ref2() >> 8;
    float expect = -3.0f + (static_cast<float>(u) * 8.0f) * (1.0f / 16777216.0f);
    EXPECT_EQ(randRange(-3.0f, 5.0f), expect);
}

TEST_F(RngTest, RangesAndExtremes) {
    // Largest output maps to 1 - 2^-24, never 1.
    EXPECT_EQ(static_cast<float>(0xFFFFFFFFu >> 8) / 16777216.0f, 1.0f - 1.0f / 16777216.0f);
    for (int i = 0; i < 10000; ++i) {
        float a = rand01();
        ASSERT_GE(a, 0.0f);
        ASSERT_LT(a, 1.0f);
        float r = randRange(5.0f, 2.0f);  // reversed range lies in (2, 5]
        ASSERT_GE(r, 2.0f);
        ASSERT_LE(r, 5.0f);
    }
    EXPECT_EQ(randRange(4.0f, 4.0f), 4.0f);
}

TEST(RngDeathTest, FreshProcessStartsFromTheFixedSeed) {
    // A re-executed child runs only this test, so its first draw is the generator's very first use.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // The first outputs of seed 1234567, from an independent MT19937 implementation.
            const bool seeded = gameRng()() == 1018032531u && &gameRng() == &gameRng();
            std::exit(seeded ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
