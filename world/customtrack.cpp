// The drawn custom layout's control points in "custom_track.txt": one "x z" line per point.
#include "app/shell.h"
#include "core/textio.h"
#include "world/customtrack_text.h"
#include "world/world.h"

bool saveCustomTrack(std::string& err) {
  // A failed write leaves the previous file in place; the editor keeps its points in memory.
  return writeFileAtomic(trackDir / "custom_track.txt", customTrackText(track.customPoints), err);
}

void loadCustomTrack() {
  track.customPoints.clear();
  std::string text, err;
  if (!readFileBytes(trackDir / "custom_track.txt", text, err, size_t(16) << 20)) return;
  track.customPoints = parseCustomTrack(text);
}
