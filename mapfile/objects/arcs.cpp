// Arcs, rotated text frames and text line ends.
#include "mapfile/foundation/strings.h"
#include "mapfile/objects/arcs.h"

#include <cmath>

namespace layerio {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Angles are stored in tenths of a degree, so 900 becomes 90 degrees and then pi/2 radians.
double TenthsToRadians(double tenths) { return tenths / 10.0 * kPi / 180.0; }

// The density correction between the reference device's axes. It is an
// exact ratio: the rounding term of an integer multiply-divide would add
// half a working unit to every corrected extent.
double DensityCorrect(double v) { return v * kTextDeviceDpiY / kTextDeviceDpiX; }

// Sums are formed in 64 bits by the callers; this pins them to plus or minus kIntCoordLimit so the
// int32_t cast cannot wrap.
int32_t ClampToInt(int64_t v) {
  if (v > kIntCoordLimit) return kIntCoordLimit;
  if (v < -kIntCoordLimit) return -kIntCoordLimit;
  return int32_t(v);
}

}  // namespace

// ----- arcs -----

void ArcEndPoints(const IRect* rect, int16_t start, int16_t end, IPoint* startPoint,
                  IPoint* endPoint) {
  // The point at an angle is the centre plus cos times the x radius and sin times the y radius;
  // sine grows toward y2. Radii are halved differences taken in double so x2 - x1 cannot overflow.
  // Example: rect 0,0,200,100 and start 900 give centre (100,50), rx 100, ry 50, and the start
  // point (100,100).
  IPoint c;
  IRectCenter(rect, &c);
  double rx = (double(rect->x2) - double(rect->x1)) / 2.0;
  double ry = (double(rect->y2) - double(rect->y1)) / 2.0;
  double a1 = TenthsToRadians(start), a2 = TenthsToRadians(end);
  startPoint->x = ClampToInt(int64_t(c.x) + NumRound(std::cos(a1) * rx));
  startPoint->y = ClampToInt(int64_t(c.y) + NumRound(std::sin(a1) * ry));
  endPoint->x = ClampToInt(int64_t(c.x) + NumRound(std::cos(a2) * rx));
  endPoint->y = ClampToInt(int64_t(c.y) + NumRound(std::sin(a2) * ry));
}

// Returns 0 and leaves bounds alone for non-arcs. After the loops e lies in (s, s + 360], so the
// sweep always runs forward from s. The quadrant is the 90-degree band of each angle, taken mod 4.
int ArcBounds(GeomObject* object) {
  if (object->kind != kGeomArc) return 0;
  const IRect& ellipse = object->u.arc.ellipse;
  double s = object->u.arc.startAngle / 10.0;
  double e = object->u.arc.endAngle / 10.0;
  while (s < 0) s += 360.0;
  while (e <= s) e += 360.0;
  int qs = int(std::trunc(s / 90.0)) % 4;
  int qe = int(std::trunc(e / 90.0)) % 4;
  // Same band with a span over 90 means the sweep wraps almost a whole turn and passes all four
  // extremes. Example: start 100 and end 100 give s 10, e 370, qs 0, qe 0 and a span of 360, so
  // the bounds are the whole ellipse. With the same band and a span of 90 or less the loop below
  // adds nothing.
  if (qs == qe && e - s > 90.0) {
    object->bounds = ellipse;
    return 1;
  }
  IPoint p, q;
  ArcEndPoints(&ellipse, object->u.arc.startAngle, object->u.arc.endAngle, &p, &q);
  IRect bounds;
  IRectFromPoints(&bounds, &p, &q);
  IPoint c;
  IRectCenter(&ellipse, &c);
  // Each quadrant boundary the arc crosses adds the ellipse's extreme point
  // on that boundary: top, left, bottom, right.
  for (int quadrant = qs; quadrant != qe; quadrant = (quadrant + 1) % 4) {
    IPoint extreme;
    // Example: s 45 and e 200 give qs 0 and qe 2. The loop adds (c.x, y2) when leaving band 0 and
    // (x1, c.y) when leaving band 1, to the box of the two end points.
    switch (quadrant) {
      case 0:
        extreme = IPoint{c.x, ellipse.y2};
        break;
      case 1:
        extreme = IPoint{ellipse.x1, c.y};
        break;
      case 2:
        extreme = IPoint{c.x, ellipse.y1};
        break;
      default:
        extreme = IPoint{ellipse.x2, c.y};
        break;
    }
    IRectAddPoint(&bounds, &extreme);
  }
  object->bounds = bounds;
  return 1;
}

