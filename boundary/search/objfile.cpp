/*
 * Carries out the internal calls on an open boundary object file: open, close and validate, the
 * finds, the settings, questions about the current object and its attributes, and the helpers that
 * searches with a handle of their own use. Most finds clear the caller's name buffer and pass to
 * the search layer. FindFirstContainingEx runs a buffered search instead: its hits are collected
 * in passes of growing radius into the file's Buffered state, sorted, and handed out one by one by
 * FindNext. While that state is active, its hit at the cursor is the object the current-object and
 * attribute queries answer for (MakeHitCurrent moves the search there first). Every other
 * find-first leaves it.
 */
#include "boundary/search/objfile_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "base/distance_model.h"
#include "base/qstring.h"
#include "boundary/attributes/attributes.h"
#include "boundary/search/cursor_internal.h"
#include "boundary/search/dispatch_internal.h"
#include "boundary/search/polysrch_internal.h"
#include "boundary/search/recordcopy_internal.h"
#include "boundary/search/search.h"
#include "boundary/search/spindex_internal.h"
#include "formats/endian.h"

namespace {

// The lines its reports name (source "polysrch").
constexpr int kLineCollectorMemory = 40;
constexpr int kLineCriteriaRefused = 272;

// Sets a name buffer's first byte to 0; false for a buffer that cannot take
// even that.
bool ClearName(char* name, int32_t size) {
  // A null buffer means no name is wanted, so there is nothing to clear and the call may go on.
  if (!name) return true;
  if (size < 1) return false;
  name[0] = '\0';
  return true;
}

using Buffered = pipObjectFileObject::Buffered;

// Copies the name of the hit at the cursor and returns its code, which Collect set from its flags.
int32_t Deliver(Buffered& b, char* name, int32_t size) {
  const SpatialPolygonNode* hit = b.hits[b.cursor];
  CopyFoundName(name, size, hit->name);
  return int32_t(hit->code);
}

// One pass of the buffered search: radii grow until more hits are kept than
// were delivered (1), or the maximum is reached (0); -1 on failure.
int32_t Pass(pipObjectFileObject* file) {
  Buffered& b = file->BufferedSearch();
  const size_t delivered = b.hits.size();
  // Radii only grow, so once the radius is at the maximum no pass can keep more hits than the
  // last.
  if (b.radius >= b.maximum) return 0;
  // A negative radius marks the first pass of a search, set by FindFirstContainingEx. It gets a
  // new collector, so no offset from an earlier search counts as seen.
  if (b.radius < 0) {
    auto* collector = new (std::nothrow) HitCollector(*file);
    if (!collector) {
      // The allocation does not throw; its failure is reported here as a memory error.
      file->Error().Report(Q_ERROR_MEMORY, kCollectorMemoryText, kPolysrchSource,
                           kLineCollectorMemory);
      return -1;
    }
    b.hits.clear();
    b.collector.reset(collector);
    b.radius = BufferedFirstRadius(b.maximum);
  } else {
    b.radius = BufferedNextRadius(b.radius, b.maximum);
  }
  // Feet to millionths of a degree on the x axis, widened by 1/cos of the latitude, since a degree
  // of longitude is shorter there. At latitude 60 degrees the cosine is 0.5, so hx comes out twice
  // hy for the same radius.
  const double widen = kMillionthsPerFoot / std::cos(b.y * kRadiansPerMillionth);
  for (;;) {
    b.hits.clear();
    // Adding 0.5 before truncating rounds to the nearest whole millionth for the non-negative
    // products here.
    const double hy = std::trunc(b.radius * kMillionthsPerFoot + 0.5);
    double hx = std::trunc(b.radius * widen + 0.5);
    // Near a pole the cosine nears 0, so hx grows without bound or turns negative. There hx is set
    // to 2^32 so that, once clamped, the rectangle spans every x.
    if (!std::isfinite(hx) || hx < 0) hx = 4294967296.0;
    const SpatialRect rect{ClampToInt32(b.x - hx), ClampToInt32(b.y - hy), ClampToInt32(b.x + hx),
                           ClampToInt32(b.y + hy)};
    // The collector keeps what earlier passes found and skips offsets it has seen. So each pass
    // adds only new objects, and hits is rebuilt from all of them.
    if (b.collector->Collect(rect, b.x, b.y, b.maximum) < 0) return -1;
    // Near-only hits are stored with their distance negated, hence the absolute value. A
    // containing hit (bit 1) is kept whatever its distance.
    for (const auto& hit : b.collector->Hits())
      if (std::abs(int64_t(hit->distance)) <= b.radius || (hit->code & 1))
        b.hits.push_back(hit.get());
    const bool more = b.hits.size() > delivered;
    // Either the pass found something new, or the radius can grow no more; otherwise the radius
    // grows and the rectangle is searched again.
    if (more || b.radius >= b.maximum) {
      // SortPointers takes the first and last elements, which an empty vector does not have.
      if (!b.hits.empty())
        SortPointers(&b.hits.front(), &b.hits.back(),
                     [](const SpatialPolygonNode* x, const SpatialPolygonNode* y) {
                       return PolygonSearchHitCompare(x, y) < 0;
                     });
      // The cursor goes to the first hit not yet handed out, since hits holds the delivered ones
      // too.
      b.cursor = delivered;
      return more ? 1 : 0;
    }
    b.radius = BufferedNextRadius(b.radius, b.maximum);
  }
}

// While a buffered search is active its current hit is the object the
// queries answer for.
void MakeHitCurrent(pipObjectFileObject* file) {
  Buffered& b = file->BufferedSearch();
  if (!b.Active()) return;
  const SpatialPolygonNode* hit = b.hits[b.cursor];
  SearchGoto(file, hit->offsetLow, hit->offsetHigh);
}

// Every find-first but the buffered one ends a buffered search.
pipObjectFileObject* Leaving(pipObjectFileObject* file) {
  file->BufferedSearch().Leave();
  return file;
}

}  // namespace

