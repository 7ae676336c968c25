/*
 * Gives points, segments and boxes for coordinates held as double degrees, with distances in feet
 * from kFeetPerDegree, where the east-west span is scaled by the cosine of the latitude. CPipPoint
 * converts to and from integer millionths of a degree and owns two optional heap-allocated names.
 * CSegment rejects on bounding extents before it solves the line equations, and it projects points
 * with getR to find nearest points and distances. CMbr keeps a lower-left and an upper-right
 * corner, starts empty with inverted extremes, and builds its distances from its edge segments.
 */
#include "boundary/geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/distance_model.h"

namespace {

int ToSpatial(double degrees) {
  double v = std::ceil(degrees * 1e6 - 0.5);
  if (std::isnan(v)) return 0;
  if (v <= static_cast<double>(INT32_MIN)) return INT32_MIN;
  if (v >= static_cast<double>(INT32_MAX)) return INT32_MAX;
  return static_cast<int>(v);
}

// Keeps at most kGeometryNameMax characters and always terminates the copy. The caller owns the
// result and frees it with delete[]. text must not be null because strlen is applied to it.
char* CopyName(const char* text) {
  size_t n = std::min(std::strlen(text), static_cast<size_t>(kGeometryNameMax));
  char* copy = new char[n + 1];
  std::memcpy(copy, text, n);
  copy[n] = '\0';
  return copy;
}

// A null or empty text leaves the slot and its current name unchanged. The copy is made before the
// delete, so text may point into the slot.
void ReplaceName(char*& slot, const char* text) {
  if (!text || !*text) return;
  char* copy = CopyName(text);
  delete[] slot;
  slot = copy;
}

// A null source clears the slot. Copying before the delete, together with the identity check,
// keeps self-assignment from freeing the source.
void AssignName(char*& slot, const char* source) {
  if (slot == source) return;
  char* copy = source ? CopyName(source) : nullptr;
  delete[] slot;
  slot = copy;
}

// Two nulls count as equal, and a null never equals a non-null name.
bool SameName(const char* a, const char* b) {
  if (!a || !b) return a == b;
  return std::strcmp(a, b) == 0;
}

// A point of segment s at parameter r, without names.
CPipPoint PointAt(const CPipPoint& start, const CPipPoint& end, double r) {
  // r = 0 gives start, r = 1 gives end and r = 0.5 gives the midpoint. Values outside [0, 1]
  // extend the line.
  return CPipPoint(start.getX() + r * (end.getX() - start.getX()),
                   start.getY() + r * (end.getY() - start.getY()));
}

// The ends count as the same point when both coordinate differences fall below DBL_EPSILON.
bool Degenerate(const CPipPoint& a, const CPipPoint& b) {
  return std::fabs(b.getX() - a.getX()) < DBL_EPSILON &&
         std::fabs(b.getY() - a.getY()) < DBL_EPSILON;
}

// [lowA, highA) and [lowB, highB) share a point.
bool ExtentsOverlap(double lowA, double highA, double lowB, double highB) {
  // The ranges are half-open, so [0,1] and [1,2], which only touch, do not overlap.
  return (lowB >= lowA && highA > lowB) || (lowA >= lowB && highB > lowA);
}

// den is the cross product of the two directions. na and nb are the numerators of the parameters
// ua on a and ub on b, where the lines meet.
struct LineTerms {
  double den;
  double na;
  double nb;
};

LineTerms Terms(const CSegment& a, const CSegment& b) {
  double x1 = a.getStart().getX(), y1 = a.getStart().getY();
  double x2 = a.getEnd().getX(), y2 = a.getEnd().getY();
  double x3 = b.getStart().getX(), y3 = b.getStart().getY();
  double x4 = b.getEnd().getX(), y4 = b.getEnd().getY();
  return LineTerms{(x2 - x1) * (y4 - y3) - (y2 - y1) * (x4 - x3),
                   (x4 - x3) * (y1 - y3) - (x1 - x3) * (y4 - y3),
                   (x2 - x1) * (y1 - y3) - (y2 - y1) * (x1 - x3)};
}

// The interval is closed, so lines meeting exactly at an endpoint count as a hit.
bool Unit(double u) { return u >= 0.0 && u <= 1.0; }

}  // namespace

// ---------------------------------------------------------------------------
// CPipPoint

