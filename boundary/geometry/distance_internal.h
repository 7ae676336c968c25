// The distance between two points of a boundary file that pipDistance gives
// (zonelib.h states it), for the engine's own searches, which must measure
// exactly as callers of the C interface do.
#pragma once

int PointDistance(int x1, int y1, int x2, int y2, int kind, int* direction);