// ---- the collector --------------------------------------------------------------

int32_t HitCollector::Collect(const SpatialRect& rect, int32_t x, int32_t y, int32_t maximum) {
  // Each object the file's own rectangle search finds is tested against the point (x, y): it may
  // contain it, or its border may lie within maximum feet of it.
  for (int32_t r = SearchFindFirstRect(&file_, rect.x1, rect.y1, rect.x2, rect.y2, nullptr, 0);
       r != 0; r = SearchFindNext(&file_, nullptr, 0)) {
    if (r < 0) return -1;
    PolygonSearchEnum* search = file_.Current();
    PolygonObject* object = search->CurrentObject();
    if (!object) return -1;
    const uint64_t offset = search->Offset();
    // An object seen in an earlier pass of the same collector is not added twice.
    if (!seen_.insert(offset).second) continue;
    // A negative distance means none could be given, and then the near flag is not set.
    const int32_t distance = search->DistanceToBorder(x, y, nullptr, nullptr);
    const uint32_t flags =
        (search->PointInPolygon(x, y) ? 1 : 0) + (distance >= 0 && distance <= maximum ? 2 : 0);
    if (flags == 0) continue;
    auto hit = std::make_unique<SpatialPolygonNode>();
    hit->Set(object->Name(), flags, flags == 2 ? -distance : distance, uint32_t(offset),
             uint32_t(offset >> 32));
    hits_.push_back(std::move(hit));
  }
  return 0;
}

// Grows the radius by kRadiusGrowth, truncated, and never past the maximum.
int32_t BufferedNextRadius(int32_t radius, int32_t maximum) {
  return int32_t(std::min<double>(std::trunc(radius * kRadiusGrowth), maximum));
}