CPipPoint::CPipPoint(int x, int y) : x_(x / 1e6), y_(y / 1e6) {}

// Deep-copies both names, so each point owns its own buffers for the destructor to free.
CPipPoint::CPipPoint(const CPipPoint& other) : IGeometry(other), x_(other.x_), y_(other.y_) {
  name_ = other.name_ ? CopyName(other.name_) : nullptr;
  name2_ = other.name2_ ? CopyName(other.name2_) : nullptr;
}

CPipPoint& CPipPoint::operator=(const CPipPoint& other) {
  x_ = other.x_;
  y_ = other.y_;
  AssignName(name_, other.name_);
  AssignName(name2_, other.name2_);
  return *this;
}

CPipPoint::~CPipPoint() {
  delete[] name_;
  delete[] name2_;
}

// Goes through ToSpatial, so the degrees are rounded and clamped.
int CPipPoint::getSpatialX() const { return ToSpatial(x_); }
int CPipPoint::getSpatialY() const { return ToSpatial(y_); }
void CPipPoint::getSpatial(int& x, int& y) const {
  x = getSpatialX();
  y = getSpatialY();
}
// For example, 12345678 becomes 12.345678 degrees.
void CPipPoint::setSpatialX(int x) { x_ = x / 1e6; }
void CPipPoint::setSpatialY(int y) { y_ = y / 1e6; }
void CPipPoint::setSpatial(int x, int y) {
  setSpatialX(x);
  setSpatialY(y);
}

void CPipPoint::setName(const char* name) { ReplaceName(name_, name); }
void CPipPoint::setName2(const char* name) { ReplaceName(name2_, name); }
// Never returns null, which lets callers pass the result straight to C string functions.
const char* CPipPoint::getName() const { return name_ ? name_ : ""; }
const char* CPipPoint::getName2() const { return name2_ ? name2_ : ""; }

// Compares exact double coordinates and both names.
int CPipPoint::operator==(const CPipPoint& p) const {
  return x_ == p.x_ && y_ == p.y_ && SameName(name_, p.name_) && SameName(name2_, p.name2_);
}

CPipPoint& CPipPoint::operator+=(const CPipPoint& p) {
  x_ += p.x_;
  y_ += p.y_;
  return *this;
}

void CPipPoint::reset() {
  set(0.0, 0.0);
  setName(nullptr);
  setName2(nullptr);
}

double CPipPoint::distance(const CPipPoint& p) const { return distance(p.x_, p.y_); }

// Scales the x difference by the cosine of this point's latitude, not p's, so a.distance(b) and
// b.distance(a) can differ slightly.
double CPipPoint::distance(double x, double y) const {
  double dx = (x - x_) * kFeetPerDegree * std::cos(y_ * kRadiansPerDegree);
  double dy = (y - y_) * kFeetPerDegree;
  return std::sqrt(dx * dx + dy * dy);
}

// The corner shares this point's x and p's y. The first leg is east-west at p's latitude and the
// second is north-south.
double CPipPoint::manhattanDistance(const CPipPoint& p) const {
  CPipPoint corner(x_, p.y_);
  return p.distance(corner) + corner.distance(*this);
}

double CPipPoint::manhattanDistance(double x, double y) const {
  return manhattanDistance(CPipPoint(x, y));
}

CPipPoint CPipPoint::getNearestPoint(const CSegment&) const { return *this; }
// Double dispatch: the other geometry measures against this point.
double CPipPoint::minDistance(IGeometry* other) const { return other->minDistance(*this); }
double CPipPoint::minDistance(const CPipPoint& p) const { return p.distance(*this); }
double CPipPoint::maxDistance(IGeometry* other) const { return other->maxDistance(*this); }
double CPipPoint::maxDistance(const CPipPoint& p) const { return p.distance(*this); }

// ---------------------------------------------------------------------------
// CSegment

void CSegment::set(const CPipPoint& start, const CPipPoint& end) {
  start_ = start;
  end_ = end;
}

void CSegment::set(double x1, double y1, double x2, double y2) {
  start_.set(x1, y1);
  end_.set(x2, y2);
}

void CSegment::set(int x1, int y1, int x2, int y2) {
  start_.setSpatial(x1, y1);
  end_.setSpatial(x2, y2);
}

