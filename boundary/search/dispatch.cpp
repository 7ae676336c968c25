/*
 * Implements the search kinds an object file runs (containment with an optional radius, rectangle,
 * name pattern, nearest points and polygon overlap) over one PolygonSearchEnum base, and the
 * Search* entry points that act on the file's current search. Each Start drops the file's current
 * search, builds the new kind over the file's PolygonSearch, and runs its FindFirst;
 * SearchFindNext and the getters then work on that current search. The base keeps the walk's state
 * (first_, found_, offset_, object_), so a find-next after a failed find can be reported, and
 * CurrentObject fetches the found object only when it is asked for. After each step, the attribute
 * file is told which record the current search stands on.
 */
#include "boundary/search/dispatch_internal.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#include "base/distance_model.h"
#include "base/qstring.h"
#include "boundary/attributes/attributes.h"
#include "boundary/search/cursor_internal.h"
#include "boundary/search/spindex_internal.h"
#include "platform/env.h"

namespace {

// The text of the exception thrown when the constructor cannot reserve room for the buffered hits.
constexpr const char* kQVectorText = "Memory exaustion in QVector::QVector().";
// The number of buffered hits reserved when an object file is built.
constexpr size_t kResultReserve = 1000;

// Clamps a 64-bit value into the int32 range.
int32_t ClampToInt32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Takes corners given in either order; for example (5,1,2,8) gives {2,1,5,8}.
SpatialRect Normalised(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  return {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

// Holds the index's pages over one call's walk (see SpatialIndexEnum).
class SpatialRun {
 public:
  // Calls BeginRun on construction and EndRun on destruction, so the walk's run is closed on every
  // return path of a step.
  explicit SpatialRun(SpatialIndexEnum& walk) : walk_(walk) { walk_.BeginRun(); }
  ~SpatialRun() { walk_.EndRun(); }
  SpatialRun(const SpatialRun&) = delete;
  SpatialRun& operator=(const SpatialRun&) = delete;

 private:
  SpatialIndexEnum& walk_;
};

}  // namespace

int32_t ClampToInt32(double v) {
  // The comparisons are negated so that NaN fails the first one and gives INT32_MIN; values in
  // range truncate toward zero.
  if (!(v > double(INT32_MIN))) return INT32_MIN;
  if (!(v < double(INT32_MAX))) return INT32_MAX;
  return int32_t(v);
}

void CopyFoundName(char* buffer, int32_t size, const char* name) {
  if (!buffer || size < 1) return;
  // strnlen scans at most size-1 bytes, so a name without a terminator within that reach is cut
  // there; name itself must not be null.
  CopyFoundName(buffer, size, std::string_view(name, strnlen(name, size_t(size) - 1)));
}

void CopyFoundName(char* buffer, int32_t size, std::string_view name) {
  if (!buffer || size < 1) return;
  // At most size-1 bytes are copied and then terminated; a size of 1 gives an empty string.
  const size_t n = std::min(name.size(), size_t(size) - 1);
  std::memcpy(buffer, name.data(), n);
  buffer[n] = '\0';
  buffer[size - 1] = '\0';
}

// ---- PolygonSearchEnum ---------------------------------------------------------

PolygonSearchEnum::PolygonSearchEnum(PolygonSearch& search) : search_(search) {
  // enum_ stays null for a search without an index; the point and rectangle finds then return -1.
  if (SpatialIndex* index = search.Index()) enum_ = index->CreateEnum();
}

PolygonSearchEnum::~PolygonSearchEnum() = default;

// The base ignores precision and percentage; only the overlap search uses them.
int32_t PolygonSearchEnum::FindFirstEx(char* name, int32_t size, uint32_t, double*) {
  return FindFirst(name, size);
}

int32_t PolygonSearchEnum::FindNextEx(char* name, int32_t size, uint32_t, double*) {
  return FindNext(name, size);
}

void PolygonSearchEnum::GetExtraResults(int32_t*, int32_t*) {}

void PolygonSearchEnum::ReportSearch(int32_t code, const char* text, int line) {
  search_.Error().Report(code, text, kSearchSource, line);
}

// Records the find (offset, object, found_) that CurrentObject, Goto and the getters use, and
// copies the name out.
void PolygonSearchEnum::Hit(uint64_t offset, PolygonObject* object, char* name, int32_t size) {
  offset_ = offset;
  object_ = object;
  found_ = true;
  CopyFoundName(name, size, object->NameView());
}

// A find-next after a step that found nothing is reported and refused; otherwise found_ is cleared
// until this step finds something.
bool PolygonSearchEnum::MayStep(int line) {
  if (!first_ && !found_) {
    ReportSearch(Q_ERROR_EMPTY, kAfterNotFoundText, line);
    return false;
  }
  found_ = false;
  return true;
}

// The first step starts the walk with rect and the later ones continue it, so rect is read only on
// the first step.
bool PolygonSearchEnum::Step(const SpatialRect& rect, uint64_t* offset) {
  if (first_) {
    first_ = false;
    return enum_->First(rect, offset);
  }
  return enum_->Next(offset);
}

PolygonObject* PolygonSearchEnum::CurrentObject() {
  if (!found_) return nullptr;
  // The held object is reused while it still answers to offset_; otherwise it is fetched again
  // from the file.
  if (object_ && object_->IsKey(offset_)) return object_;
  object_ = search_.FetchObject(offset_);
  return object_;
}

uint32_t PolygonSearchEnum::GetRecordNumber() {
  PolygonObject* o = CurrentObject();
  return o ? o->RecordNumber() : 0;
}

int32_t PolygonSearchEnum::GetInfo(pipObjectInfoStruct* out) {
  PolygonObject* o = CurrentObject();
  if (!o) {
    ReportSearch(Q_ERROR_EMPTY, kNoFindText, kLineNoFind);
    return -1;
  }
  const GsbObjectRecord& r = o->Record();
  // Kinds other than region, line and point give -1 without a report, and out is left untouched.
  if (r.kind != kGsbRegion && r.kind != kGsbLine && r.kind != kGsbPoint) return -1;
  std::memset(out, 0, sizeof *out);
  CopyFoundName(out->name, sizeof out->name, o->Name());
  CopyFoundName(out->name2, sizeof out->name2, o->Name2());
  out->kind = r.kind;
  out->code = r.code;
  // A point's bounds shrink to the point itself, and its style fields come from its symbol instead
  // of its pen.
  if (r.kind == kGsbPoint) {
    out->x = r.x;
    out->y = r.y;
    out->bounds[0] = out->bounds[2] = r.x;
    out->bounds[1] = out->bounds[3] = r.y;
    out->styleA = r.symbolShape;
    out->styleB = r.symbolSize;
    out->recordNumber = r.recordNumber;
    return 1;
  }
  out->x = r.labelX;
  out->y = r.labelY;
  out->styleA = r.penPattern;
  out->styleB = r.penWidth;
  out->recordNumber = r.recordNumber;
  out->bounds[0] = r.bounds.xmin;
  out->bounds[1] = r.bounds.ymin;
  out->bounds[2] = r.bounds.xmax;
  out->bounds[3] = r.bounds.ymax;
  // Only regions carry brush fields; lines keep the zeros left by the memset.
  if (r.kind == kGsbRegion) {
    out->brushPattern = r.brushPattern;
    out->brushColour = r.brushColour;
    out->brushBackground = r.brushBackground;
  }
  return 1;
}

int32_t PolygonSearchEnum::Goto(uint32_t low, uint32_t high) {
  found_ = false;
  // The offset is rebuilt from its halves; low 16 and high 1 give 0x100000010. found_ is cleared
  // first, so a failed fetch leaves no found object.
  offset_ = uint64_t(high) << 32 | low;
  object_ = search_.FetchObject(offset_);
  if (!object_) return -1;
  found_ = true;
  return 1;
}

int32_t PolygonSearchEnum::DistanceToBorder(int32_t x, int32_t y, int32_t* nearestX,
                                            int32_t* nearestY) {
  // A point answer whose record the search read: from its position, with
  // nothing fetched.
  int32_t px, py;
  // A nearest-search answer carries its position, so the distance is computed without fetching its
  // record.
  if (KnownPoint(&px, &py)) {
    if (nearestX && nearestY) {
      *nearestX = x;
      *nearestY = y;
    }
    return PointDistance(x, y, px, py, search_.CoordinateKind(), nullptr);
  }
  PolygonObject* o = CurrentObject();
  if (!o) return -1;
  if (o->Kind() == kGsbPoint) {
    if (nearestX && nearestY) {
      *nearestX = x;
      *nearestY = y;
    }
    return o->DistanceToPoint(x, y);
  }
  // The segment records are used only when no nearest point is asked for; otherwise
  // DistanceToRings fills that point, and its result is rounded by adding 0.5 and clamped to
  // int32.
  if ((o->Kind() == kGsbRegion || o->Kind() == kGsbLine) && o->SegmentCount() > 0 && !nearestX)
    return o->SegmentDistance(x, y);
  return ClampToInt32(std::trunc(o->DistanceToRings(x, y, nearestX, nearestY) + 0.5));
}

bool PolygonSearchEnum::PointInPolygon(int32_t x, int32_t y) {
  // A point holds no point.
  int32_t px, py;
  if (KnownPoint(&px, &py)) return false;
  PolygonObject* o = CurrentObject();
  return o && o->ContainsPoint(x, y);
}

// ---- point in polygon -------------------------------------------------------------

PolySearchPointInPolygon::PolySearchPointInPolygon(PolygonSearch& search, int32_t x, int32_t y,
                                                   uint32_t radius)
    : PolygonSearchEnum(search),
      radius_(radius),
      x_(x),
      y_(y),
      rect_(RadiusRect(x, y, radius, search.CoordinateKind())) {}

// Resets every piece of walk state except enum_, so the next FindFirst starts a fresh walk over
// the new rectangle.
void PolySearchPointInPolygon::Restart(int32_t x, int32_t y, uint32_t radius) {
  radius_ = radius;
  x_ = x;
  y_ = y;
  rect_ = RadiusRect(x, y, radius, search_.CoordinateKind());
  offset_ = 0;
  object_ = nullptr;
  found_ = false;
  first_ = true;
}

SpatialRect PolySearchPointInPolygon::RadiusRect(int32_t x, int32_t y, uint32_t radius,
                                                 uint16_t coordinateKind) {
  // A radius of 0 gives a rectangle that is just the point.
  if (radius == 0) return {x, y, x, y};
  double dx, dy;
  if (coordinateKind == kGsbCoordinateKindGeographic) {
    // For the geographic kind the height comes from the radius, and the width grows with
    // 1/cos(latitude); at cos 0.5, a height of 1000 gives a width of 2000.
    dy = std::trunc(radius * kMillionthsPerFoot);
    dx = std::trunc(dy / std::cos(y * kRadiansPerMillionth));
    // Near a pole (or past one) the width reaches round the world.
    if (!std::isfinite(dx) || dx < 0) dx = 4294967296.0;
  } else {
    dx = dy = radius;
  }
  // Each side is clamped into the int32 range on its own.
  return {ClampToInt32(x - dx), ClampToInt32(y - dy), ClampToInt32(x + dx), ClampToInt32(y + dy)};
}

int32_t PolySearchPointInPolygon::FindFirst(char* name, int32_t size) {
  // With no index there is nothing to walk, so the find gives -1.
  if (!enum_) return -1;
  found_ = false;
  first_ = true;
  return FindNext(name, size);
}

// Gives 1 for inside, 2 for within the radius only, 3 for both and 0 for neither; a radius asked
// of an object with no segment records is reported and gives -1. A point can only be within.
int32_t PolySearchPointInPolygon::Test(const PolygonObject& o) {
  switch (o.Kind()) {
    case kGsbRegion:
    case kGsbLine: {
      const bool inside = o.ContainsPoint(x_, y_);
      bool within = false;
      if (radius_ != 0) {
        if (o.SegmentCount() == 0) {
          ReportSearch(Q_ERROR_INVALID_DATA, kNoBuffersText, kLineNoBuffers);
          return -1;
        }
        within = o.WithinRadius(x_, y_, radius_);
      }
      return (inside ? 1 : 0) + (within ? 2 : 0);
    }
    case kGsbPoint:
      return o.PointWithin(x_, y_, radius_) ? 2 : 0;
    default:
      return 0;
  }
}

int32_t PolySearchPointInPolygon::FindNext(char* name, int32_t size) {
  if (!enum_ || !MayStep(kLinePointAfterNotFound)) return -1;
  SpatialRun run(*enum_);
  uint64_t offset = 0;
  // Step starts the walk or continues it; after that, Next is called directly. Objects that give 0
  // are passed over, and the call returns at the first hit, so the next FindNext goes on from
  // there.
  for (bool more = Step(rect_, &offset); more; more = enum_->Next(&offset)) {
    // Containment needs the rings alone; a radius the segment records too.
    PolygonObject* o = search_.FetchObject(offset, radius_ != 0);
    if (!o) return -1;
    const int32_t code = Test(*o);
    if (code < 0) return -1;
    if (code > 0) {
      Hit(offset, o, name, size);
      return code;
    }
  }
  return End();
}

// Gives the search point as the extra results.
void PolySearchPointInPolygon::GetExtraResults(int32_t* a, int32_t* b) {
  if (a) *a = x_;
  if (b) *b = y_;
}

// ---- rectangle ------------------------------------------------------------------------

PolySearchInRectangle::PolySearchInRectangle(PolygonSearch& search, int32_t x1, int32_t y1,
                                             int32_t x2, int32_t y2)
    : PolygonSearchEnum(search), rect_(Normalised(x1, y1, x2, y2)) {}

int32_t PolySearchInRectangle::FindFirst(char* name, int32_t size) {
  if (!enum_) return -1;
  found_ = false;
  first_ = true;
  // The qualified call keeps the rectangle's own step even in the overlap search, which overrides
  // FindNext.
  return PolySearchInRectangle::FindNext(name, size);
}

int32_t PolySearchInRectangle::FindNext(char* name, int32_t size) {
  if (!enum_ || !MayStep(kLineRectAfterNotFound)) return -1;
  uint64_t offset = 0;
  // One index hit is given per call, whatever its kind; callers filter by kind themselves.
  if (!Step(rect_, &offset)) return End();
  PolygonObject* o = search_.FetchObject(offset);
  if (!o) return -1;
  Hit(offset, o, name, size);
  return 1;
}

// ---- by name --------------------------------------------------------------------------

PolySearchByName::PolySearchByName(PolygonSearch& search, const char* pattern)
    : PolygonSearchEnum(search) {
  // At most sizeof pattern_ - 1 bytes are copied. The pattern is cut at its first '*', and
  // anything after the star is ignored, so "SPR*FIELD" matches as the prefix "SPR".
  if (pattern) std::memcpy(pattern_, pattern, strnlen(pattern, sizeof pattern_ - 1));
  if (char* star = std::strchr(pattern_, '*')) {
    *star = '\0';
    wildCard_ = true;
  }
}

bool PolySearchByName::Matches(const char* name) const {
  // Without a star, whole names are compared ignoring case. With one, only the prefix is compared;
  // a name shorter than the prefix fails where its terminator meets a prefix letter.
  if (!wildCard_) return platform::AsciiEqualsIgnoreCase(pattern_, name);
  for (size_t i = 0; pattern_[i]; ++i)
    if (platform::AsciiLower(pattern_[i]) != platform::AsciiLower(name[i])) return false;
  return true;
}

// Clears the group, the pending entry, the flags and the read-ahead window, so a repeated
// FindFirst walks the tree again from the pattern.
int32_t PolySearchByName::FindFirst(char* name, int32_t size) {
  found_ = false;
  first_ = true;
  end_ = false;
  group_.clear();
  groupNames_.clear();
  next_ = 0;
  hasPending_ = walked_ = failed_ = false;
  ForgetWindow();
  return FindNext(name, size);
}

void PolySearchByName::ForgetWindow() {
  // Swapping with empty vectors also gives back their capacity, which a clear would keep.
  std::vector<uint64_t>().swap(windowOffsets_);
  std::vector<uint8_t>().swap(windowKeys_);
  std::vector<PolygonSearch::AheadPlace>().swap(windowPlaces_);
  windowNext_ = 0;
  windowBytes_ = keptBytes_ = keptRecords_ = 0;
  treeWalked_ = false;
  search_.ForgetAhead();
}

bool PolySearchByName::NextEntry(PolygonSearch::NameEntry* entry,
                                 PolygonSearch::AheadPlace* place) {
  *place = PolygonSearch::kNotKept;
  // With no run budget, entries come straight from the tree one at a time, without read-ahead; the
  // pattern is passed only on the first call, to position the walk.
  if (search_.RunBudget() == 0) {
    if (!search_.NextNameEntry(first_ ? pattern_ : nullptr, entry)) return false;
    first_ = false;
    return true;
  }
  // The window is refilled when used up; false once the tree is walked.
  if (windowNext_ == windowOffsets_.size() && !ReadWindow()) return false;
  entry->offset = windowOffsets_[windowNext_];
  entry->keyLength = keyLength_;
  std::memcpy(entry->key, windowKeys_.data() + windowNext_ * keyLength_, keyLength_);
  *place = windowPlaces_[windowNext_];
  // The records of one bucket of the room come in no order: the next ones
  // are asked for while this one is read.
  if (windowNext_ + kPrefetchAhead < windowPlaces_.size())
    search_.PrefetchAhead(windowPlaces_[windowNext_ + kPrefetchAhead]);
  ++windowNext_;
  return true;
}

bool PolySearchByName::ReadWindow() {
  windowOffsets_.clear();
  windowKeys_.clear();
  windowPlaces_.clear();
  windowNext_ = 0;
  if (treeWalked_) return false;
  const uint64_t budget = search_.RunBudget();
  // The first window is capped at kFirstWindowBytes; later ones take the whole budget, because
  // windowBytes_ is then non-zero.
  windowBytes_ = windowBytes_ ? budget : std::min(budget, kFirstWindowBytes);
  // The records of the group being read were kept with the window before:
  // they stay for their fetches, unless they would take more than half the
  // room (a group of one key's names larger than that is fetched by a call
  // a record).
  std::vector<PolygonSearch::AheadPlace> places;
  places.reserve(group_.size());
  for (const Answer& a : group_) places.push_back(a.place);
  // The current group's kept records stay within half the budget; the bytes they hold come out of
  // the room for the new window.
  const uint64_t carriedBytes = search_.CarryAhead(&places, budget / 2);
  for (size_t i = 0; i < group_.size(); ++i) group_[i].place = places[i];
  // As many entries as records fill the room, less a 32nd: the room is
  // shared out in buckets of thousands of records, whose bytes stray from
  // their share by far less. A record's bytes as those kept so far give
  // them; before any, as the longest record, or a first read, gives them.
  const uint64_t record =
      keptRecords_ ? std::max<uint64_t>(keptBytes_ / keptRecords_, 1)
                   : std::min<uint64_t>(std::max<uint32_t>(search_.Header().maxRecordLength, 1),
                                        kFirstReadBytes);
  // For example, a room of 64000 bytes and records of 200 bytes give (64000 - 2000) / 200 = 310
  // entries; the count is never below 1.
  const uint64_t room = windowBytes_ > carriedBytes ? windowBytes_ - carriedBytes : 0;
  const uint64_t entries = std::max<uint64_t>((room - room / 32) / record, 1);
  const size_t fixed = std::strlen(pattern_);
  PolygonSearch::NameEntry entry{};
  windowOffsets_.reserve(entries);
  windowKeys_.reserve(entries * kGsbNameKeySize);
  windowPlaces_.reserve(entries);
  while (windowOffsets_.size() < entries) {
    if (!search_.NextNameEntry(first_ ? pattern_ : nullptr, &entry)) {
      treeWalked_ = true;
      break;
    }
    first_ = false;
    keyLength_ = entry.keyLength;
    // The index's pages read go as the walk passes them.
    if (windowOffsets_.size() % kEntriesBetweenViewReleases == kEntriesBetweenViewReleases - 1)
      search_.LetViewGo();
    windowOffsets_.push_back(entry.offset);
    windowKeys_.insert(windowKeys_.end(), entry.key, entry.key + entry.keyLength);
    // The walk ends at the first entry past the pattern's range (NextGroup):
    // nothing after it is read.
    const size_t n = std::min(fixed, size_t(entry.keyLength));
    // The entry past the range is already pushed, so NextGroup meets it and ends the walk there.
    if (n && QTreeKeyCompare(pattern_, entry.key, n) != 0) {
      treeWalked_ = true;
      break;
    }
  }
  if (windowOffsets_.empty()) return false;
  const size_t before = search_.AheadCount();
  // The whole window is read ahead at once; the bytes and records kept so far feed the record-size
  // estimate for the next window.
  search_.ReadAhead(windowOffsets_, windowOffsets_.size() * record, &windowPlaces_);
  keptBytes_ += search_.AheadBytes();
  keptRecords_ += search_.AheadCount() - before;
  return true;
}

int32_t PolySearchByName::FindNext(char* name, int32_t size) {
  found_ = false;
  if (end_) return 0;
  // When the group is used up, the next one is built. A failed walk gives -1 once; end_ then makes
  // every later call give 0.
  if (next_ == group_.size() && !NextGroup()) {
    end_ = true;
    return failed_ ? -1 : 0;
  }
  const Answer& answer = group_[next_++];
  // Tells the search where the record was kept, so the fetch can take it from the read-ahead.
  search_.ExpectAhead(answer.offset, answer.place);
  PolygonObject* o = search_.FetchObject(answer.offset);
  if (!o) {
    end_ = true;
    return -1;
  }
  Hit(answer.offset, o, name, size);
  return 1;
}

bool PolySearchByName::NextGroup() {
  group_.clear();
  groupNames_.clear();
  next_ = 0;
  // The records of the group before were fetched.
  search_.ForgetNamed();
  // key holds the group's first matching entry; the group is the run of entries that share its
  // key.
  PolygonSearch::NameEntry entry{}, key{};
  PolygonSearch::AheadPlace place = PolygonSearch::kNotKept;
  while (!walked_ && !failed_) {
    if (hasPending_) {
      entry = pending_;
      place = pendingPlace_;
      hasPending_ = false;
    } else if (!NextEntry(&entry, &place)) {
      walked_ = true;
      break;
    }
    // The keys come in order from the pattern on: once a key's letters
    // before the wild card (as far as a key reaches) are not the pattern's,
    // no later name can match.
    const size_t fixed = std::min(std::strlen(pattern_), size_t(entry.keyLength));
    if (fixed && QTreeKeyCompare(pattern_, entry.key, fixed) != 0) {
      walked_ = true;
      break;
    }
    // Only the key is read of an entry past the group: its record is read
    // with its own group.
    if (!group_.empty() && QTreeKeyCompare(entry.key, key.key, key.keyLength) != 0) {
      pending_ = entry;
      pendingPlace_ = place;
      hasPending_ = true;
      break;
    }
    // The names are read from the records; the objects are fetched as they
    // are given.
    search_.ExpectAhead(entry.offset, place);
    if (!search_.NameAt(entry.offset, &name_)) {
      failed_ = true;
      break;
    }
    // Names that do not match are skipped, and only a match can start a group.
    if (!Matches(name_.c_str())) continue;
    if (group_.empty()) key = entry;
    group_.push_back({entry.offset, groupNames_.size(), place});
    groupNames_.append(name_);
    groupNames_.push_back('\0');
  }
  // The whole names in the keys' order (each name ends at its zero byte).
  std::stable_sort(group_.begin(), group_.end(), [this](const Answer& a, const Answer& b) {
    // A length of SIZE_MAX lets the comparison run to each name's zero byte; the stable sort keeps
    // the index order for equal names.
    return QTreeKeyCompare(groupNames_.data() + a.name, groupNames_.data() + b.name, SIZE_MAX) < 0;
  });
  return !group_.empty();
}

// ---- nearest points -----------------------------------------------------------------------

PolySearchNearestPoint::PolySearchNearestPoint(PolygonSearch& search, int32_t x, int32_t y,
                                               uint32_t count, const char* criteria,
                                               AttributeSearch* attributes)
    : PolygonSearchEnum(search), x_(x), y_(y), wanted_(count), attributes_(attributes) {
  // The criteria are parsed and checked once; a failure is kept in criteriaError_ and reported on
  // every find.
  if (criteria) {
    criteria_ = std::make_unique<Criteria>(criteria);
    criteriaValid_ = ValidateCriteria(criteria, attributes_, criteriaError_, sizeof criteriaError_);
  }
}

// Keeps the criteria and the walk's memory, and clears the answers and the quick state.
void PolySearchNearestPoint::Restart(int32_t x, int32_t y, uint32_t count) {
  x_ = x;
  y_ = y;
  wanted_ = count;
  hits_.clear();
  position_ = 0;
  quick_ = false;
  offset_ = 0;
  object_ = nullptr;
  found_ = false;
  first_ = true;
}

bool PolySearchNearestPoint::Passes(uint32_t recordNumber) {
  // With criteria, the attribute file is moved to the record and the named field evaluated; any
  // failure along the way leaves the point out.
  if (!criteria_) return true;
  pipAttributeInfoStruct info;
  return attributes_->SetRecord(int32_t(recordNumber)) &&
         attributes_->GetAttributeInfoByName(criteria_->GetFieldName(), &info) == 1 &&
         criteria_->Evaluate(info.value, char(info.type));
}

namespace {

// The least distance, in pipDistance's units, at which a point outside the
// window (x - w, y - h) .. (x + w, y + h) can lie. pipDistance scales both
// axes by factors taken at the search point, so its circles are the window's
// inscribed ellipses in coordinates; the figure is one short of the exact one
// to allow for pipDistance's rounding. INT64_MAX when the window covers the
// whole coordinate range.
int64_t NearestOutside(int32_t x, int32_t y, int64_t w, int64_t h, int kind) {
  // The axis factors are taken at the search point; fabs keeps the x factor positive where the
  // cosine turns negative.
  double fx = 1.0, fy = 1.0;
  if (kind == kGsbCoordinateKindGeographic) {
    fy = kFeetPerMillionth;
    fx = std::fabs(kFeetPerMillionth * std::cos(y * kRadiansPerMillionth));
  }
  double nearest = HUGE_VAL;
  // A side counts only when the window does not reach the range's end on both sides of that axis.
  // In the planar case, w=10 and h=20 give min(11, 21) - 1 = 10.
  if (x - w > INT32_MIN || x + w < INT32_MAX) nearest = double(w + 1) * fx;
  if (y - h > INT32_MIN || y + h < INT32_MAX) nearest = std::min(nearest, double(h + 1) * fy);
  // When neither axis can hold a point outside the window, nearest stays HUGE_VAL and INT64_MAX is
  // returned.
  if (!(nearest < 9e18)) return INT64_MAX;
  return int64_t(nearest) - 1;
}

}  // namespace

int32_t PolySearchNearestPoint::Collect() {
  hits_.clear();
  unread_ = 0;
  if (wanted_ == 0) return 1;
  int32_t result;
  // An rtSpatialIndex is walked as a tree; any other index is searched in growing windows. wanted_
  // 0 gives no answers and succeeds.
  if (auto* tree = dynamic_cast<rtSpatialIndex*>(search_.Index()))
    result = walk_.Find(tree->Index(), search_, x_, y_, wanted_, search_.GetSearchDistance(),
                        criteria_ ? this : nullptr, &hits_);
  else
    result = CollectByWindows();
  // Names are gathered only after a walk that succeeds.
  return result < 0 ? result : KeepNames();
}

int32_t PolySearchNearestPoint::KeepNames() {
  // The answers are gathered whole here, so that the find-nexts that give
  // them read nothing of the file: the check at the end of this call covers
  // every one. A name in the handles' copy of the file stays there; one in
  // the view (where the file's bytes change with it) is copied. An answer
  // whose record is not whole in the view (damaged, or a file read by
  // calls) is left, with those after it, to the find-next that gives it,
  // which reads it and fails there when it cannot.
  names_.clear();
  const QFile& file = search_.File();
  const char* view = reinterpret_cast<const char*>(file.View());
  const size_t viewSize = file.IsMapped() ? file.ViewSize() : 0;
  auto inView = [&](std::string_view name) {
    return viewSize && name.data() >= view && name.data() < view + viewSize;
  };
  std::vector<size_t>& at = nameAt_;
  // at[i] is the name's place in names_, or SIZE_MAX for a name left where it lies.
  at.assign(hits_.size(), SIZE_MAX);
  unread_ = hits_.size();
  for (size_t i = 0; i < hits_.size(); ++i) {
    Hit& hit = hits_[i];
    // The tree walk may give hits without names; those are read here, and the first that cannot be
    // read stops the gathering, leaving it and all later hits to be fetched.
    if (!hit.name.data()) {
      uint32_t recordNumber = hit.recordNumber;
      if (!NearestWalk::PointName(search_, hit.offset, &hit.name, &recordNumber, &hit.x, &hit.y)) {
        unread_ = i;
        break;
      }
      hit.recordNumber = recordNumber;
    }
    if (!inView(hit.name)) continue;
    at[i] = names_.size();
    names_.append(hit.name);
  }
  // The views are rebuilt only after every append, because names_ may move its bytes while it
  // grows.
  for (size_t i = 0; i < unread_; ++i)
    if (at[i] != SIZE_MAX)
      hits_[i].name = std::string_view(names_).substr(at[i], hits_[i].name.size());
  return 1;
}

// For the old grid index: windows of doubling height, each as wide in
// distance as it is high, until
// the k-th nearest point found lies nearer than anything outside the window
// could (a point beyond the window's inscribed circle may hide a nearer one
// outside it), or until the window holds every point within the search
// distance. Points beyond the search distance are never answers.
int32_t PolySearchNearestPoint::CollectByWindows() {
  const int64_t reach = search_.GetSearchDistance();
  const int kind = search_.CoordinateKind();
  for (int64_t h = kNearestFirstHeight;; h *= 2) {
    // dE and dN are the distances of h steps east and north. w makes the window as wide in
    // distance as it is high; where dE is half of dN, w is 2h. A zero dE is replaced by 1e-6, and
    // the width is clamped to 2^32.
    const int dE = PointDistance(x_, y_, ClampToInt32(x_ + h), y_, kind, nullptr);
    const int dN = PointDistance(x_, y_, x_, ClampToInt32(y_ + h), kind, nullptr);
    const double east = dE == 0 ? 1e-6 : dE;
    const int64_t w = int64_t(std::clamp(std::trunc(dN / east * double(h)), 0.0, 4294967296.0));
    hits_.clear();
    // Each window is a new rectangle search that starts from nothing; objects of every kind come
    // back, and only points are kept.
    PolySearchInRectangle box(search_, ClampToInt32(x_ - w), ClampToInt32(y_ - h),
                              ClampToInt32(x_ + w), ClampToInt32(y_ + h));
    for (int32_t r = box.FindFirst(nullptr, 0); r != 0; r = box.FindNext(nullptr, 0)) {
      if (r < 0) return -1;
      PolygonObject* o = box.CurrentObject();
      if (!o) return -1;
      if (o->Kind() != kGsbPoint) continue;
      const int32_t d = PointDistance(x_, y_, o->Record().x, o->Record().y, kind, nullptr);
      if (d < 0 || d > reach || !Passes(o->RecordNumber())) continue;
      // Equal distances by record number, as the tree walk gives them.
      const Hit hit{d, o->RecordNumber(), box.Offset(), {}, o->Record().x, o->Record().y};
      // Answers are kept sorted by distance and then record number. A hit that would land past
      // wanted_ is dropped, and a full list loses its last one.
      auto at = std::upper_bound(hits_.begin(), hits_.end(), hit, NearestWalk::Before);
      if (size_t(at - hits_.begin()) >= wanted_) continue;
      if (hits_.size() == wanted_) hits_.pop_back();
      hits_.insert(at, hit);
    }
    const int64_t outside = NearestOutside(x_, y_, w, h, kind);
    // Stop once nothing outside the window can be within reach, or once the list is full and its
    // farthest answer is no farther than any point outside.
    if (outside > reach) break;
    if (hits_.size() == wanted_ && hits_.back().distance <= outside) break;
  }
  return 1;
}

int32_t PolySearchNearestPoint::FindFirst(char* name, int32_t size) {
  found_ = false;
  first_ = true;
  // With invalid criteria nothing is collected, and FindNext reports the failure.
  if (criteriaValid_ && Collect() < 0) return -1;
  return FindNext(name, size);
}

int32_t PolySearchNearestPoint::FindNext(char* name, int32_t size) {
  if (!criteriaValid_) return CriteriaFailed();
  // Each find-next moves one answer on; the first find gives answer 0.
  position_ = first_ ? 0 : position_ + 1;
  first_ = false;
  if (size_t(position_) >= hits_.size()) {
    found_ = false;
    return 0;
  }
  // The answer's name is all a caller is sure to want: it was read with
  // the answers (KeepNames), and the object is fetched only when asked for
  // more.
  const Hit& hit = hits_[size_t(position_)];
  // Answers from unread_ on had no name gathered, so each is read here when it is given.
  if (size_t(position_) >= unread_) return Fetch(hit, name, size);
  return Quick(hit.offset, hit.recordNumber, hit.name, name, size, hit.x, hit.y);
}

inline int32_t PolySearchNearestPoint::Quick(uint64_t offset, uint32_t recordNumber,
                                             std::string_view quick, char* name, int32_t size,
                                             int32_t x, int32_t y) {
  // Stands on the answer without its object: object_ is null, so CurrentObject fetches only when
  // asked. quickOffset_ ties the known position to this offset, so after a Goto elsewhere the
  // position no longer counts.
  quick_ = true;
  quickRecord_ = recordNumber;
  quickX_ = x;
  quickY_ = y;
  offset_ = quickOffset_ = offset;
  object_ = nullptr;
  found_ = true;
  if (name && size > 0) {
    const size_t n = std::min(quick.size(), size_t(size) - 1);
    std::memcpy(name, quick.data(), n);
    name[n] = '\0';
    name[size - 1] = '\0';  // as every search leaves the caller's room
  }
  return 1;
}

int32_t PolySearchNearestPoint::Fetch(const Hit& hit, char* name, int32_t size) {
  std::string_view quick;
  uint32_t recordNumber = hit.recordNumber;
  int32_t x = 0, y = 0;
  // When the point's name can be read, the answer is given quick; otherwise Goto fetches the whole
  // object.
  if (NearestWalk::PointName(search_, hit.offset, &quick, &recordNumber, &x, &y))
    return Quick(hit.offset, recordNumber, quick, name, size, x, y);
  quick_ = false;
  if (Goto(uint32_t(hit.offset), uint32_t(hit.offset >> 32)) != 1) return -1;
  CopyFoundName(name, size, object_->Name());
  return 1;
}

int32_t PolySearchNearestPoint::CriteriaFailed() {
  char detail[kQErrorDetailSize];
  StrFormat(detail, sizeof detail, kCriteriaFailedText, criteriaError_);
  ReportSearch(Q_ERROR_EMPTY, detail, kLineCriteriaFailed);
  found_ = false;
  return -1;
}

bool PolySearchNearestPoint::KnownPoint(int32_t* x, int32_t* y) {
  // The known point holds only while the search stands on the quick answer it came from.
  if (!found_ || !quick_ || offset_ != quickOffset_) return false;
  *x = quickX_;
  *y = quickY_;
  return true;
}

uint32_t PolySearchNearestPoint::GetRecordNumber() {
  if (found_ && quick_ && offset_ == quickOffset_) return quickRecord_;
  return PolygonSearchEnum::GetRecordNumber();
}

// ---- polygon overlap -----------------------------------------------------------------------

SpatialRect PolySearchPolygonOverlap::Bounds(const int32_t* points, const uint32_t* partCounts,
                                             uint32_t partCount) {
  // The bounds of every given point, at two ints a point; input with no points gives {0,0,0,0}.
  GsbBounds b = GsbBounds::Empty();
  size_t at = 0;
  for (uint32_t p = 0; p < partCount; ++p)
    for (uint32_t i = 0; i < partCounts[p]; ++i, at += 2) b.Include(points[at], points[at + 1]);
  if (b.xmin > b.xmax) return {0, 0, 0, 0};
  return {b.xmin, b.ymin, b.xmax, b.ymax};
}

PolySearchPolygonOverlap::PolySearchPolygonOverlap(PolygonSearch& search, const int32_t* points,
                                                   const uint32_t* partCounts, uint32_t partCount)
    : PolySearchInRectangle(search, 0, 0, 0, 0) {
  rect_ = Bounds(points, partCounts, partCount);
  const GsbHeader& h = search.Header();
  // The buffers are sized to the file's largest ring and point counts (at least 1), so any
  // region's coordinates fit. They are allocated nothrow, and FindNextEx checks them.
  partBuffer_.reset(new (std::nothrow) uint32_t[std::max<uint32_t>(h.maxRings, 1)]);
  pointBuffer_.reset(new (std::nothrow) int32_t[2 * size_t(std::max<uint32_t>(h.maxPoints, 1))]);
  size_t at = 0;
  for (uint32_t p = 0; p < partCount; ++p) {
    ring_.resize(partCounts[p]);
    for (RingPoint& q : ring_) {
      q = {points[at], points[at + 1]};
      at += 2;
    }
    // Each part of the given polygon is added as region A of the check.
    check_.AddRegionA(int(ring_.size()), ring_.data());
  }
}

int32_t PolySearchPolygonOverlap::FindFirst(char* name, int32_t size) {
  return FindFirstEx(name, size, 0, nullptr);
}

int32_t PolySearchPolygonOverlap::FindNext(char* name, int32_t size) {
  return FindNextEx(name, size, 0, nullptr);
}

int32_t PolySearchPolygonOverlap::FindFirstEx(char* name, int32_t size, uint32_t precision,
                                              double* percentage) {
  found_ = false;
  first_ = true;
  return FindNextEx(name, size, precision, percentage);
}

int32_t PolySearchPolygonOverlap::FindNextEx(char* name, int32_t size, uint32_t precision,
                                             double* percentage) {
  if (!partBuffer_ || !pointBuffer_) return -1;
  const GsbHeader& h = search_.Header();
  // Rectangle hits are stepped without a name. Only regions are tested; each region's rings are
  // added as region B, checked, and then cleared.
  int32_t r = PolySearchInRectangle::FindNext(nullptr, 0);
  while (r == 1) {
    PolygonObject* o = CurrentObject();
    if (!o) return -1;
    if (o->Kind() != kGsbRegion) {
      r = PolySearchInRectangle::FindNext(nullptr, 0);
      continue;
    }
    uint32_t parts = 0;
    // Coordinates that do not fit the buffers are reported as too large.
    if (o->GetCoords(pointBuffer_.get(), h.maxPoints, partBuffer_.get(), h.maxRings, &parts) != 1) {
      ReportSearch(Q_ERROR_MEMORY, kOverlapTooLargeText, kLineOverlapTooLarge);
      return -1;
    }
    const auto* points = pointBuffer_.get();
    // at moves two ints for every point of the ring just copied.
    for (uint32_t p = 0, at = 0; p < parts; at += 2 * partBuffer_[p], ++p) {
      ring_.resize(partBuffer_[p]);
      for (uint32_t i = 0; i < partBuffer_[p]; ++i)
        ring_[i] = {points[at + 2 * i], points[at + 2 * i + 1]};
      if (check_.AddRegionB(int(ring_.size()), ring_.data()) != 0) {
        check_.ClearRegionB();
        ReportSearch(Q_ERROR_MEMORY, kOverlapMemoryText, kLineOverlapMemory);
        return -1;
      }
    }
    int code = 0;
    const int checked =
        check_.Check(&code, int(std::min<uint32_t>(precision, INT32_MAX)), percentage);
    check_.ClearRegionB();
    if (checked != 1) return -1;
    // Any code other than kApart is a hit; its name is copied and the code returned as the result.
    if (code != OverlapCheck::kApart) {
      CopyFoundName(name, size, o->Name());
      return code;
    }
    r = PolySearchInRectangle::FindNext(nullptr, 0);
  }
  // r is 0 when the rectangle walk ends, or negative on a failure.
  return r;
}

// ---- hits of the buffered search ---------------------------------------------------------------

void SpatialPolygonNode::Set(const char* text, uint32_t flags, int32_t feet, uint32_t low,
                             uint32_t high) {
  CopyFoundName(name, sizeof name, text);
  code = flags;
  distance = feet;
  offsetLow = low;
  offsetHigh = high;
}

int PolygonSearchHitCompare(const SpatialPolygonNode* a, const SpatialPolygonNode* b) {
  // Greater distances come first, then smaller offsets; equal offsets compare as 0. Distances 5
  // and 3 put 5 first.
  if (a->distance != b->distance) return a->distance > b->distance ? -1 : 1;
  if (a->Offset() == b->Offset()) return 0;
  return a->Offset() < b->Offset() ? -1 : 1;
}

// ---- dispatch
// --------------------------------------------------------------------------------------

namespace {

// Moves the attribute file to search's current object (when a value is
// first read); passes result on. Given a search of a final kind, the call
// of its record number is not a virtual one.
template <class Search>
int32_t SelectedBy(pipObjectFileObject* file, Search* search, int32_t result) {
  if (AttributeSearch* a = file->Attributes())
    a->SetRecordLater(int32_t(search ? search->GetRecordNumber() : 0));
  return result;
}

int32_t Selected(pipObjectFileObject* file, int32_t result) {
  return SelectedBy(file, file->Current(), result);
}

template <class Kind, class... Args>
int32_t Start(pipObjectFileObject* file, char* name, int32_t size, Args&&... args) {
  // The old search is dropped before the new one is built; if allocation fails the file has no
  // current search and the call gives -1.
  file->SetCurrent(nullptr);
  auto* search = new (std::nothrow) Kind(file->Search(), std::forward<Args>(args)...);
  if (!search) return -1;
  file->SetCurrent(std::unique_ptr<PolygonSearchEnum>(search));
  return Selected(file, search->FindFirst(name, size));
}

void ReportDispatch(pipObjectFileObject* file, int32_t code, const char* text, int line) {
  file->Error().Report(code, text, kPolysrchSource, line);
}

}  // namespace

int32_t SearchFindFirstContaining(pipObjectFileObject* file, int32_t x, int32_t y, uint32_t radius,
                                  char* name, int32_t size) {
  // The hot path: a point search in progress is made new again rather than
  // replaced, which gives the same search without its allocations.
  if (PolygonSearchEnum* current = file->Current())
    if (PolySearchPointInPolygon* search = current->AsPointSearch()) {
      // Only a point search is reused; any other kind is replaced.
      search->Restart(x, y, radius);
      return SelectedBy(file, search, search->FindFirst(name, size));
    }
  return Start<PolySearchPointInPolygon>(file, name, size, x, y, radius);
}

int32_t SearchFindNext(pipObjectFileObject* file, char* name, int32_t size) {
  PolygonSearchEnum* s = file->Current();
  if (!s) {
    ReportDispatch(file, Q_ERROR_INVALID_DATA, kNextBeforeFirstText, kLineNextBeforeFirst);
    return -1;
  }
  return SelectedBy(file, s, s->FindNext(name, size));
}

int32_t SearchFindNextEx(pipObjectFileObject* file, char* name, int32_t size, uint32_t precision,
                         double* percentage) {
  PolygonSearchEnum* s = file->Current();
  if (!s) {
    ReportDispatch(file, Q_ERROR_INVALID_DATA, kNextBeforeFirstText, kLineNextExBeforeFirst);
    return -1;
  }
  return Selected(file, s->FindNextEx(name, size, precision, percentage));
}

int32_t SearchFindFirstRect(pipObjectFileObject* file, int32_t x1, int32_t y1, int32_t x2,
                            int32_t y2, char* name, int32_t size) {
  return Start<PolySearchInRectangle>(file, name, size, x1, y1, x2, y2);
}

int32_t SearchFindFirstName(pipObjectFileObject* file, const char* pattern, char* name,
                            int32_t size) {
  return Start<PolySearchByName>(file, name, size, pattern);
}

int32_t SearchFindFirstNearest(pipObjectFileObject* file, int32_t x, int32_t y, uint32_t count,
                               char* name, int32_t size) {
  // As the point search: one in progress is made new again, keeping the
  // walk's memory.
  if (PolygonSearchEnum* current = file->Current())
    if (PolySearchNearestPoint* search = current->AsPlainNearestSearch()) {
      // Only a nearest search without criteria is reused; the criteria kind always starts anew.
      search->Restart(x, y, count);
      return Selected(file, search->FindFirst(name, size));
    }
  return Start<PolySearchNearestPoint>(file, name, size, x, y, count);
}

int32_t SearchFindFirstNearestEx(pipObjectFileObject* file, int32_t x, int32_t y, uint32_t count,
                                 const char* criteria, char* name, int32_t size) {
  AttributeSearch* a = file->Attributes();
  if (!a || !a->IsOpen()) {
    ReportDispatch(file, Q_ERROR_EMPTY, kNoAttributeFileText, kLineNoAttributeFile);
    return -1;
  }
  // A null criteria becomes an empty one, so the search still holds a Criteria object and checks
  // it.
  return Start<PolySearchNearestPoint>(file, name, size, x, y, count, criteria ? criteria : "", a);
}

int32_t SearchFindFirstPolygon(pipObjectFileObject* file, const int32_t* points,
                               const uint32_t* partCounts, uint32_t partCount, char* name,
                               int32_t size) {
  return Start<PolySearchPolygonOverlap>(file, name, size, points, partCounts, partCount);
}

int32_t SearchFindFirstPolygonEx(pipObjectFileObject* file, const int32_t* points,
                                 const uint32_t* partCounts, uint32_t partCount, char* name,
                                 int32_t size, uint32_t precision, double* percentage) {
  // The same as Start, except that the first step is FindFirstEx, so precision and percentage pass
  // through.
  file->SetCurrent(nullptr);
  auto* search =
      new (std::nothrow) PolySearchPolygonOverlap(file->Search(), points, partCounts, partCount);
  if (!search) return -1;
  file->SetCurrent(std::unique_ptr<PolygonSearchEnum>(search));
  return Selected(file, search->FindFirstEx(name, size, precision, percentage));
}

int32_t SearchGetExtraResults(pipObjectFileObject* file, int32_t* a, int32_t* b) {
  PolygonSearchEnum* s = file->Current();
  if (!s) {
    if (a) *a = -1;
    if (b) *b = -1;
    return -1;
  }
  s->GetExtraResults(a, b);
  return 1;
}

int32_t SearchGetNumCoords(pipObjectFileObject* file, uint32_t* points, uint32_t* parts) {
  PolygonSearchEnum* s = file->Current();
  PolygonObject* o = s ? s->CurrentObject() : nullptr;
  if (!o || !points || !parts) return -1;
  return o->GetNumCoords(points, parts);
}

int32_t SearchGetCoords(pipObjectFileObject* file, int32_t* points, uint32_t maxPoints,
                        uint32_t* partCounts, uint32_t maxParts, uint32_t* parts) {
  PolygonSearchEnum* s = file->Current();
  PolygonObject* o = s ? s->CurrentObject() : nullptr;
  if (!o || !points || !partCounts || !parts) return -1;
  return o->GetCoords(points, maxPoints, partCounts, maxParts, parts);
}

int32_t SearchGetInfo(pipObjectFileObject* file, pipObjectInfoStruct* out) {
  PolygonSearchEnum* s = file->Current();
  if (!s || !out) return -1;
  return s->GetInfo(out);
}

int32_t SearchGetHandle(pipObjectFileObject* file, uint32_t* low, uint32_t* high) {
  PolygonSearchEnum* s = file->Current();
  if (!s) return -1;
  // Both halves are given even when nothing is found; the result tells 1 for found and 0 for not.
  if (low) *low = uint32_t(s->Offset());
  if (high) *high = uint32_t(s->Offset() >> 32);
  return s->Found() ? 1 : 0;
}

int32_t SearchGoto(pipObjectFileObject* file, uint32_t low, uint32_t high) {
  PolygonSearchEnum* s = file->Current();
  if (!s) return -1;
  return Selected(file, s->Goto(low, high));
}

int32_t SearchDistanceToBorder(pipObjectFileObject* file, int32_t x, int32_t y, int32_t* nearestX,
                               int32_t* nearestY) {
  PolygonSearchEnum* s = file->Current();
  if (!s) return -1;
  return s->DistanceToBorder(x, y, nearestX, nearestY);
}

int32_t SearchPointInPoly(pipObjectFileObject* file, int32_t x, int32_t y) {
  PolygonSearchEnum* s = file->Current();
  if (!s) return -1;
  return s->PointInPolygon(x, y) ? 1 : 0;
}

bool SearchIsTaxFile(pipObjectFileObject* file) { return file->Search().IsTaxFile(); }

// ---- pipObjectFileObject ----------------------------------------------------------------

namespace {

std::atomic<uint64_t> gObjectFileSerial{0};

}  // namespace

pipObjectFileObject::pipObjectFileObject(const char* path, uint32_t mode, pipErrorRef error)
    : error_(std::move(error)), serial_(gObjectFileSerial.fetch_add(1) + 1) {
  try {
    buffered_.hits.reserve(kResultReserve);
  } catch (const std::bad_alloc&) {
    // A failed reserve is turned into QException_bad_alloc.
    throw QException_bad_alloc(kQVectorText);
  }
  search_ = std::make_unique<PolygonSearch>(path, mode, error_);
  // The attribute search exists only for a file that opened.
  if (search_->IsOpen()) attributes_ = std::make_unique<AttributeSearch>();
}

pipObjectFileObject::~pipObjectFileObject() {
  // The current search goes before the PolygonSearch it holds a reference to.
  current_.reset();
  search_.reset();
  attributes_.reset();
  buffered_.collector.reset();
}

void pipObjectFileObject::SetCurrent(std::unique_ptr<PolygonSearchEnum> search) {
  // The old search is destroyed before the new one takes its place.
  current_.reset();
  current_ = std::move(search);
}