int32_t BufferedFirstRadius(int32_t maximum) {
  // A maximum under 200 feet is searched whole in the first pass.
  if (maximum < 200) return maximum;
  double d = maximum / 100.0;
  // For maxima above 10000 feet, d is maximum/1000 rather than maximum/100.
  if (d > 100) d /= 10;
  const double k = std::floor(std::log(d) / std::log(kRadiusGrowth));
  // The divisor is the greatest whole power of the growth factor not above d, so maximum/divisor
  // falls in (100, 100*growth] feet, or (1000, 1000*growth] when d was divided by 10. For example,
  // maximum 5000 gives d 50 and a first radius a little above 100 feet. Growing it k times brings
  // it back to about the maximum.
  const int32_t divisor = int32_t(std::trunc(std::pow(kRadiusGrowth, k) + 0.5));
  return std::min(maximum / divisor + 1, maximum);
}

// ---- open, close, headers ---------------------------------------------------------

int32_t pipObjectFileOpenIntern(pipContext* context, const char* path, uint32_t mode,
                                pipObjectFileObject** out) {
  if (!out) return -1;
  *out = nullptr;
  pipObjectFileInfoStruct info;
  // The file must pass its query before a handle is built on it.
  if (pipObjectFileQueryIntern(context, path, &info) != 1) return -1;
  auto file = std::make_unique<pipObjectFileObject>(path, mode, context->ErrorRef());
  if (!file->Search().IsOpen()) return -1;
  if (AttributeSearch* attributes = file->Attributes()) {
    pipObjectFileExtraInfoStruct extra;
    file->Search().GetExtraInfo(&extra);
    // The attribute file is opened with the boundary file's creation time from its extra
    // information.
    attributes->Open(path, extra.created);
  }
  *out = file.release();
  return 1;
}

int32_t pipObjectFileCloseIntern(pipObjectFileObject** file) {
  if (file) {
    delete *file;
    *file = nullptr;
  }
  return 1;
}

int32_t pipObjectFileOpenOnIntern(pipErrorRef error, const char* path, uint32_t mode,
                                  pipObjectFileObject** out) {
  if (!out) return -1;
  *out = nullptr;
  std::unique_ptr<pipObjectFileObject> file;
  try {
    // A construction that runs out of memory becomes a -1 here rather than an exception out of the
    // call.
    file = std::make_unique<pipObjectFileObject>(path, mode, std::move(error));
  } catch (const std::bad_alloc&) {
    return -1;
  }
  if (!file->Search().IsOpen()) return -1;
  *out = file.release();
  return 1;
}

void pipObjectFileReadInRuns(pipObjectFileObject* file, uint64_t budget) {
  file->Search().ReadInRuns(budget);
}

int32_t pipObjectFileValidateIntern(pipContext* context, const char* path) {
  pipObjectFileObject* file = nullptr;
  if (pipObjectFileOpenIntern(context, path, 0, &file) != 1) return -1;
  // The handle is closed on every return below.
  std::unique_ptr<pipObjectFileObject> owned(file);
  const GsbBounds b = file->Search().Header().AllBounds();
  // Searching the file's whole bounds has to find at least one object (result 1) for the file to
  // count as valid.
  const int32_t found = SearchFindFirstRect(file, b.xmin, b.ymin, b.xmax, b.ymax, nullptr, 0);
  // What the search read is the file as it was opened, or it tells nothing.
  if (pipObjectFileAsOpenedIntern(file) != 1 || found != 1) return -1;
  AttributeSearch* attributes = file->Attributes();
  return attributes && attributes->OutOfDate() ? -1 : 1;
}

int32_t pipObjectHandleFileQueryIntern(pipObjectFileObject* file, pipObjectFileInfoStruct* info) {
  return info && file->Search().GetFileInfo(info) ? 1 : -1;
}

int32_t pipObjectHandleFileQueryExIntern(pipObjectFileObject* file,
                                         pipObjectFileExtraInfoStruct* info) {
  return info && file->Search().GetExtraInfo(info) ? 1 : -1;
}

