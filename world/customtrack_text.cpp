// Text form of the custom layout: one "x z" line per point, 6 significant digits; read back as pairs of
// numbers regardless of line breaks, up to the first token that is not a float.
#include <locale>
#include <sstream>

#include "core/textio.h"
#include "world/customtrack_text.h"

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
