// The search kinds over an open boundary file, the open object file that
// holds the current one, and the dispatch that runs them for the object-file
// interface.
//
// A search is one object of a kind derived from PolygonSearchEnum: the point
// search (containing regions, and with a radius in feet also regions, lines
// and points within it), the rectangle search (objects whose index
// rectangles meet it), the search by name, the nearest point objects
// (optionally passing filter criteria) and the polygon-overlap search. The
// object file holds one search at a time: each find-first of the dispatch
// replaces it and find-next steps it; after every find the attribute file
// (when there is one) moves to the object found.
//
// Results: a positive value when an object was found (1, or the kind's
// code), 0 when there is none (further), -1 on error. A name buffer given
// (size 1 or more) receives the object's name, at most size - 1 characters,
// always terminated. A find-next after a find that found nothing reports
// code 100; a damaged index or record makes the step -1 with the reason
// reported.
//
// The point search tests regions with the point on a border counting as
// inside; its rectangle for a radius is clamped to the coordinate range, so
// a radius near the poles or wider than the world still searches what it
// can reach.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "boundary/attributes/attributes.h"
#include "boundary/rings/rings.h"
#include "boundary/search/nearest_internal.h"
#include "boundary/search/polysrch_internal.h"
#include "boundary/search/spindex_internal.h"
#include "zonelib.h"

inline constexpr const char* kSearchSource = "search";
// Report lines of the search kinds (source "search") and of the dispatch
// (source "polysrch").
inline constexpr int kLinePointAfterNotFound = 139;
inline constexpr int kLineNoBuffers = 183;
inline constexpr int kLineRectAfterNotFound = 261;
inline constexpr int kLineCriteriaFailed = 787;
inline constexpr int kLineNoFind = 832;
inline constexpr int kLineOverlapTooLarge = 1293;
inline constexpr int kLineOverlapMemory = 1309;
inline constexpr int kLineNextBeforeFirst = 944;
inline constexpr int kLineNextExBeforeFirst = 1257;
inline constexpr int kLineNoAttributeFile = 1059;

inline constexpr const char* kAfterNotFoundText =
    "Invalid Function call after pipFindFirst returned PIP_NOT_FOUND.\n";
inline constexpr const char* kNoBuffersText =
    "Non-Zero radius used but objects do not have buffers.\n";
inline constexpr const char* kCriteriaFailedText =
    "The search criteria did not parse correctly. %s";
inline constexpr const char* kNoFindText = "Attempt to get object without find.";
inline constexpr const char* kOverlapTooLargeText = "GSB file polygon exceeds the maximum size.";
inline constexpr const char* kOverlapMemoryText = "Unable to allocate the required memory.";
inline constexpr const char* kNextBeforeFirstText = "FindNext called before FindFirst";

// The nearest search's first half-height (millionths of a degree).
inline constexpr int32_t kNearestFirstHeight = 7496;
inline constexpr uint32_t kNearestCountMax = 65536;
inline constexpr size_t kPatternSize = 128;

// Toward zero, held to the 32-bit range; NaN gives INT32_MIN.
int32_t ClampToInt32(double v);

class PolySearchPointInPolygon;
class PolySearchNearestPoint;

class PolygonSearchEnum {
 public:
  explicit PolygonSearchEnum(PolygonSearch& search);
  virtual ~PolygonSearchEnum();
  PolygonSearchEnum(const PolygonSearchEnum&) = delete;
  PolygonSearchEnum& operator=(const PolygonSearchEnum&) = delete;

  virtual int32_t FindFirst(char* name, int32_t size) = 0;
  virtual int32_t FindNext(char* name, int32_t size) = 0;
  virtual int32_t FindFirstEx(char* name, int32_t size, uint32_t precision, double* percentage);
  virtual int32_t FindNextEx(char* name, int32_t size, uint32_t precision, double* percentage);
  virtual void GetExtraResults(int32_t* a, int32_t* b);
  // This search as a point search, or null.
  virtual PolySearchPointInPolygon* AsPointSearch() { return nullptr; }
  // This search as a nearest search without criteria, or null.
  virtual PolySearchNearestPoint* AsPlainNearestSearch() { return nullptr; }