uint64_t pipObjectFileSerialIntern(const pipObjectFileObject* file) { return file->Serial(); }

int32_t pipObjectFileAsOpenedIntern(pipObjectFileObject* file) {
  PolygonSearch& search = file->Search();
  // When the file has changed since it was opened, everything read from it is dropped and the
  // change is reported.
  if (search.StillAsOpened()) return 1;
  // What the call read of the changed file goes: its search and buffered
  // hits, the attribute record of its object, the objects it decoded.
  file->SetCurrent(nullptr);
  file->BufferedSearch().Leave();
  if (AttributeSearch* attributes = file->Attributes()) attributes->SetRecordLater(0);
  search.ForgetChanged();
  return search.ReportChanged();
}

int32_t pipObjectIsTaxFileIntern(pipObjectFileObject* file) {
  return SearchIsTaxFile(file) ? 1 : -1;
}

// ---- finds ------------------------------------------------------------------------------

int32_t pipObjectFindFirstContainingIntern(pipObjectFileObject* file, int32_t x, int32_t y,
                                           uint32_t radius, char* name, int32_t size) {
  if (!ClearName(name, size)) return -1;
  return SearchFindFirstContaining(Leaving(file), x, y, radius, name, size);
}

int32_t pipObjectFindFirstContainingExIntern(pipObjectFileObject* file, int32_t x, int32_t y,
                                             uint32_t radius, char* name, int32_t size) {
  if (!ClearName(name, size)) return -1;
  // Any earlier buffered state is reset. A radius of -1 makes Pass start a new collector.
  Buffered& b = file->BufferedSearch();
  b.hits.clear();
  b.cursor = 0;
  b.radius = -1;
  // The uint32 radius is clamped to the int32 range: 3000000000 becomes 2147483647.
  b.maximum = int32_t(std::min<uint32_t>(radius, INT32_MAX));
  b.x = x;
  b.y = y;
  const int32_t result = Pass(file);
  if (result < 0) {
    b.Leave();
    return -1;
  }
  // When the search is active, the first hit is delivered; otherwise Pass's 0 says nothing was
  // found.
  return b.Active() ? Deliver(b, name, size) : result;
}

int32_t pipObjectFindNextIntern(pipObjectFileObject* file, char* name, int32_t size) {
  if (!ClearName(name, size)) return -1;
  Buffered& b = file->BufferedSearch();
  // With no buffered search, the next result comes from the search layer's own find.
  if (!b.Active()) return SearchFindNext(file, name, size);
  // Hits already kept are handed out first; only past the last one does another pass widen the
  // radius.
  if (++b.cursor < b.hits.size()) return Deliver(b, name, size);
  if (Pass(file) < 0) {
    b.Leave();
    return -1;
  }
  return b.Active() ? Deliver(b, name, size) : 0;
}

int32_t pipObjectFindNextExIntern(pipObjectFileObject* file, char* name, uint32_t size,
                                  uint32_t precision, double* percentage) {
  // Sizes above INT32_MAX are clamped to it so the signed name checks apply.
  const int32_t signedSize = int32_t(std::min<uint32_t>(size, INT32_MAX));
  if (!ClearName(name, signedSize)) return -1;
  return SearchFindNextEx(file, name, signedSize, precision, percentage);
}

int32_t pipObjectFindFirstRectIntern(pipObjectFileObject* file, int32_t x1, int32_t y1, int32_t x2,
                                     int32_t y2, char* name, int32_t size) {
  if (!ClearName(name, size)) return -1;
  return SearchFindFirstRect(Leaving(file), x1, y1, x2, y2, name, size);
}

int32_t pipObjectFindFirstNameIntern(pipObjectFileObject* file, const char* pattern, char* name,
                                     int32_t size) {
  if (!ClearName(name, size)) return -1;
  return SearchFindFirstName(Leaving(file), pattern, name, size);
}

