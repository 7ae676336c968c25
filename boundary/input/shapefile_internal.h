// Shapefile main and index files (.shp, .shx), as the bodies of ShapeOpen,
// ShapeRead, ShapeCreate, ShapeWritePoint, ShapeWritePoly and ShapeClose
// (declared in the family's face; zonelib.h states their contracts) read and
// write them, and the step from a shape's
// coordinates to whole millionths of a degree that the builder's readers
// share.
//
// File layout (both files): a 100-byte header: big-endian file code 9994 at
// 0 and file length in 16-bit words at 24; little-endian version 1000 at 28,
// shape type at 32 and the box (xmin, ymin, xmax, ymax doubles) at 36. The
// main file then holds records of a big-endian header (record number from 1,
// content length in words) and a little-endian content starting with the
// shape type; the index file holds one big-endian (offset in words, content
// length in words) pair per record.
//
// Border cases:
//   - A record whose content runs past the end of the file, whose counts need
//     more bytes than its content has (point 20, multipoint 40 + 16 n,
//     polyline and polygon 44 + 4 parts + 16 points) or whose part starts
//     decrease or pass the point count gives -1; nothing of it is kept.
//   - A main file that does not start with the file code fails the open.
//   - A written file whose length would pass 2^31 words refuses the record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "boundary/input/input.h"
#include "zonelib.h"

static_assert(sizeof(ShapePart) == 4 + sizeof(double*));
static_assert(offsetof(ShapePart, points) == 4);
static_assert(sizeof(ShapePartList) == 4 + sizeof(ShapePart*));

inline constexpr size_t kShapeHeaderSize = 100;
inline constexpr uint32_t kShapeFileCode = 9994;
inline constexpr uint32_t kShapeVersion = 1000;
inline constexpr uint32_t kShapeHeaderWords = 50;


// Coordinates in whole millionths of a degree: count (x, y) pairs from xy
// to out, scaled by 1e6 when degrees (the reader decides that once for the
// whole input) and rounded to the nearest whole number (4.35 degrees is
// 4,350,000); false when a value is not a number or does not fit 32 bits
// (out is then partly written).
bool ShapeToMillionths(const double* xy, size_t pointCount, bool degrees, int32_t* out);
