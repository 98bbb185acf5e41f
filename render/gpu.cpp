// Portable helpers of the device layer, shared by every backend.
#include "render/gpu.h"

namespace gpu {

int formatBytes(Format f) {
  switch (f) {
    case Format::R8: return 1;
    case Format::RG8: return 2;
    case Format::RGBA16F: return 8;
    case Format::RGBA32F: return 16;
    case Format::Count: return 0;
    default: return 4;  // RGBA8, RGBA8_SRGB, R11G11B10F, R32F, D32F, D32F_Sampled
  }
}

const char* programName(Program p) {
  static const char* const names[kProgramCount] = {
      "VSMain", "VSFull", "VSPart", "VSUI",  "PSMain",  "PSShadow", "PSSky",   "PSCloud",  "PSFxaa", "PSPart",
      "PSDown", "PSUp",   "PSTone", "PSUI",  "PSUIImg", "PSPre",    "PSRT",    "PSRTBlur", "PSSSR",  "PSCopyZ"};
  return uint8_t(p) < kProgramCount ? names[uint8_t(p)] : "";
}

}  // namespace gpu