  // Queries on the current object.
  virtual uint32_t GetRecordNumber();
  // The position of the current object when it is a point whose record the
  // search read already (nothing need be fetched to measure from it).
  virtual bool KnownPoint(int32_t* /*x*/, int32_t* /*y*/) { return false; }
  int32_t GetInfo(pipObjectInfoStruct* out);
  int32_t Goto(uint32_t low, uint32_t high);
  int32_t DistanceToBorder(int32_t x, int32_t y, int32_t* nearestX, int32_t* nearestY);
  bool PointInPolygon(int32_t x, int32_t y);

  bool Found() const { return found_; }
  uint64_t Offset() const { return offset_; }
  // The object last found, fetched again when its slot was reused meanwhile;
  // null when nothing was found (or it cannot be loaded again).
  PolygonObject* CurrentObject();

 protected:
  // A step that yields object at offset: makes it current and names it.
  void Hit(uint64_t offset, PolygonObject* object, char* name, int32_t size);
  // Whether a step may follow the last (not after one that found nothing,
  // which is reported with line); clears the found flag.
  bool MayStep(int line);
  // The first or next index hit; false at the end or on a damaged index.
  bool Step(const SpatialRect& rect, uint64_t* offset);
  // After Step gave false: -1 when the index was damaged, else 0.
  int32_t End() const { return enum_ && enum_->Failed() ? -1 : 0; }
  void ReportSearch(int32_t code, const char* text, int line);

  PolygonSearch& search_;
  uint64_t offset_ = 0;
  PolygonObject* object_ = nullptr;
  bool found_ = false;
  std::unique_ptr<SpatialIndexEnum> enum_;
  bool first_ = true;
};

class PolySearchPointInPolygon final : public PolygonSearchEnum {
 public:
  PolySearchPointInPolygon(PolygonSearch& search, int32_t x, int32_t y, uint32_t radius);
  int32_t FindFirst(char* name, int32_t size) override;
  int32_t FindNext(char* name, int32_t size) override;
  // The search point.
  void GetExtraResults(int32_t* a, int32_t* b) override;
  PolySearchPointInPolygon* AsPointSearch() override { return this; }
  // Makes this search what a new one for (x, y, radius) would be.
  void Restart(int32_t x, int32_t y, uint32_t radius);

  // The rectangle a radius (feet, or plain units) spans about (x, y), each
  // corner held in the coordinate range.
  static SpatialRect RadiusRect(int32_t x, int32_t y, uint32_t radius, uint16_t coordinateKind);

 private:
  // 1 inside, 2 within the radius only, 3 both, 0 no hit, -1 error.
  int32_t Test(const PolygonObject& object);

  uint32_t radius_;
  int32_t x_;
  int32_t y_;
  SpatialRect rect_;
};

class PolySearchInRectangle : public PolygonSearchEnum {
 public:
  PolySearchInRectangle(PolygonSearch& search, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  int32_t FindFirst(char* name, int32_t size) override;
  int32_t FindNext(char* name, int32_t size) override;

 protected:
  SpatialRect rect_;
};

// The objects whose names match a pattern, in name order: names compared
// byte by byte with ASCII letters folded to lower case, a name before the
// longer names it begins, equal names in the name tree's order. The tree
// orders its entries by their keys (the names' first characters) only: the
// matching objects of one key are read whole and given in the order of
// their names.
class PolySearchByName : public PolygonSearchEnum {
 public:
  PolySearchByName(PolygonSearch& search, const char* pattern);
  ~PolySearchByName() override {
    search_.ForgetNamed();
    ForgetWindow();
  }
  int32_t FindFirst(char* name, int32_t size) override;
  int32_t FindNext(char* name, int32_t size) override;

