// No Direct3D 12 here: the hardware ray tracer fails at start and the frame keeps the screen-space path.
#include "render/dxr_bridge.h"

namespace dxr {
namespace {

bool start(void*, bool, std::string& error) {
  error = "no Direct3D 12 device";
  return false;
}
void shutdown(void*) {}

}  // namespace

const BridgeOps& platformOps() {
  static const BridgeOps ops = [] {
    BridgeOps o;
    o.start = start;
    o.shutdown = shutdown;
    return o;
  }();
  return ops;
}

}  // namespace dxr