void CSegment::getPoints(CPipPoint& start, CPipPoint& end) const {
  start = start_;
  end = end_;
}

CPipPoint CSegment::getMidpoint() const {
  return CPipPoint((start_.getX() + end_.getX()) / 2, (start_.getY() + end_.getY()) / 2);
}

// Takes start minus end on both axes, so swapping the ends keeps the sign.
double CSegment::slope() const {
  return (start_.getY() - end_.getY()) / (start_.getX() - end_.getX());
}
double CSegment::deltaX() const { return std::fabs(start_.getX() - end_.getX()); }
double CSegment::deltaY() const { return std::fabs(start_.getY() - end_.getY()); }

void CSegment::reset() {
  start_.reset();
  end_.reset();
}

// Fails when the bounding extents are disjoint on either axis. Segments that only touch end to end
// are therefore rejected before any line maths.
bool CSegment::overlap(const CSegment& s) const {
  auto lo = [](double a, double b) { return std::min(a, b); };
  auto hi = [](double a, double b) { return std::max(a, b); };
  return ExtentsOverlap(lo(start_.getX(), end_.getX()), hi(start_.getX(), end_.getX()),
                        lo(s.start_.getX(), s.end_.getX()), hi(s.start_.getX(), s.end_.getX())) &&
         ExtentsOverlap(lo(start_.getY(), end_.getY()), hi(start_.getY(), end_.getY()),
                        lo(s.start_.getY(), s.end_.getY()), hi(s.start_.getY(), s.end_.getY()));
}

// Example: (0,0)-(2,2) against (0,2)-(2,0) gives den = -8 and na = nb = -4, so ua = ub = 0.5, both
// in [0,1], and the result is 1. Parallel lines (den 0) and na = 0 both count as intersecting.
int CSegment::intersect(const CSegment& s) const {
  if (!overlap(s)) return 0;
  if (Degenerate(start_, end_) || Degenerate(s.start_, s.end_)) return 0;
  LineTerms t = Terms(*this, s);
  if (t.den == 0.0 || t.na == 0.0) return 1;
  return Unit(t.na / t.den) && Unit(t.nb / t.den);
}

// Skips the degenerate check. When 0 is returned after the box test, at still holds the point on
// this segment's infinite line at ua.
int CSegment::intersect(const CSegment& s, CPipPoint& at) const {
  if (!overlap(s)) {
    at = CPipPoint(0.0, 0.0);
    return 0;
  }
  LineTerms t = Terms(*this, s);
  if (t.den == 0.0 || t.na == 0.0) {
    at = end_;
    return 1;
  }
  double ua = t.na / t.den;
  at = PointAt(start_, end_, ua);
  return Unit(ua) && Unit(t.nb / t.den);
}

// Treats both segments as infinite lines. na is checked first, so collinear lines, where den is
// also 0, return 1 with at = end_. Distinct parallel lines return 0 and leave at untouched.
int CSegment::lineIntersection(const CSegment& s, CPipPoint& at) const {
  LineTerms t = Terms(*this, s);
  if (t.na == 0.0) {
    at = end_;
    return 1;
  }
  if (t.den == 0.0) return 0;
  at = PointAt(start_, end_, t.na / t.den);
  return 1;
}

double CSegment::getR(const CPipPoint& p) const {
  // Zero length is a matter of coordinates: ends that differ only by name
  // would otherwise divide 0 by 0.
  if (start_.getX() == end_.getX() && start_.getY() == end_.getY()) return 0.0;
  // Both axes are scaled at p's latitude, and the dot product is divided by length() squared. r is
  // below 0 before start and above 1 beyond end.
  double feetX = kFeetPerDegree * std::cos(p.getY() * kRadiansPerDegree);
  double px = (p.getX() - start_.getX()) * feetX;
  double py = (p.getY() - start_.getY()) * kFeetPerDegree;
  double sx = (end_.getX() - start_.getX()) * feetX;
  double sy = (end_.getY() - start_.getY()) * kFeetPerDegree;
  double len = length();
  return (px * sx + py * sy) / (len * len);
}

CPipPoint CSegment::getNearestPoint(const CPipPoint& p) const {
  double r = getR(p);
  if (r >= 0.0 && r <= 1.0) return PointAt(start_, end_, r);
  if (r < 0.0) return start_;
  if (r > 1.0) return end_;
  // Reached only when r is NaN, because every comparison above it is then false.
  return CPipPoint(0.0, 0.0);
}