 private:
  bool Matches(const char* name) const;
  // Reads the matching objects of the next key into group_, in name order;
  // false when none is left.
  bool NextGroup();
  // The next name-tree entry of the walk; false at the end. A walk whose
  // search reads in runs (PolygonSearch::ReadInRuns) takes its entries from
  // those read ahead, and reads the next window of them when none is left.
  bool NextEntry(PolygonSearch::NameEntry* entry, PolygonSearch::AheadPlace* place);
  // Reads the next window of entries from the tree (up to the first that
  // leaves the pattern's range) and their records in runs; false when the
  // tree has none left.
  bool ReadWindow();
  // Lets the window go (the walk ended or starts again).
  void ForgetWindow();

  bool end_ = false;
  char pattern_[kPatternSize] = {};
  bool wildCard_ = false;
  // One key's matching objects: offsets, with where each name starts in
  // groupNames_ (each name ends in a zero byte).
  struct Answer {
    uint64_t offset;
    size_t name;
    PolygonSearch::AheadPlace place;  // where the window keeps its record
  };
  std::vector<Answer> group_;
  std::string groupNames_;
  std::string name_;  // the name of the entry read last
  size_t next_ = 0;
  // The entry after the group, read to see that the key changed.
  PolygonSearch::NameEntry pending_{};
  PolygonSearch::AheadPlace pendingPlace_ = PolygonSearch::kNotKept;
  bool hasPending_ = false;
  bool walked_ = false;  // the tree has no entry left
  bool failed_ = false;  // an object could not be loaded
  // The window of a walk that reads in runs: the entries read ahead, in the
  // tree's order (their offsets, their keys, keyLength_ bytes each, and
  // where their records are kept), and the next one to give. The first
  // window is small, so that a walk that stops early reads little; the
  // others take the run budget. How many entries that is follows the bytes
  // of the records kept so far.
  std::vector<uint64_t> windowOffsets_;
  std::vector<uint8_t> windowKeys_;
  std::vector<PolygonSearch::AheadPlace> windowPlaces_;
  size_t windowNext_ = 0;
  uint8_t keyLength_ = 0;
  uint64_t windowBytes_ = 0;
  uint64_t keptBytes_ = 0;
  uint64_t keptRecords_ = 0;
  bool treeWalked_ = false;
  static constexpr uint64_t kFirstWindowBytes = uint64_t{64} << 10;
  // How many entries ahead a record is asked for (PrefetchAhead).
  static constexpr size_t kPrefetchAhead = 8;
  static constexpr size_t kEntriesBetweenViewReleases = 16384;
};

class PolySearchNearestPoint : public PolygonSearchEnum, private NearestWalk::Filter {
 public:
  // Up to count point objects nearest (x, y); with criteria, only those
  // whose attribute passes them (attributes must then be given).
  PolySearchNearestPoint(PolygonSearch& search, int32_t x, int32_t y, uint32_t count,
                         const char* criteria = nullptr, AttributeSearch* attributes = nullptr);
  int32_t FindFirst(char* name, int32_t size) override;
  int32_t FindNext(char* name, int32_t size) override;
  // This search as a nearest search without criteria, or null.
  PolySearchNearestPoint* AsPlainNearestSearch() override { return criteria_ ? nullptr : this; }
  // Makes this search what a new one for (x, y, count) would be.
  void Restart(int32_t x, int32_t y, uint32_t count);
  // Without fetching the answer when it was read where it lies.
  uint32_t GetRecordNumber() override;
  bool KnownPoint(int32_t* x, int32_t* y) override;

 private:
  using Hit = NearestWalk::Hit;

  // Fills the hit table; -1 when the index or a record is damaged.
  int32_t Collect();
  // The same by windows of doubling size, for indexes the walk cannot take.
  int32_t CollectByWindows();
  bool Passes(uint32_t recordNumber) override;
  // The answer at offset, its name as the walk read it.
  int32_t Quick(uint64_t offset, uint32_t recordNumber, std::string_view quick, char* name,
                int32_t size, int32_t x, int32_t y);
  // Reads the name of every answer whose record the walk did not read
  // where it lies, as far as the first that is not whole in the view
  // (unread_), and copies those that lie in the view into names_. 1.
  int32_t KeepNames();
  // The answer of hit whose name was not read with the answers: read now.
  int32_t Fetch(const Hit& hit, char* name, int32_t size);
  // Reports the criteria that failed to parse: -1.
  int32_t CriteriaFailed();