int32_t pipObjectFindFirstNearestIntern(pipObjectFileObject* file, int32_t x, int32_t y,
                                        uint32_t count, char* name, int32_t size) {
  // A count above kNearestCountMax is refused before any search starts.
  if (!ClearName(name, size) || count > kNearestCountMax) return -1;
  return SearchFindFirstNearest(Leaving(file), x, y, count, name, size);
}

int32_t pipObjectFindFirstNearestExIntern(pipObjectFileObject* file, int32_t x, int32_t y,
                                          uint32_t count, const char* criteria, char* name,
                                          int32_t size) {
  if (!ClearName(name, size) || count > kNearestCountMax) return -1;
  return SearchFindFirstNearestEx(Leaving(file), x, y, count, criteria, name, size);
}

int32_t pipObjectFindFirstPolygonIntern(pipObjectFileObject* file, const int32_t* points,
                                        const uint32_t* partCounts, uint32_t partCount, char* name,
                                        int32_t size) {
  // With no parts, null point and count arrays are accepted.
  if (!ClearName(name, size) || (partCount && (!points || !partCounts))) return -1;
  return SearchFindFirstPolygon(Leaving(file), points, partCounts, partCount, name, size);
}

int32_t pipObjectFindFirstPolygonExIntern(pipObjectFileObject* file, const int32_t* points,
                                          const uint32_t* partCounts, uint32_t partCount,
                                          char* name, int32_t size, uint32_t precision,
                                          double* percentage) {
  if (!ClearName(name, size) || (partCount && (!points || !partCounts))) return -1;
  return SearchFindFirstPolygonEx(Leaving(file), points, partCounts, partCount, name, size,
                                  precision, percentage);
}

// ---- settings --------------------------------------------------------------------------------

int32_t pipObjectValidateFilterCriteriaIntern(pipObjectFileObject* file, const char* criteria) {
  AttributeSearch* attributes = file->Attributes();
  char why[Criteria::kErrorTextSize + 1] = {};
  if (ValidateCriteria(criteria, attributes, why, sizeof why)) return 1;
  char detail[kQErrorDetailSize];
  // Criteria that parse, on a file without attributes, are said as such,
  // not as criteria that did not parse.
  if (std::strcmp(why, kNoAttributeFileText) == 0 || std::strcmp(why, kOtherAttributeFileText) == 0)
    StrCopySized(detail, why, sizeof detail);
  else
    StrFormat(detail, sizeof detail, kCriteriaFailedText, why);
  file->Error().Report(Q_ERROR_EMPTY, detail, kPolysrchSource, kLineCriteriaRefused);
  return -1;
}

int32_t pipObjectGetSearchDistanceIntern(pipObjectFileObject* file) {
  return file->Search().GetSearchDistance();
}

int32_t pipObjectSetSearchDistanceIntern(pipObjectFileObject* file, uint32_t distance) {
  return file->Search().SetSearchDistance(distance);
}

// ---- the current object -------------------------------------------------------------------

int32_t pipObjectGetInfoIntern(pipObjectFileObject* file, pipObjectInfoStruct* info) {
  MakeHitCurrent(file);
  return SearchGetInfo(file, info);
}

int32_t pipObjectGetNumCoordsIntern(pipObjectFileObject* file, uint32_t* points, uint32_t* parts) {
  MakeHitCurrent(file);
  return SearchGetNumCoords(file, points, parts);
}

int32_t pipObjectGetCoordsIntern(pipObjectFileObject* file, int32_t* points, uint32_t maxPoints,
                                 uint32_t* partCounts, int32_t maxParts, uint32_t* parts) {
  if (maxParts < 0) return -1;
  MakeHitCurrent(file);
  return SearchGetCoords(file, points, maxPoints, partCounts, uint32_t(maxParts), parts);
}

