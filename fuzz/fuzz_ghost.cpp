// Ghost file reader: any bytes parse without a fault; what parses writes back and re-reads to the same
// count and flags.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sim/ghost_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  float best = 0;
  std::vector<GhostSample> samples;
  if (!parseGhostText(std::string_view(reinterpret_cast<const char*>(data), size), best, samples)) return 0;
  float best2 = 0;
  std::vector<GhostSample> again;
  if (!parseGhostText(ghostText(best, samples), best2, again) || again.size() != samples.size()) std::abort();
  for (size_t i = 0; i < samples.size(); ++i)
    if (again[i].airborne != samples[i].airborne || again[i].besideLoop != samples[i].besideLoop) std::abort();
  return 0;
}