  int32_t x_;
  int32_t y_;
  uint32_t wanted_;
  bool criteriaValid_ = true;
  char criteriaError_[Criteria::kErrorTextSize + 1] = {};
  std::unique_ptr<Criteria> criteria_;
  AttributeSearch* attributes_;
  NearestWalk walk_;
  std::vector<Hit> hits_;
  // The names of the answers copied out of the view (KeepNames), where
  // each answer's lies in them, and the first answer whose name was left
  // to its find-next.
  std::string names_;
  std::vector<size_t> nameAt_;
  size_t unread_ = 0;
  int32_t position_ = 0;
  // The answer at quickOffset_ was read where it lies, not fetched.
  bool quick_ = false;
  uint64_t quickOffset_ = 0;
  uint32_t quickRecord_ = 0;
  int32_t quickX_ = 0, quickY_ = 0;
};

class PolySearchPolygonOverlap : public PolySearchInRectangle {
 public:
  // The query polygon: partCount parts of partCounts[i] points each, as
  // consecutive (x, y) pairs in points.
  PolySearchPolygonOverlap(PolygonSearch& search, const int32_t* points, const uint32_t* partCounts,
                           uint32_t partCount);
  int32_t FindFirst(char* name, int32_t size) override;
  int32_t FindNext(char* name, int32_t size) override;
  int32_t FindFirstEx(char* name, int32_t size, uint32_t precision, double* percentage) override;
  int32_t FindNextEx(char* name, int32_t size, uint32_t precision, double* percentage) override;

 private:
  static SpatialRect Bounds(const int32_t* points, const uint32_t* partCounts, uint32_t partCount);

  std::unique_ptr<uint32_t[]> partBuffer_;
  std::unique_ptr<int32_t[]> pointBuffer_;
  std::vector<RingPoint> ring_;
  OverlapCheck check_;
};

// One hit of the buffered containing search.
struct SpatialPolygonNode {
  int32_t distance = 0;  // positive inside, negative when only within reach
  uint32_t code = 0;     // 1 inside, 2 within the distance, 3 both
  uint32_t offsetLow = 0;
  uint32_t offsetHigh = 0;
  char name[kGsbNameSize] = {};

  void Set(const char* text, uint32_t flags, int32_t feet, uint32_t low, uint32_t high);
  uint64_t Offset() const { return uint64_t(offsetHigh) << 32 | offsetLow; }
};

// Deepest inside first, then the nearest of the outside hits; equal
// distances by record offset: -1, 0 or 1.
int PolygonSearchHitCompare(const SpatialPolygonNode* a, const SpatialPolygonNode* b);

class pipObjectFileObject;

// The hits of one buffered search (objfile.cpp), over every pass: each object is a hit at
// most once.
class HitCollector {
 public:
  explicit HitCollector(pipObjectFileObject& file) : file_(file) {}

  // Runs the rectangle search over rect: each object not seen before becomes
  // a hit when it contains (x, y) or lies within maximum feet of it. 0, or
  // -1 when the search fails.
  int32_t Collect(const SpatialRect& rect, int32_t x, int32_t y, int32_t maximum);
  const std::vector<std::unique_ptr<SpatialPolygonNode>>& Hits() const { return hits_; }

 private:
  pipObjectFileObject& file_;
  std::vector<std::unique_ptr<SpatialPolygonNode>> hits_;
  std::unordered_set<uint64_t> seen_;
};

// The object behind an object-file handle.
class pipObjectFileObject {
 public:
  pipObjectFileObject(const char* path, uint32_t mode, pipErrorRef error);
  virtual ~pipObjectFileObject();
  pipObjectFileObject(const pipObjectFileObject&) = delete;
  pipObjectFileObject& operator=(const pipObjectFileObject&) = delete;