int32_t pipObjectGetHandle64Intern(pipObjectFileObject* file, uint32_t* low, uint32_t* high) {
  if (!low || !high) return -1;
  Buffered& b = file->BufferedSearch();
  // During a buffered search the handle is the cursor hit's offset, read without moving the
  // search.
  if (b.Active()) {
    *low = b.hits[b.cursor]->offsetLow;
    *high = b.hits[b.cursor]->offsetHigh;
    return 1;
  }
  return SearchGetHandle(file, low, high) == 1 ? 1 : -1;
}

int32_t pipObjectGetHandleIntern(pipObjectFileObject* file) {
  uint32_t low = 0, high = 0;
  // Only the low 32 bits of the handle are returned.
  return pipObjectGetHandle64Intern(file, &low, &high) == 1 ? int32_t(low) : -1;
}

int32_t pipObjectFileGoto64Intern(pipObjectFileObject* file, uint32_t low, uint32_t high) {
  Buffered& b = file->BufferedSearch();
  if (b.Active()) {
    // The cursor is moved to the buffered hit at that offset; if none has it, the cursor ends at
    // the count of hits.
    const uint64_t offset = uint64_t(high) << 32 | low;
    b.cursor = 0;
    while (b.cursor < b.hits.size() && b.hits[b.cursor]->Offset() != offset) ++b.cursor;
  }
  return SearchGoto(file, low, high);
}

int32_t pipObjectDistanceToBorderIntern(pipObjectFileObject* file, int32_t x, int32_t y) {
  Buffered& b = file->BufferedSearch();
  // The stored distance may be negated, so its absolute value is taken in 64 bits and capped at
  // INT32_MAX. It is measured from the buffered search's point.
  if (b.Active())
    return int32_t(std::min<int64_t>(std::abs(int64_t(b.hits[b.cursor]->distance)), INT32_MAX));
  return SearchDistanceToBorder(file, x, y, nullptr, nullptr);
}

int32_t pipObjectDistanceToBorderExIntern(pipObjectFileObject* file, int32_t x, int32_t y,
                                          uint32_t* nearestX, uint32_t* nearestY) {
  if (!nearestX || !nearestY) return -1;
  MakeHitCurrent(file);
  int32_t nx = 0, ny = 0;
  const int32_t d = SearchDistanceToBorder(file, x, y, &nx, &ny);
  *nearestX = uint32_t(nx);
  *nearestY = uint32_t(ny);
  return d;
}

int32_t pipPointInPolyIntern(pipObjectFileObject* file, int32_t x, int32_t y) {
  MakeHitCurrent(file);
  // Any result but 1, a failure included, is given as 0.
  return SearchPointInPoly(file, x, y) == 1 ? 1 : 0;
}

// ---- attributes
// ----------------------------------------------------------------------------------

int32_t pipObjectGetAttributeCountIntern(pipObjectFileObject* file, int32_t* count) {
  AttributeSearch* attributes = file->Attributes();
  if (!count || !attributes || !attributes->IsOpen()) return -1;
  *count = attributes->GetAttributeCount();
  return 1;
}

int32_t pipObjectGetAttributeNameByNumberIntern(pipObjectFileObject* file, uint32_t n, char* buffer,
                                                int32_t size) {
  if (!buffer || size < 1) return -1;
  buffer[0] = '\0';
  MakeHitCurrent(file);
  AttributeSearch* attributes = file->Attributes();
  if (!attributes) return -1;
  // The attribute file counts the characters without the NUL.
  return attributes->GetAttributeNameByNumber(n, buffer, size - 1) == 1 ? 1 : -1;
}

namespace {

// An attribute record of the current object, by fill(AttributeSearch&).
template <class Fill>
int32_t AttributeInfo(pipObjectFileObject* file, pipAttributeInfoStruct* info, Fill&& fill) {
  if (!info) return -1;
  MakeHitCurrent(file);
  AttributeSearch* attributes = file->Attributes();
  if (!attributes) {
    // Without attributes the caller still gets a zeroed record with the -1.
    std::memset(info, 0, sizeof *info);
    return -1;
  }
  return fill(*attributes);
}

}  // namespace