// Mirroring in x maps a to 1800 - a, and mirroring in y maps a to -a (3600 - a).
void ArcAnglesMirror(int16_t* start, int16_t* end, int mirrorX, int mirrorY) {
  int s = *start, e = *end;
  if (mirrorX) {
    s = 1800 - s;
    e = 1800 - e;
  }
  if (mirrorY) {
    s = 3600 - s;
    e = 3600 - e;
  }
  // A single reflection reverses the sweep, so start and end swap; two reflections are a half turn
  // and keep the order. Example: 100..500 mirrored in x becomes 1700..1300 and is swapped to
  // 1300..1700. The loops then leave s in 0..3599 and e in (s, s + 3600].
  if ((mirrorX != 0) != (mirrorY != 0)) {
    int t = s;
    s = e;
    e = t;
  }
  while (s < 0) s += 3600;
  while (s >= 3600) s -= 3600;
  while (e >= 3600) e -= 3600;
  while (e <= s) e += 3600;
  *start = int16_t(s);
  *end = int16_t(e);
}

// ----- rotated rectangles -----

void DRectRotatedCorners(const DRect* rect, int16_t angle, DPoint corners[4]) {
  // Corners run from (x1,y1) along the rotated width, then along the rotated height. The vertical
  // part of the width and the horizontal part of the height use density-corrected lengths. At
  // angle 0 this gives (x1,y1), (x2,y1), (x2,y2), (x1,y2).
  double t = TenthsToRadians(angle);
  double c = std::cos(t), s = std::sin(t);
  double w = rect->x2 - rect->x1, h = rect->y2 - rect->y1;
  double wc = DensityCorrect(w), hc = DensityCorrect(h);
  corners[0] = DPoint{rect->x1, rect->y1};
  corners[1] = DPoint{rect->x1 + w * c, rect->y1 - wc * s};
  corners[2] = DPoint{corners[1].x + hc * s, corners[1].y + h * c};
  corners[3] = DPoint{rect->x1 + hc * s, rect->y1 + h * c};
}

// The rect is emptied first so that its old extent does not enter the union; the result is the
// axis-aligned box of the four rotated corners.
void DRectRotate(DRect* rect, int16_t angle) {
  DPoint corners[4];
  DRectRotatedCorners(rect, angle, corners);
  DRectSetEmpty(rect);
  for (const DPoint& p : corners) DRectAddPoint(rect, &p);
}

// ----- the working system of text frames -----

void TextWorkSpaceInit(TextWorkSpace* space, const CoordSys* cs, const IRect* rect) {
  // The working system is derived over the frame in units before its window is set. The transform
  // is built last because it joins cs to the finished working system.
  DRect units;
  CoordIntRectToUnits(rect, &units, cs);
  CoordSysDerive(&space->work, cs, &units);
  // The working system's integer plane is a 0..1000 device over the frame.
  IRect device{0, 0, 1000, 1000};
  CoordSysSetWindow(&space->work, &device, &units);
  CoordXformInit(&space->xf, cs, &space->work);
}

// Backward takes integer coordinates of cs to doubles of the working system; the space must have
// been initialised with TextWorkSpaceInit.
void TextWorkRectIn(const TextWorkSpace* space, const IRect* in, DRect* out) {
  CoordXformRectBackward(in, out, &space->xf);
}

void TextWorkRectOut(const TextWorkSpace* space, const DRect* in, IRect* out) {
  CoordXformRectForward(in, out, &space->xf);
}

// Angle 0 leaves the rect unchanged. Otherwise the rect becomes the box of its rotated corners,
// worked out in the frame's own working system and converted back to cs integers.
void TextRectRotate(IRect* rect, int16_t angle, const CoordSys* cs) {
  if (angle == 0) return;
  TextWorkSpace space;
  TextWorkSpaceInit(&space, cs, rect);
  DRect work;
  TextWorkRectIn(&space, rect, &work);
  DRectRotate(&work, angle);
  TextWorkRectOut(&space, &work, rect);
}

