#include <gtest/gtest.h>

#include <cstdio>
#include <utility>

#include "render/cloudnoise.h"

TEST(CloudNoise, SameBytesForAnyThreadCount) {
    std::vector<uint8_t> ref, other;
    std::string refStats, stats;
    buildCloudNoise(ref, 7, refStats);
    ASSERT_EQ(ref.size(), kCloudNoiseBytes);
    for (int workers : {1, 2}) {
        buildCloudNoise(other, workers, stats);
        EXPECT_TRUE(other == ref) << workers << " workers";
        EXPECT_EQ(stats, refStats);
    }
    // Workers that cannot be started have their slices computed on the calling thread.
    for (int limit : {3}) {
        cloudNoiseThreadStartLimit = limit;
        buildCloudNoise(other, 7, stats);
        cloudNoiseThreadStartLimit = -1;
        EXPECT_TRUE(other == ref) << "start limit " << limit;
    }
    // The stretch spreads the values: under 2 % black, over 0.5 % white.
    size_t zeros = 0, full = 0;
    for (uint8_t b : ref) {
        zeros += b == 0;
        full += b == 255;
    }
    EXPECT_LT(double(zeros), 0.02 * double(ref.size()));
    EXPECT_GT(double(full), 0.005 * double(ref.size()));
    double mean = 0, a, b;
    ASSERT_EQ(std::sscanf(refStats.c_str(), "noise mean %lf >.5 %lf >.63 %lf", &mean, &a, &b), 3) << refStats;
    EXPECT_GT(mean, 0.05);
    EXPECT_LT(mean, 0.95);
}

// The volume is made with the lattice cells kept from voxel to voxel: every byte must be the one the plain
// per-voxel value gives (slices across every octave's cell borders, and the volume's last ones).
TEST(CloudNoise, SlicesHoldThePlainVoxelValues) {
    std::vector<uint8_t> volume(kCloudNoiseBytes, 0);
    const int n = kCloudNoiseSize;
    for (auto [z0, z1] : {std::pair{0, 1}, std::pair{2, 6}, std::pair{30, 34}, std::pair{125, 128}}) {
        cloudNoiseSlices(volume.data(), z0, z1);
        for (int z = z0; z < z1; ++z)
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x)
                    ASSERT_EQ(volume[size_t(z) * n * n + size_t(y) * n + size_t(x)],
                              uint8_t(cloudNoiseVoxel(x, y, z) * 255.0f))
                        << x << " " << y << " " << z;
    }
}

TEST(CloudNoise, TilesWithItsPeriod) {
    // One period on: voxel 128 equals voxel 0 in every axis, so planes 127 and 0 are neighbours.
    for (int a = 0; a < 128; a += 9)
        for (int b = 0; b < 128; b += 13) {
            ASSERT_EQ(cloudNoiseVoxel(128, a, b), cloudNoiseVoxel(0, a, b));
            ASSERT_EQ(cloudNoiseVoxel(a, 128, b), cloudNoiseVoxel(a, 0, b));
            ASSERT_EQ(cloudNoiseVoxel(a, b, 128), cloudNoiseVoxel(a, b, 0));
            ASSERT_EQ(cloudNoiseVoxel(-1, a, b), cloudNoiseVoxel(127, a, b));
        }
}

TEST(CloudNoise, WorkerCount) {
    EXPECT_EQ(cloudNoiseWorkers(0), 2);
    EXPECT_EQ(cloudNoiseWorkers(1), 2);
    EXPECT_EQ(cloudNoiseWorkers(2), 2);
    EXPECT_EQ(cloudNoiseWorkers(3), 3);
    EXPECT_EQ(cloudNoiseWorkers(16), 16);
}