int32_t pipObjectGetAttributeInfoByNameIntern(pipObjectFileObject* file, const char* name,
                                              pipAttributeInfoStruct* info) {
  return AttributeInfo(file, info,
                       [&](AttributeSearch& a) { return a.GetAttributeInfoByName(name, info); });
}

int32_t pipObjectGetAttributeInfoByNumberIntern(pipObjectFileObject* file, uint32_t n,
                                                pipAttributeInfoStruct* info) {
  return AttributeInfo(file, info,
                       [&](AttributeSearch& a) { return a.GetAttributeInfoByNumber(n, info); });
}

// ---- what the searches with a handle of their own use (cursor_internal.h) -------

CursorFile CursorFileOf(pipObjectFileObject& file) {
  PolygonSearch& search = file.Search();
  // Its reader takes the records and pages where they lie.
  search.NoteFileRead();
  // The copy shared by the file's handles lasts while its reader holds it,
  // after the handle is closed too.
  SharedBoundaryFile* shared = search.Shared();
  CursorCopy copy;
  // The aliasing shared_ptr owns the shared file but points at its records copy. That keeps the
  // copy alive while the reader holds it.
  if (shared) copy = CursorCopy(std::shared_ptr<RecordCopy>(search.SharedFile(), &shared->records));
  return {search.File(),  search.Header(), search.FileSize(),
          search.Error(), search.Opened(), std::move(copy)};
}

// With no shared copy, there are no bytes to give (nullptr) and no bytes copied (0).
const uint8_t* CursorCopy::Bytes(uint64_t offset, uint64_t length, bool count) const {
  return copy_ ? copy_->Bytes(offset, length, count) : nullptr;
}

uint64_t CursorCopy::CopiedBytes() const { return copy_ ? copy_->CopiedBytes() : 0; }

CursorIndexWalk::CursorIndexWalk(pipObjectFileObject& file) {
  // Without an index, walk_ stays null: First and Next then find nothing and Failed reports no
  // failure.
  if (SpatialIndex* index = file.Search().Index()) walk_ = index->CreateEnum();
}

CursorIndexWalk::~CursorIndexWalk() = default;

bool CursorIndexWalk::First(const SpatialRect& rect, uint64_t* offset) {
  return walk_ && walk_->First(rect, offset);
}

bool CursorIndexWalk::Next(uint64_t* offset) { return walk_ && walk_->Next(offset); }

bool CursorIndexWalk::Failed() const { return walk_ && walk_->Failed(); }

int32_t CursorRegionBounds(pipObjectFileObject& file, uint64_t offset, GsbBounds* bounds) {
  const PolygonObject* o = file.Search().FetchObject(offset);
  if (!o) return -1;
  // Only a region has bounds to give; any other kind answers 0.
  if (o->Kind() != kGsbRegion) return 0;
  *bounds = o->Record().bounds;
  return 1;
}

int32_t CursorObjectHolds(pipObjectFileObject& file, uint64_t offset, int32_t x, int32_t y,
                          char* name, int32_t size) {
  const PolygonObject* o = file.Search().FetchObject(offset);
  if (!o) return -1;
  if (!o->ContainsPoint(x, y)) return 0;
  CopyFoundName(name, size, o->Name());
  return 1;
}

CursorPointSearch::CursorPointSearch(pipObjectFileObject& file) : file_(file) {}

CursorPointSearch::~CursorPointSearch() = default;

int32_t CursorPointSearch::FindFirst(int32_t x, int32_t y, uint32_t radius, char* name,
                                     int32_t size) {
  // The search is built on the first call and restarted at the new point and radius on later ones.
  if (!search_)
    search_ = std::make_unique<PolySearchPointInPolygon>(file_.Search(), x, y, radius);
  else
    search_->Restart(x, y, radius);
  return search_->FindFirst(name, size);
}
