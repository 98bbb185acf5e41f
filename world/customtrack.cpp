// The drawn custom layout's control points in "custom_track.txt": one "x z" line per point.
#include <locale>
#include <sstream>

#include "app/shell.h"
#include "core/textio.h"
#include "world/world.h"

std::string customTrackText(const std::vector<CtrlPoint>& pts) {
  std::string out;
  for (const CtrlPoint& p : pts) out += fmtFloat(p.x) + " " + fmtFloat(p.z) + "\n";
  return out;
}

std::vector<CtrlPoint> parseCustomTrack(const std::string& text) {
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  std::vector<CtrlPoint> out;
  for (;;) {
    float x = 0, z = 0;
    if (!(in >> x) || !(in >> z)) break;
    out.push_back({x, z});
  }
  return out;
}

void saveCustomTrack() {
  std::string err;
  // A failed write leaves the previous file in place; the editor keeps its points in memory.
  writeFileAtomic(trackDir / "custom_track.txt", customTrackText(track.customPoints), err);
}

void loadCustomTrack() {
  track.customPoints.clear();
  std::string text, err;
  if (!readFileBytes(trackDir / "custom_track.txt", text, err, size_t(16) << 20)) return;
  track.customPoints = parseCustomTrack(text);
}
