// TRACK EDITOR: the custom circuit as a loop of control points on a top-down map. Click to add a point (into the
// nearest segment when close to one), drag to move, right-click to delete; the road through the points is
// previewed live and checked whenever the points change. The race places its own loops, jumps and pick-ups.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/input.h"
#include "sim/race.h"
#include "ui/editor.h"
#include "ui/kit.h"
#include "ui/screens.h"
#include "world/world.h"

int editorDrag = -1;
std::vector<CtrlPoint> editorChecked;
bool editorValid = false;
std::string editorMessage;

namespace {

constexpr uint32_t kGold = 0xFFC653;
constexpr uint32_t kVkEscape = 0x1B;

// The map square: top-left corner (40u, 40u), side S. S is never negative; a window too narrow for the map
// leaves a square of side 0 that takes no clicks.
struct MapBox {
  float left = 0, top = 0, size = 0;
};

MapBox mapBox() {
  const float u = uiUnit(), W = float(gfx.width), H = float(gfx.height);
  MapBox m;
  m.left = 40 * u;
  m.top = 40 * u;
  m.size = std::max(std::min(W - 640 * u, H - 80 * u), 0.0f);
  return m;
}

UiPoint toScreen(const MapBox& m, const CtrlPoint& p) {
  return {m.left + (p.x + kEditorHalfExtent) / (2 * kEditorHalfExtent) * m.size,
          m.top + (p.z + kEditorHalfExtent) / (2 * kEditorHalfExtent) * m.size};
}

// A quad of half-width hw around the segment a-b.
void segmentQuad(UiPoint a, UiPoint b, float hw, Colour c) {
  float dx = b.x - a.x, dy = b.y - a.y;
  float len = std::sqrt(dx * dx + dy * dy);
  if (!(len > 1e-6f)) return;
  float nx = -dy / len * hw, ny = dx / len * hw;
  gfx.quad({a.x + nx, a.y + ny}, {b.x + nx, b.y + ny}, {b.x - nx, b.y - ny}, {a.x - nx, a.y - ny}, c);
}

float screenDistanceToSegment(UiPoint m, UiPoint a, UiPoint b) {
  float bx = b.x - a.x, by = b.y - a.y;
  float t = ((m.x - a.x) * bx + (m.y - a.y) * by) / (bx * bx + by * by + 0.001f);
  t = clampf(t, 0, 1);
  float px = a.x + bx * t - m.x, py = a.y + by * t - m.y;
  return std::sqrt(px * px + py * py);
}

bool samePoints(const std::vector<CtrlPoint>& a, const std::vector<CtrlPoint>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!(a[i].x == b[i].x) || !(a[i].z == b[i].z)) return false;
  return true;
}

// Writes the points; a failed write is told in the toast (the points stay in memory and the old file is kept).
bool saveWithToast() {
  std::string err;
  if (saveCustomTrack(err)) return true;
  showToast("Could not save the track: " + err);
  return false;
}

}  // namespace

CtrlPoint editorMouseToPlane() {
  const MapBox m = mapBox();
  if (!(m.size > 0)) return {0, 0};
  auto toPlane = [](float v) {
    v = v * 2 * kEditorHalfExtent - kEditorHalfExtent;
    if (!(v >= -kEditorHalfExtent)) return -kEditorHalfExtent;  // NaN lands on the edge too
    return std::min(v, kEditorHalfExtent);
  };
  return {toPlane((mouseX - m.left) / m.size), toPlane((mouseY - m.top) / m.size)};
}

