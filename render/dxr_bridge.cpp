/*
 * Starts the ray tracing backend on first use, keeps its shared textures at the render size and
 * passes frames across a fence. ensureHardwareRT has to succeed before handOver is called; once it
 * fails, givenUp makes later calls return false at once.
 */
#include "render/dxr_bridge.h"

#include <cstdio>

namespace dxr {
namespace {

void releaseShared(Bridge& b, const BridgeOps& ops) {
  if (ops.releaseShared) ops.releaseShared(ops.ctx);
  b.sharedWidth = b.sharedHeight = 0;
}

void giveUp(Bridge& b, const std::string& text) {
  b.status = text;
  b.givenUp = true;
}

}  // namespace

bool ensureHardwareRT(Bridge& b, const BridgeOps& ops, int renderWidth, int renderHeight, bool debug) {
  if (b.givenUp) return false;
  if (!b.started) {
    std::string error;
    const bool ok = ops.start && ops.start(ops.ctx, debug, error);
    if (!ok) {
      giveUp(b, "Hardware ray tracing unavailable: " + (error.empty() ? std::string("shared fence") : error));
      if (ops.shutdown) ops.shutdown(ops.ctx);
      return false;
    }
    b.started = true;
    b.status = ops.status(ops.ctx);
  }
  if (!ops.running(ops.ctx)) {
    giveUp(b, "Hardware ray tracing stopped: " + ops.status(ops.ctx));
    return false;
  }
  if (b.sharedWidth == renderWidth && b.sharedHeight == renderHeight) return true;

  // Also runs before the first creation, so the hook has to cope with nothing to release. Zeroing
  // the size keeps a half-made set from matching the check above.
  releaseShared(b, ops);
  char text[64] = "";
  bool ok = true;
  for (int i = 0; i < 4 && ok; ++i) {
    // Texture 2 is half size, rounded up: a width of 1281 gives 641.
    const int w = i == 2 ? (renderWidth + 1) / 2 : renderWidth;
    const int h = i == 2 ? (renderHeight + 1) / 2 : renderHeight;
    const long hr = ops.createShared(ops.ctx, i, w, h);
    if (hr < 0) {
      std::snprintf(text, sizeof text, "texture %d hr %08lx", i, (unsigned long)(uint32_t(hr)));
      ok = false;
    }
  }
  std::string reason = text;
  if (ok) {
    long hr = ops.createTargetView(ops.ctx);
    if (hr < 0) {
      std::snprintf(text, sizeof text, "rtv hr %08lx", (unsigned long)(uint32_t(hr)));
      reason = text;
      ok = false;
    } else if ((hr = ops.createResourceView(ops.ctx)) < 0) {
      std::snprintf(text, sizeof text, "srv hr %08lx", (unsigned long)(uint32_t(hr)));
      reason = text;
      ok = false;
    } else if (!ops.setTargets(ops.ctx, renderWidth, renderHeight, reason)) {
      ok = false;
    }
  }
  ops.closeHandles(ops.ctx);  // the backend holds its own references
  if (!ok) {
    giveUp(b, "Hardware ray tracing: shared textures failed (" + reason + ")");
    releaseShared(b, ops);
    return false;
  }
  b.sharedWidth = renderWidth;
  b.sharedHeight = renderHeight;
  return true;
}

bool handOver(Bridge& b, const BridgeOps& ops) {
  const uint64_t v = b.fenceValue + 1;
  // Stored before the trace because v is already signalled and must not be reused. From 6, the
  // signal is 7 and the trace signals 8; after a failed trace the next frame starts at 8,
  // otherwise at 9.
  b.fenceValue = v;
  ops.signal(ops.ctx, v);
  if (!ops.trace(ops.ctx, v, v + 1)) return false;
  b.fenceValue = v + 1;
  ops.gpuWait(ops.ctx, v + 1);
  b.status = ops.status(ops.ctx);
  return true;
}

void shutdownBridge(Bridge& b, const BridgeOps& ops) {
  // A failed start has already called the shutdown hook and leaves both fields zero, so it is not
  // shut down twice.
  if (b.started || b.sharedWidth) {
    releaseShared(b, ops);
    if (ops.shutdown) ops.shutdown(ops.ctx);
  }
  b.started = false;
}

}  // namespace dxr
