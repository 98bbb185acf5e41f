// Sky photo and cloud-noise uploads: the device side of hdr.h and cloudnoise.h.
#include <thread>

#include "app/log.h"
#include "render/cloudnoise.h"
#include "render/gfx.h"
#include "render/hdr.h"

bool Gfx::loadSky(const std::filesystem::path& path, std::string& error) {
  SkyImage sky;
  if (!prepareSky(path, sky, error, skyYaw)) return false;

  // The mips are generated on the GPU from level 0, so the texture is a render target too.
  gpu::TextureDesc d;
  d.format = gpu::Format::RGBA16F;
  d.width = sky.width;
  d.height = sky.height;
  d.mips = sky.mipLevels;
  d.bind = gpu::BindSampled | gpu::BindTarget;
  d.genMips = true;
  const uint8_t* texels = reinterpret_cast<const uint8_t*>(sky.texels.data());
  std::vector<uint8_t> bytes(texels, texels + sky.texels.size() * sizeof(uint16_t));
  gpu::Texture tex = gpu::createLoadedTexture(d, std::move(bytes), sky.width * 8);
  if (!tex) {
    // The old sky stays bound and lit: the caller keeps naming it as the loaded photo.
    error = "sky texture failed";
    return false;
  }

  gpu::release(skyTexture);
  skyTexture = tex;
  skyMips = sky.mipLevels;
  sunDir = sky.light.sunDir;
  sunColor = sky.light.sunColor;
  for (int k = 0; k < 9; ++k) skySH[k] = sky.light.sh[k];
  envIntensity = 1.0f;
  return true;
}

void Gfx::makeCloudNoise() {
  std::vector<uint8_t> volume;
  std::string stats;
  buildCloudNoise(volume, cloudNoiseWorkers(std::thread::hardware_concurrency()), stats);
  setCloudNoise(volume, stats);
}

void Gfx::setCloudNoise(const std::vector<uint8_t>& volume, const std::string& stats) {
  cloudStats = stats;
  if (volume.size() != kCloudNoiseBytes) {
    logLine("cloud noise texture failed");
    return;
  }
  gpu::TextureDesc d;
  d.format = gpu::Format::R8;
  d.width = d.height = d.depth = kCloudNoiseSize;
  d.mips = 1;
  d.bind = gpu::BindSampled;
  gpu::TextureData data{volume.data(), kCloudNoiseSize};  // slices follow each other, 128 x 128 bytes apart
  gpu::Texture tex = gpu::createTexture(d, &data);
  if (!tex) {
    logLine("cloud noise texture failed");
    return;
  }
  gpu::release(cloudNoise);
  cloudNoise = tex;
}