void screenEditor() {
  const float u = uiUnit(), W = float(gfx.width), H = float(gfx.height);
  const MapBox m = mapBox();
  const float S = m.size;
  std::vector<CtrlPoint>& pts = track.customPoints;

  // Background and map.
  gfx.rect(0, 0, W, H, hexColour(0x08060A, 0.88f));
  gfx.rect(m.left, m.top, S, S, hexColour(0x1A2A1A, 0.9f));

  // A 250 m grid with the axes brighter.
  for (int i = -6; i <= 6; ++i) {
    const float p = (250.0f * float(i) + kEditorHalfExtent) / (2 * kEditorHalfExtent) * S;
    const Colour c = hexColour(0xFFFFFF, i == 0 ? 0.14f : 0.06f);
    gfx.rect(m.left + p, m.top, 1, S, c);
    gfx.rect(m.left, m.top + p, S, 1, c);
  }

  // Hover: the nearest point on screen within 14u.
  const bool inMap = mouseIn(m.left, m.top, S, S);
  int hovered = -1;
  float best = 14 * u;
  for (size_t i = 0; i < pts.size(); ++i) {
    UiPoint s = toScreen(m, pts[i]);
    float d = std::hypot(s.x - mouseX, s.y - mouseY);
    if (d <= best && (hovered < 0 || d < best)) {
      hovered = int(i);
      best = d;
    }
  }

  // Left click: pick up the hovered point, or put a new one into the nearest segment (or after the last point).
  if (mouseClicked && inMap) {
    if (hovered >= 0) {
      editorDrag = hovered;
    } else {
      const size_t n = pts.size();
      const UiPoint mouse{mouseX, mouseY};
      size_t at = n;
      float nearest = 40 * u;
      for (size_t k = 0; k < n; ++k) {
        float d = screenDistanceToSegment(mouse, toScreen(m, pts[k]), toScreen(m, pts[(k + 1) % n]));
        if (d < nearest) {
          nearest = d;
          at = k + 1;
        }
      }
      pts.insert(pts.begin() + std::ptrdiff_t(at), editorMouseToPlane());
      editorDrag = int(at);
    }
  }

  // Drag: the point follows the mouse, pinned to the map, until the button is released.
  if (!mouseDown) {
    editorDrag = -1;
  } else if (editorDrag >= 0 && size_t(editorDrag) < pts.size()) {
    pts[size_t(editorDrag)] = editorMouseToPlane();
  }

  // Right click deletes the point under the mouse while more than 3 remain.
  if (rightClicked && hovered >= 0 && pts.size() > 3) {
    pts.erase(pts.begin() + hovered);
    if (editorDrag == hovered) editorDrag = -1;
    else if (editorDrag > hovered) --editorDrag;
    hovered = -1;
  }

  // Check the layout whenever it changed; a changed custom track that is built gets rebuilt for the next race.
  if (!samePoints(pts, editorChecked)) {
    editorChecked = pts;
    editorValid = validateCustom(editorMessage);
    if (builtTrackId == 2) builtTrackId = -1;
  }

  // The road through the points and its length.
  const std::vector<CtrlPoint> preview = customPreview();
  const float hw = std::max(S * 0.0028125f, 2.0f);
  const Colour road = editorValid ? hexColour(0x9A9AA2, 1) : hexColour(0xFF6070, 0.8f);
  double length = 0;
  for (size_t i = 0; i + 1 < preview.size(); ++i) {
    segmentQuad(toScreen(m, preview[i]), toScreen(m, preview[i + 1]), hw, road);
    length += std::hypot(double(preview[i + 1].x) - preview[i].x, double(preview[i + 1].z) - preview[i].z);
  }

  // Control points, the start line's in gold.
  for (size_t i = 0; i < pts.size(); ++i) {
    const bool big = int(i) == hovered || int(i) == editorDrag;
    const float side = (big ? 20 : 14) * u;
    UiPoint s = toScreen(m, pts[i]);
    gfx.rect(s.x - side / 2, s.y - side / 2, side, side, hexColour(i == 0 ? kGold : 0xFFFFFF, 1));
  }
  if (preview.size() >= 3) {
    UiPoint s = toScreen(m, preview[0]);
    gfx.text(s.x + 12 * u, s.y - 40 * u, 24 * u, hexColour(kGold, 1), "START");
  }

  // Side panel.
  const float x0 = 40 * u + S + 30 * u;
  const float pw = W - x0 - 40 * u;
  panel(x0, 40 * u, pw, H - 80 * u, 0.9f);
  const float x1 = x0 + 30 * u;
  gfx.text(x1, 60 * u, 56 * u, hexColour(0xFFFFFF, 1), "TRACK EDITOR", 0, -0.2f);
  static const char* const help[] = {
      "Click to add a point",           "Drag a point to move it",
      "Right-click a point to delete it", "The gold point is the start line",
      "Loops, jumps, boost pads and items", "are placed on the straights for you"};
  for (int k = 0; k < 6; ++k) gfx.text(x1, 140 * u + 32 * u * float(k), 24 * u, hexColour(kPaper, 0.75f), help[k]);
  char stats[96];
  std::snprintf(stats, sizeof stats, "%zu points  \x7f  %.2f km", pts.size(), length / 1000.0);
  gfx.text(x1, 350 * u, 28 * u, hexColour(0xFFFFFF, 1), stats);
  if (editorValid) gfx.text(x1, 390 * u, 24 * u, hexColour(0x7DFF9A, 1), "Ready to race");
  else gfx.text(x1, 390 * u, 24 * u, hexColour(0xFF6070, 1), editorMessage);

  // Buttons.
  const float bw = std::min(pw - 60 * u, 360 * u), bh = 54 * u;
  if (button(x1, 450 * u, bw, bh, "RACE IT", true) && editorValid) {
    saveWithToast();  // the race runs from the points in memory even when the file could not be written
    Settings& s = race.settings;
    s.qtrack = 2;
    builtTrackId = -1;
    RaceSpec spec;
    spec.mode = s.qmode;
    spec.track = 2;
    spec.timeOfDay = s.qtod;
    spec.snow = s.qrain;
    spec.laps = s.laps;
    spec.rivals = s.rivals;
    spec.items = s.qitems;
    startRace(spec, -1);
    return;
  }
  if (button(x1, 516 * u, bw, bh, "SAVE")) {
    if (saveWithToast())
      showToast(editorValid ? "Track saved" : "Saved, but it needs fixing before it can be raced");
  }
  if (button(x1, 582 * u, bw, bh, "START FROM ALPINE")) pts = controlPoints(0);
  if (button(x1, 648 * u, bw, bh, "START FROM CITY")) pts = controlPoints(1);
  if (button(x1, 714 * u, bw, bh, "SMALL OVAL"))
    pts = {{-500, 0}, {-250, -260}, {250, -260}, {500, 0}, {250, 260}, {-250, 260}};
  if (button(x1, 810 * u, bw, bh, "BACK") || keysPressed[kVkEscape]) {
    saveWithToast();
    screen = ScreenMain;
  }
}
