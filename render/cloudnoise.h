// Tiling Perlin-Worley noise volume for the volumetric clouds and the overcast deck.
// Pure CPU work: Gfx::makeCloudNoise calls buildCloudNoise and uploads the bytes as an R8 3D texture.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr int kCloudNoiseSize = 128;  // voxels per axis; every noise layer tiles with this period
constexpr size_t kCloudNoiseBytes = size_t(kCloudNoiseSize) * kCloudNoiseSize * kCloudNoiseSize;

// Unstretched noise value of one voxel, 0..1; coordinates wrap with the volume's period.
float cloudNoiseVoxel(int x, int y, int z);

// Fills z-slices [z0, z1) of a 128^3 volume (byte z*16384 + y*128 + x) with unstretched bytes.
void cloudNoiseSlices(uint8_t* volume, int z0, int z1);

// Worker threads used for a machine reporting hwThreads hardware threads: that number, or 2 below 3.
int cloudNoiseWorkers(unsigned hwThreads);

// Builds the whole volume with the given number of worker threads (each on disjoint z-slices), then stretches
// its contrast between the 2 % and 99.5 % points. A worker that cannot be started has its slices computed on the
// calling thread, so the bytes never depend on the thread count. stats gets
// "noise mean %.3f >.5 %.3f >.63 %.3f".
void buildCloudNoise(std::vector<uint8_t>& volume, int workers, std::string& stats);

// Test hook: when >= 0, only this many worker threads are started; the rest count as failed starts.
extern int cloudNoiseThreadStartLimit;
