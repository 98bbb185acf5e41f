// The track editor's state, shared with its tests.
#pragma once

#include <string>
#include <vector>

#include "sim/track.h"

extern int editorDrag;                       // index of the point being dragged, -1 for none
extern std::vector<CtrlPoint> editorChecked;  // the points as they were at the last validation
extern bool editorValid;                     // verdict of the last validation
extern std::string editorMessage;            // its message ("" when valid)

// Half-extent of the editor's map plane in metres (the plane runs from -1600 to +1600 on both axes).
constexpr float kEditorHalfExtent = 1600.0f;

// The mouse position as a point of the map plane, each coordinate clamped to the plane.
CtrlPoint editorMouseToPlane();