double CSegment::minDistance(const CPipPoint& p) const {
  double r = getR(p);
  if (r >= 0.0 && r <= 1.0) return p.distance(PointAt(start_, end_, r));
  if (r < 0.0) return p.distance(start_);
  if (r > 1.0) return p.distance(end_);
  // As with getNearestPoint, only a NaN r gets here.
  return DBL_MAX;
}

double CSegment::maxDistance(const CPipPoint& p) const {
  // r < 0.5 means p projects nearer start, so end is the farther end.
  return getR(p) < 0.5 ? p.distance(end_) : p.distance(start_);
}

double CSegment::minDistance(const CSegment& s) const {
  // Otherwise the minimum comes from the four endpoint pairs and from the strictly interior
  // projections of each end onto the other segment.
  if (intersect(s)) return 0.0;
  double d = std::min({start_.distance(s.start_), start_.distance(s.end_), end_.distance(s.start_),
                       end_.distance(s.end_)});
  auto project = [&d](const CSegment& onto, const CPipPoint& q) {
    double r = onto.getR(q);
    if (r > 0.0 && r < 1.0) d = std::min(d, PointAt(onto.start_, onto.end_, r).distance(q));
  };
  project(*this, s.start_);
  project(*this, s.end_);
  project(s, start_);
  project(s, end_);
  return d;
}

double CSegment::maxDistance(const CSegment& s) const {
  // For two segments the largest distance is always between a pair of endpoints.
  return std::max({start_.distance(s.start_), start_.distance(s.end_), end_.distance(s.start_),
                   end_.distance(s.end_)});
}

CPipPoint CSegment::getNearestPoint(const CSegment& s) const {
  // An intersection point is the answer. It is recomputed by the overload that reports the point.
  if (intersect(s)) {
    CPipPoint at;
    intersect(s, at);
    return at;
  }
  double best = DBL_MAX;
  const CPipPoint* answer = nullptr;
  // A strict < keeps the earliest of equal candidates. answer points at storage that lives until
  // the copy on return, which is why feet is declared outside the loop.
  auto consider = [&best, &answer](double d, const CPipPoint& candidate) {
    if (d < best) {
      best = d;
      answer = &candidate;
    }
  };
  consider(start_.distance(s.start_), start_);
  consider(start_.distance(s.end_), start_);
  consider(end_.distance(s.start_), end_);
  consider(end_.distance(s.end_), end_);
  // The foot of a projection onto this segment is itself the answer.
  CPipPoint feet[2];
  const CPipPoint* projected[2] = {&s.start_, &s.end_};
  for (int i = 0; i < 2; ++i) {
    double r = getR(*projected[i]);
    if (r > 0.0 && r < 1.0) {
      feet[i] = PointAt(start_, end_, r);
      consider(feet[i].distance(*projected[i]), feet[i]);
    }
  }
  // Projections of this segment's ends onto s answer with the end.
  const CPipPoint* ends[2] = {&start_, &end_};
  for (const CPipPoint* e : ends) {
    double r = s.getR(*e);
    if (r > 0.0 && r < 1.0) consider(PointAt(s.start_, s.end_, r).distance(*e), *e);
  }
  return answer ? *answer : CPipPoint();
}

// ---------------------------------------------------------------------------
// CMbr

CMbr::CMbr() : lowerLeft_(DBL_MAX, DBL_MAX), upperRight_(-DBL_MAX, -DBL_MAX) {}

CMbr::CMbr(const CPipPoint& a, const CPipPoint& b) : CMbr(a.getX(), a.getY(), b.getX(), b.getY()) {}

// The corners are normalized, so the points may be given in any order.
CMbr::CMbr(double x1, double y1, double x2, double y2)
    : lowerLeft_(std::min(x1, x2), std::min(y1, y2)),
      upperRight_(std::max(x1, x2), std::max(y1, y2)) {}

CMbr::CMbr(const CPipPoint& centre, double width, double height)
    : lowerLeft_(centre.getX() - width / 2, centre.getY() - height / 2),
      upperRight_(centre.getX() + width / 2, centre.getY() + height / 2) {}