  PolygonSearch& Search() { return *search_; }
  // The search kind in progress, or null.
  PolygonSearchEnum* Current() { return current_.get(); }
  void SetCurrent(std::unique_ptr<PolygonSearchEnum> search);
  AttributeSearch* Attributes() { return attributes_.get(); }
  pipError& Error() { return *error_; }
  // A number no other object file of the process has had or will have.
  uint64_t Serial() const { return serial_; }

  // The buffered containing search (objfile.cpp).
  struct Buffered {
    std::vector<SpatialPolygonNode*> hits;  // of the current pass, sorted
    size_t cursor = 0;                      // hits.size(): no buffered search
    int32_t radius = -1;
    int32_t maximum = 0;
    int32_t x = 0;
    int32_t y = 0;
    std::unique_ptr<HitCollector> collector;
    bool Active() const { return cursor < hits.size(); }
    void Leave() { cursor = hits.size(); }
  };
  Buffered& BufferedSearch() { return buffered_; }

 private:
  pipErrorRef error_;
  const uint64_t serial_;
  Buffered buffered_;
  std::unique_ptr<PolygonSearch> search_;
  std::unique_ptr<PolygonSearchEnum> current_;
  std::unique_ptr<AttributeSearch> attributes_;
};

// ---- dispatch ----------------------------------------------------------------

int32_t SearchFindFirstContaining(pipObjectFileObject* file, int32_t x, int32_t y, uint32_t radius,
                                  char* name, int32_t size);
int32_t SearchFindNext(pipObjectFileObject* file, char* name, int32_t size);
int32_t SearchFindNextEx(pipObjectFileObject* file, char* name, int32_t size, uint32_t precision,
                         double* percentage);
int32_t SearchFindFirstRect(pipObjectFileObject* file, int32_t x1, int32_t y1, int32_t x2,
                            int32_t y2, char* name, int32_t size);
int32_t SearchFindFirstName(pipObjectFileObject* file, const char* pattern, char* name,
                            int32_t size);
int32_t SearchFindFirstNearest(pipObjectFileObject* file, int32_t x, int32_t y, uint32_t count,
                               char* name, int32_t size);
int32_t SearchFindFirstNearestEx(pipObjectFileObject* file, int32_t x, int32_t y, uint32_t count,
                                 const char* criteria, char* name, int32_t size);
int32_t SearchFindFirstPolygon(pipObjectFileObject* file, const int32_t* points,
                               const uint32_t* partCounts, uint32_t partCount, char* name,
                               int32_t size);
int32_t SearchFindFirstPolygonEx(pipObjectFileObject* file, const int32_t* points,
                                 const uint32_t* partCounts, uint32_t partCount, char* name,
                                 int32_t size, uint32_t precision, double* percentage);
int32_t SearchGetNumCoords(pipObjectFileObject* file, uint32_t* points, uint32_t* parts);
int32_t SearchGetCoords(pipObjectFileObject* file, int32_t* points, uint32_t maxPoints,
                        uint32_t* partCounts, uint32_t maxParts, uint32_t* parts);
int32_t SearchGetInfo(pipObjectFileObject* file, pipObjectInfoStruct* out);
// The current offset's halves; the found flag.
int32_t SearchGetHandle(pipObjectFileObject* file, uint32_t* low, uint32_t* high);
int32_t SearchGoto(pipObjectFileObject* file, uint32_t low, uint32_t high);
int32_t SearchDistanceToBorder(pipObjectFileObject* file, int32_t x, int32_t y, int32_t* nearestX,
                               int32_t* nearestY);
int32_t SearchPointInPoly(pipObjectFileObject* file, int32_t x, int32_t y);
// Whether the file's magic is the tax boundary file's.
bool SearchIsTaxFile(pipObjectFileObject* file);