// Recovers the unrotated text box in working units from the stored frame, which bounds the rotated
// box. Gives 0 and leaves out untouched for non-texts. The line height h comes from a rect one
// text height tall, taken through the same transform.
int TextFrameUnrotate(const GeomObject* object, const CoordXform* xf, DRect* out) {
  if (object->kind != kGeomText) return 0;
  const GeomTextFields& text = object->u.text;
  DRect f;
  CoordXformRectBackward(&text.frame, &f, xf);
  // Angles outside one turn are taken modulo a turn: the ranges below divide
  // by the sine of the angle within its quarter, which must not be 0.
  int a = text.angle % 3600;
  if (a < 0) a += 3600;
  if (a == 0) {
    *out = f;
    return 1;
  }
  IRect line{text.frame.x1, text.frame.y1, text.frame.x2,
             ClampToInt(int64_t(text.frame.y1) + text.height)};
  DRect lineWork;
  CoordXformRectBackward(&line, &lineWork, xf);
  double h = std::fabs(lineWork.y2 - lineWork.y1);
  // A value of a between 1 and 3599 lands in quarter 0..3, and a - 900 * quarter lies in (0, 900],
  // so s is never 0. Example: a 450 gives quarter 0 and t 45 degrees. The anchor is then (f.x1,
  // f.y2 - 0.707h), and w is the corrected |y0 - f.y1| / 0.707.
  int quarter = a <= 900 ? 0 : a <= 1800 ? 1 : a <= 2700 ? 2 : 3;
  double t = TenthsToRadians(a - 900 * quarter);
  double c = std::cos(t), s = std::sin(t);
  double x0, y0, w;
  switch (quarter) {
    case 0:
      x0 = f.x1;
      y0 = f.y2 - h * c;
      w = DensityCorrect(std::fabs(y0 - f.y1) / s);
      break;
    case 1:
      x0 = f.x2 - DensityCorrect(h * c);
      y0 = f.y2;
      w = std::fabs(x0 - f.x1) / s;
      break;
    case 2:
      x0 = f.x2;
      y0 = f.y1 + h * c;
      w = DensityCorrect(std::fabs(f.y2 - y0) / s);
      break;
    default:
      x0 = f.x1 + DensityCorrect(h * c);
      y0 = f.y1;
      w = std::fabs(f.x2 - x0) / s;
      break;
  }
  // The box is built from the anchor, the width w and the height h; normalising orders its corners
  // whatever the sign of w or h.
  DRectSet(out, x0, y0, x0 + w, y0 + h);
  DRectNormalize(out);
  return 1;
}

// Any multiple of 3600, including 0 and negatives, returns the frame as stored. Otherwise the
// result is the unrotated box from TextFrameUnrotate, converted back to cs integers.
int TextBoundsRotated(const GeomObject* object, const CoordSys* cs, IRect* out) {
  if (object->kind != kGeomText) return 0;
  if (object->u.text.angle % 3600 == 0) {
    *out = object->u.text.frame;
    return 1;
  }
  TextWorkSpace space;
  TextWorkSpaceInit(&space, cs, &object->u.text.frame);
  DRect box;
  TextFrameUnrotate(object, &space.xf, &box);
  TextWorkRectOut(&space, &box, out);
  return 1;
}

// ----- line ends -----

void TextLineEndsConvert(char* out, const char* in, size_t length, int toStored) {
  const char first = toStored ? '\\' : '\r';
  const char second = toStored ? 'n' : '\n';
  const char to1 = toStored ? '\r' : '\\';
  const char to2 = toStored ? '\n' : 'n';
  size_t i = 0;
  while (i < length) {
    // A lead byte in the last position has no trail byte in range, so it falls through and is
    // copied alone.
    if (MbsIsLeadByte(in + i) && i + 1 < length) {
      // The trail byte may equal a backslash: it travels with its lead byte.
      out[i] = in[i];
      out[i + 1] = in[i + 1];
      i += 2;
    } else if (in[i] == first && i + 1 < length && in[i + 1] == second) {
      out[i] = to1;
      out[i + 1] = to2;
      i += 2;
    } else {
      out[i] = in[i];
      ++i;
    }
  }
}

// Compacts in place, dropping each CR that directly precedes LF; a lone CR is kept. Example:
// "a\r\nb" becomes "a\nb" and 3 is returned, the new length without the terminator. The write
// position never passes the read position.
size_t TextStripCR(char* text) {
  char* to = text;
  const char* from = text;
  while (*from) {
    if (MbsIsLeadByte(from) && from[1]) {
      *to++ = *from++;
      *to++ = *from++;
    } else if (from[0] == '\r' && from[1] == '\n') {
      ++from;
    } else {
      *to++ = *from++;
    }
  }
  *to = 0;
  return size_t(to - text);
}

void MbsReplaceChar(char* text, char from, char to) {
  // Stepping with MbsNext and skipping lead bytes keeps double-byte characters whole; only
  // single-byte characters equal to from are replaced.
  for (char* p = text; *p; p = MbsNext(p)) {
    if (!MbsIsLeadByte(p) && *p == from) *p = to;
  }
}

}  // namespace layerio