// radius is in feet. The x half-width widens by 1/cos(latitude), so at latitude 60 dx is twice dy.
CMbr::CMbr(const CPipPoint& centre, int radius) {
  double dy = radius / kFeetPerDegree;
  double dx = radius / (kFeetPerDegree * std::cos(centre.getY() * kRadiansPerDegree));
  lowerLeft_.set(centre.getX() - dx, centre.getY() - dy);
  upperRight_.set(centre.getX() + dx, centre.getY() + dy);
}

CSegment CMbr::getTop() const {
  return CSegment(lowerLeft_.getX(), upperRight_.getY(), upperRight_.getX(), upperRight_.getY());
}
CSegment CMbr::getBottom() const {
  return CSegment(lowerLeft_.getX(), lowerLeft_.getY(), upperRight_.getX(), lowerLeft_.getY());
}
CSegment CMbr::getLeft() const {
  return CSegment(lowerLeft_.getX(), lowerLeft_.getY(), lowerLeft_.getX(), upperRight_.getY());
}
CSegment CMbr::getRight() const {
  return CSegment(upperRight_.getX(), lowerLeft_.getY(), upperRight_.getX(), upperRight_.getY());
}

CPipPoint CMbr::getCenter() const {
  return CPipPoint((lowerLeft_.getX() + upperRight_.getX()) / 2,
                   (lowerLeft_.getY() + upperRight_.getY()) / 2);
}

// On an empty box, with corners at DBL_MAX and -DBL_MAX, the first point sets both corners.
void CMbr::includePoint(const CPipPoint& p) {
  lowerLeft_.set(std::min(lowerLeft_.getX(), p.getX()), std::min(lowerLeft_.getY(), p.getY()));
  upperRight_.set(std::max(upperRight_.getX(), p.getX()), std::max(upperRight_.getY(), p.getY()));
}

void CMbr::includeMbr(const CMbr& o) {
  includePoint(o.lowerLeft_);
  includePoint(o.upperRight_);
}

void CMbr::includeSegment(const CSegment& s) {
  includePoint(s.getStart());
  includePoint(s.getEnd());
}

// Each side moves outward, so the width grows by 2·dx.
void CMbr::grow(double dx, double dy) {
  lowerLeft_.set(lowerLeft_.getX() - dx, lowerLeft_.getY() - dy);
  upperRight_.set(upperRight_.getX() + dx, upperRight_.getY() + dy);
}

// Each side moves by w·f - w. With w = 10 and f = 1.5 each side moves 5, which gives a width of
// 20.
void CMbr::grow(double f) {
  double w = getWidth(), h = getHeight();
  grow(w * f - w, h * f - h);
}

void CMbr::reset() {
  lowerLeft_.set(DBL_MAX, DBL_MAX);
  upperRight_.set(-DBL_MAX, -DBL_MAX);
}

// Uses half-open extents, so boxes that share only an edge do not overlap.
bool CMbr::overlap(const CMbr& o) const {
  return ExtentsOverlap(lowerLeft_.getX(), upperRight_.getX(), o.lowerLeft_.getX(),
                        o.upperRight_.getX()) &&
         ExtentsOverlap(lowerLeft_.getY(), upperRight_.getY(), o.lowerLeft_.getY(),
                        o.upperRight_.getY());
}

// The first direction test that matches picks the facing edges. The segment distance includes
// endpoint pairs, which covers diagonal neighbours. The result is 0 when no test matches.
double CMbr::minDistance(const CMbr& o) const {
  if (overlap(o)) return 0.0;
  if (isAbove(o)) return getBottom().minDistance(o.getTop());
  if (isBelow(o)) return getTop().minDistance(o.getBottom());
  if (isLeftOf(o)) return getRight().minDistance(o.getLeft());
  if (isRightOf(o)) return getLeft().minDistance(o.getRight());
  return 0.0;
}

// Has no overlap test of its own and returns 0 when no direction test matches.
double CMbr::maxDistance(const CMbr& o) const {
  if (isAbove(o)) return getTop().maxDistance(o.getBottom());
  if (isBelow(o)) return getBottom().maxDistance(o.getTop());
  if (isLeftOf(o)) return getLeft().maxDistance(o.getRight());
  if (isRightOf(o)) return getRight().maxDistance(o.getLeft());
  return 0.0;
}
