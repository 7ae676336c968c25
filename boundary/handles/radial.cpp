#include "boundary/handles/radial_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "base/distance_model.h"
#include "boundary/format/format.h"
#include "boundary/search/cursor_internal.h"
#include "boundary/search/search.h"

namespace {

constexpr int32_t kLongitudeLimit = 180000000;
constexpr int32_t kLatitudeLimit = 90000000;

// Report lines (source "radial").
constexpr int kLineTreeMemory = 118;
constexpr int kLineStackMemory = 296;
constexpr int kLineNextFirst = 351;
constexpr int kLineChanged = 360;

// A geographic bound held to +-limit; below 1 counts as negative.
int32_t ClampBound(int32_t v, int32_t limit) {
  if (v < -limit || v > limit) return v < 1 ? -limit : limit;
  return v;
}

// The pair in order when both have the same sign (below 1 negative).
void OrderSameSign(int32_t& a, int32_t& b) {
  const bool negative = a < 1 && b < 1;
  const bool positive = a >= 1 && b >= 1;
  if ((negative || positive) && a > b) std::swap(a, b);
}

int32_t HeldToInt32(double v) {
  if (!(v > double(INT32_MIN))) return INT32_MIN;
  if (v >= double(INT32_MAX)) return INT32_MAX;
  return static_cast<int32_t>(v);
}

// The order kept before each name: the key of equal distances.
uint32_t OrderAt(const char* at) {
  uint32_t order;
  std::memcpy(&order, at, sizeof order);
  return order;
}

bool BufferFit(const char* name, int32_t size) { return name && size >= 1; }

}  // namespace

bool RadialSearch::Names::Add(uint32_t order, std::string_view name, uint32_t* place) {
  const size_t length = sizeof order + name.size() + 1;
  if (blocks_.empty() || room_ - used_ < length) {
    if (blocks_.size() > (UINT32_MAX >> kPlaceBits) || length > size_t(kPlaceMask) + 1)
      return false;
    const size_t room = std::max(
        std::min(kFirstBlock << std::min<size_t>(blocks_.size(), 8), size_t(kPlaceMask) + 1),
        length);
    try {
      blocks_.emplace_back(new char[room]);
    } catch (const std::bad_alloc&) {
      return false;
    }
    room_ = room;
    used_ = 0;
  }
  char* out = blocks_.back().get() + used_;
  std::memcpy(out, &order, sizeof order);
  std::memcpy(out + sizeof order, name.data(), name.size());
  out[sizeof order + name.size()] = '\0';
  *place = uint32_t((blocks_.size() - 1) << kPlaceBits) | uint32_t(used_);
  used_ += length;
  return true;
}

void RadialSearch::Names::Back(const Mark& mark) {
  blocks_.resize(mark.blocks);
  room_ = mark.room;
  used_ = mark.used;
}

RadialSearch::RadialSearch(int32_t coordinateKind, pipErrorRef error)
    : kind_(coordinateKind), error_(std::move(error)), tree_(new (std::nothrow) QxyTree) {}

int32_t RadialSearch::Insert(int32_t x, int32_t y, const char* name) {
  return AsOpened([&] {
    if (!Materialize()) return -1;
    return Add(x, y, std::string_view(name ? name : ""), Count() + 1);
  });
}

int32_t RadialSearch::Add(int32_t x, int32_t y, std::string_view name, uint32_t order) {
  // Names that would not fit a block of the tree's arena beside a node are
  // refused, as they always were; so are points past what the name blocks
  // can place, or past what a tree holds (a tree of the file's records
  // that the points are going in to replace counts none).
  const size_t length = name.size() + 1;
  const uint64_t held = (treeFromFile_ ? 0 : tree_->Count()) + uint64_t{pending_.size()};
  uint32_t place = 0;
  bool stored = length + sizeof(QxyTreeNode) + 16 < QxyTree::kBlockRoom &&
                held < QxyTree::kMostNodes && names_.Add(order, name, &place);
  if (stored) {
    try {
      pending_.push_back(QxyTreeNode{x, y, place, 0});
    } catch (const std::bad_alloc&) {
      stored = false;
    }
  }
  if (!stored) {
    error_->Report(Q_ERROR_MEMORY, kRadialTreeMemoryText, kRadialSource, kLineTreeMemory);
    return -1;
  }
  return 1;
}

int32_t RadialSearch::Load(const CursorFile& objects) {
  return AsOpened([&] {
    if (Count() == 0 && !file_) {
      auto index = std::make_unique<GsbPointIndex>(objects, *error_);
      if (index->IsOpen()) {
        if (index->PointCount() == 0) return -1;
        // Its root page as the file was opened, or no answers from it.
        if (!index->AsOpened())
          return ReportFileChanged(*error_, index->Name(), kRadialSource, kLineChanged);
        file_ = std::move(index);
        fromFile_ = true;
        return 1;
      }
      if (index->Failed()) return -1;
    }
    if (!Materialize()) return -1;
    // A file without the index, or a second source: its points into memory.
    // Room for the file's points, as its header counts them (no more than
    // the file could hold: a point record takes 28 bytes at least).
    const Held before = HeldNow();
    const size_t points = std::min<uint64_t>(objects.header.pointCount, objects.size / 28);
    try {
      pending_.reserve(pending_.size() + points);
    } catch (const std::bad_alloc&) {
    }
    // Only the points' positions and names are wanted: read from the
    // records where they lie, in the order of the name index, with no
    // object decoded.
    GsbPointWalk walk(objects);
    GsbPointEntry point;
    int32_t result = -1;
    while (walk.Next(&point)) {
      result = Add(point.x, point.y, point.name, point.recordNumber);
      if (result != 1) return result;
    }
    // Points of a file that changed while they were read are not its
    // points as opened: none of them stays.
    if (!objects.file.Still(objects.opened)) {
      Back(before);
      return ReportFileChanged(*error_, objects.file.Name(), kRadialSource, kLineChanged);
    }
    // A record that could not be read ends the walk early: the points
    // loaded would be only some of the file's.
    return walk.Failed() ? -1 : result;
  });
}

RadialSearch::Held RadialSearch::HeldNow() const { return {pending_.size(), names_.Now()}; }

void RadialSearch::Back(const Held& held) {
  pending_.resize(held.pending);
  names_.Back(held.names);
}

bool RadialSearch::Materialize() {
  if (!fromFile_ && !treeFromFile_) return true;
  // The tree of the file's records is made again with names, and the file
  // stops answering, only once every point is read as the file was opened.
  std::unique_ptr<QxyTree> tree;
  if (treeFromFile_) {
    tree.reset(new (std::nothrow) QxyTree);
    if (!tree || !tree->IsValid()) {
      error_->Report(Q_ERROR_MEMORY, kRadialTreeMemoryText, kRadialSource, kLineTreeMemory);
      return false;
    }
  }
  const Held before = HeldNow();
  file_->Release();
  try {
    pending_.reserve(pending_.size() + file_->PointCount());
  } catch (const std::bad_alloc&) {
  }
  // In the order of the name index, as a load of the file into memory
  // reads them.
  std::unique_ptr<GsbPointWalk> walk = file_->NameWalk();
  GsbPointEntry point;
  bool read = true;
  while (read && walk->Next(&point))
    read = Add(point.x, point.y, point.name, point.recordNumber) == 1;
  if (!read || walk->Failed() || !file_->AsOpened()) {
    Back(before);
    return false;
  }
  if (tree) {
    tree_ = std::move(tree);
    rect_.reset();
    nearest_.reset();
  }
  fromFile_ = treeFromFile_ = false;
  return true;
}

bool RadialSearch::CountFileQuery() {
  if (!fromFile_ || ++fileQueries_ != file_->PointCount() / kPointsPerFileQuery + 1) return true;
  // The file's points as a tree whose nodes place their records: names
  // are read as hits are given.
  QxyTree::Nodes nodes;
  const int got = file_->Points(&nodes);
  if (got < 0) return false;
  if (got == 0) return true;
  // Only the index as the file was opened goes into the tree.
  if (!file_->AsOpened()) return false;
  if (!tree_->AdoptBalanced(nodes)) return true;
  fromFile_ = false;
  treeFromFile_ = true;
  return true;
}

bool RadialSearch::Flush() {
  if (pending_.empty()) return true;
  const bool inserted = tree_->Count() == 0
                            ? tree_->AdoptBalanced(pending_)
                            : tree_->InsertBalanced(pending_.data(), pending_.size());
  // Released, not cleared: the tree holds the points now.
  QxyTree::Nodes().swap(pending_);
  if (!inserted) {
    error_->Report(Q_ERROR_MEMORY, kRadialTreeMemoryText, kRadialSource, kLineTreeMemory);
    return false;
  }
  return true;
}

uint32_t RadialSearch::Depth() {
  AsOpened([&] { return Materialize() ? 1 : -1; });
  Flush();
  return tree_->Depth();
}

void RadialSearch::SetScales(int32_t cy) {
  walkRatio_ = 1.0;
  walkShift_ = 0.0;
  if (!Geographic()) {
    xScale_ = yScale_ = feetX_ = feetY_ = 1.0;
    return;
  }
  // Past a pole the cosine would turn negative and turn the window inside
  // out; at the pole it is all but 0 (and may round below it), and the
  // window is held to the coordinate range.
  const int32_t latitude = std::clamp(cy, -kLatitudeLimit, kLatitudeLimit);
  yScale_ = kFeetPerMillionth;
  xScale_ = std::fabs(std::cos(latitude * kRadiansPerMillionth)) * kFeetPerMillionth;
  // pipDistance's factors, taken alike (its cosine unheld).
  feetY_ = kFeetPerMillionth;
  feetX_ = kFeetPerMillionth * std::cos(cy * kRadiansPerMillionth);
  // The same scales within the poles; past one, a walk about the latitude
  // held may shorten x by another cosine and measure y from elsewhere.
  if (std::fabs(feetX_) < xScale_) walkRatio_ = std::fabs(feetX_) / xScale_;
  walkShift_ = double(int64_t{cy} - latitude) * feetY_;
  if (walkShift_ < 0) walkShift_ = -walkShift_;
}

uint32_t RadialSearch::Feet(int32_t x, int32_t y) const {
  // pipDistance's steps, with its factors taken once for the query.
  const double dx = double(int64_t{x} - cx_) * feetX_;
  const double dy = double(int64_t{y} - cy_) * feetY_;
  const double d = std::sqrt(dx * dx + dy * dy);
  if (!std::isfinite(d) || d >= 2147483648.0) return kFar;
  return uint32_t(d);
}

bool RadialSearch::Beyond(double root, uint32_t feet) const {
  // Within the poles the walks figure the very distance the whole feet
  // truncate; the margin outweighs the rounding of either figure.
  if (feet >= kFar) return false;
  const double least = root * walkRatio_ * (1 - 1e-9) - walkShift_ * (1 + 1e-9);
  return least >= double(feet) + 1;
}

bool RadialSearch::Gathered(std::vector<uint32_t>& feet, uint32_t count, double root) const {
  if (feet.size() <= count) return true;
  std::nth_element(feet.begin(), feet.begin() + (count - 1), feet.end());
  return Beyond(root, feet[count - 1]);
}

void RadialSearch::HoldBounds(int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2) const {
  if (Geographic()) {
    x1 = ClampBound(x1, kLongitudeLimit);
    x2 = ClampBound(x2, kLongitudeLimit);
    y1 = ClampBound(y1, kLatitudeLimit);
    y2 = ClampBound(y2, kLatitudeLimit);
  }
  OrderSameSign(x1, x2);
  OrderSameSign(y1, y2);
}

double RadialSearch::Square(int32_t x, int32_t y) const {
  // 64-bit differences: plane coordinates may lie the whole range apart.
  const double dx = double(int64_t{x} - cx_) * xScale_;
  const double dy = double(int64_t{y} - cy_) * yScale_;
  return dx * dx + dy * dy;
}

bool RadialSearch::InRadius(double square) const {
  // The distance truncated is within the radius when the distance is below
  // radius + 1; the root is taken only for squares too near that to tell.
  const double reach = radius_ + 1;
  const double inner = reach * reach * (1 - 1e-9), outer = reach * reach * (1 + 1e-9);
  return radius_ >= 0 && square <= outer &&
         (square < inner || std::trunc(std::sqrt(square)) <= radius_);
}

void RadialSearch::ClearFound() {
  // The room of a query of many hits is not kept for the next.
  constexpr size_t kKept = size_t{1} << 16;
  if (found_.capacity() > kKept) std::vector<Found>().swap(found_);
  if (foundNames_.capacity() > kKept * 16) std::string().swap(foundNames_);
  found_.clear();
  foundNames_.clear();
  foundCursor_ = 0;
}

bool RadialSearch::Keep(const Found& hit) {
  try {
    found_.push_back(hit);
  } catch (const std::bad_alloc&) {
    error_->Report(Q_ERROR_MEMORY, kRadialStackMemoryText, kRadialSource, kLineStackMemory);
    return false;
  }
  return true;
}

bool RadialSearch::Hold(Found& hit, const GsbPointEntry& point) {
  try {
    // Places past 32 bits are more than a query may hold.
    if (foundNames_.size() + point.name.size() >= UINT32_MAX) throw std::bad_alloc();
    hit.name = uint32_t(foundNames_.size());
    foundNames_.append(point.name);
    foundNames_.push_back('\0');
  } catch (const std::bad_alloc&) {
    error_->Report(Q_ERROR_MEMORY, kRadialStackMemoryText, kRadialSource, kLineStackMemory);
    return false;
  }
  hit.order = point.recordNumber;
  hit.held = true;
  return true;
}

bool RadialSearch::Hold(Found& hit) {
  if (!foundInFile_ || hit.held) return true;
  GsbPointEntry point;
  return file_->PointAt(hit.at, hit.x, hit.y, &point) == 1 && Hold(hit, point);
}

bool RadialSearch::HoldAll() {
  for (Found& hit : found_)
    if (!Hold(hit)) return false;
  return true;
}

std::string_view RadialSearch::NameOf(const Found& hit) const {
  return foundInFile_ ? std::string_view(foundNames_.data() + hit.name)
                      : std::string_view(names_.At(uint32_t(hit.at)) + sizeof(uint32_t));
}

bool RadialSearch::Collect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool radius) {
  ClearFound();
  HoldBounds(x1, y1, x2, y2);
  if (fromFile_) {
    // A radius query reads the records of the points within it alone; the
    // names read are held, not read again.
    auto within = [](const void* search, int32_t x, int32_t y) {
      const auto* s = static_cast<const RadialSearch*>(search);
      return s->InRadius(s->Square(x, y));
    };
    foundInFile_ = true;
    file_->BeginRect(walk_, x1, y1, x2, y2, radius ? +within : nullptr, this);
    GsbPointEntry point;
    while (file_->NextInRect(walk_, &point)) {
      Found hit{point.offset, radius ? Feet(point.x, point.y) : 0, 0, point.x, point.y, 0, false};
      if (!Hold(hit, point) || !Keep(hit)) return false;
    }
    if (file_->Failed()) return false;
  } else {
    if (!Flush()) return false;
    if (!rect_) {
      rect_.reset(new (std::nothrow) QxyTreeRectSearch(*tree_));
      if (!rect_) {
        error_->Report(Q_ERROR_MEMORY, kRadialStackMemoryText, kRadialSource, kLineStackMemory);
        return false;
      }
    }
    // Reset orders any pair; bounds of different signs stay as given.
    rect_->Reset(x1, y1, x2, y2);
    rect_->xmin = x1;
    rect_->xmax = x2;
    rect_->ymin = y1;
    rect_->ymax = y2;
    // The tree of a file's index places records: their orders are read
    // only where needed.
    foundInFile_ = treeFromFile_;
    while (const QxyTreeNode* node = tree_->NextInRect(*rect_)) {
      const double square = radius ? Square(node->x, node->y) : 0.0;
      if (radius && !InRadius(square)) continue;
      const uint32_t order = treeFromFile_ ? 0 : OrderAt(names_.At(node->value));
      const uint32_t feet = radius ? Feet(node->x, node->y) : 0;
      if (!Keep(Found{node->value, feet, 0, node->x, node->y, order, false})) return false;
    }
  }
  return SortFound();
}

bool RadialSearch::SortFound(size_t keep) {
  std::sort(found_.begin(), found_.end(),
            [](const Found& a, const Found& b) { return a.feet < b.feet; });
  // Equal whole feet (every hit of a rectangle) by order, then by place and
  // name, so that no walk's order shows; those past the kept are left.
  auto before = [this](const Found& a, const Found& b) {
    if (a.order != b.order) return a.order < b.order;
    // A file's points of one record number (a file whose points carry
    // none) by their records' places, as the object file's search has them.
    if (foundInFile_ && a.at != b.at) return a.at < b.at;
    if (a.x != b.x) return a.x < b.x;
    if (a.y != b.y) return a.y < b.y;
    return NameOf(a) < NameOf(b);
  };
  for (auto run = found_.begin(); run != found_.end() && size_t(run - found_.begin()) < keep;) {
    auto end = run + 1;
    while (end != found_.end() && end->feet == run->feet) ++end;
    if (end - run > 1) {
      for (auto hit = run; hit != end; ++hit)
        if (!Hold(*hit)) return false;
      std::sort(run, end, before);
    }
    run = end;
  }
  if (found_.size() > keep) found_.resize(keep);
  return true;
}

int32_t RadialSearch::NextFound(int32_t* x, int32_t* y, char* name, int32_t size) {
  if (foundCursor_ >= found_.size()) {
    state_ = kNone;
    ClearFound();
    return 0;
  }
  // Every hit's name was read by the query (HoldAll): the hits are given
  // without reading the file.
  const Found& hit = found_[foundCursor_++];
  if (x) *x = hit.x;
  if (y) *y = hit.y;
  CopyFoundName(name, size, NameOf(hit));
  return 1;
}

int32_t RadialSearch::FirstInRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t* x,
                                  int32_t* y, char* name, int32_t size) {
  return AsOpened([&] {
    if (!BufferFit(name, size)) return -1;
    state_ = kNone;
    if (!CountFileQuery() || !Collect(x1, y1, x2, y2, false) || !HoldAll()) return -1;
    state_ = kRect;
    return NextFound(x, y, name, size);
  });
}

int32_t RadialSearch::FirstInRadius(int32_t cx, int32_t cy, int32_t radius, int32_t* x, int32_t* y,
                                    char* name, int32_t size) {
  return AsOpened([&] { return RadiusQuery(cx, cy, radius, x, y, name, size); });
}

int32_t RadialSearch::RadiusQuery(int32_t cx, int32_t cy, int32_t radius, int32_t* x, int32_t* y,
                                  char* name, int32_t size) {
  if (!BufferFit(name, size)) return -1;
  state_ = kNone;
  if (!CountFileQuery()) return -1;
  cx_ = cx;
  cy_ = cy;
  radius_ = radius;
  SetScales(cy);
  // Figured in doubles: near a pole radius / x scale passes any integer.
  // Out to radius + 1: a distance short of it is within the radius in
  // whole units.
  const double halfX = (radius_ + 1) / xScale_;
  const double halfY = (radius_ + 1) / yScale_;
  if (!Collect(HeldToInt32(cx_ - halfX), HeldToInt32(cy_ - halfY), HeldToInt32(cx_ + halfX),
               HeldToInt32(cy_ + halfY), true) ||
      !HoldAll())
    return -1;
  state_ = kRadius;
  return NextFound(x, y, name, size);
}

int32_t RadialSearch::FirstNearest(int32_t cx, int32_t cy, int32_t count, int32_t* x, int32_t* y,
                                   char* name, int32_t size) {
  return AsOpened([&] { return NearestQuery(cx, cy, count, x, y, name, size); });
}

int32_t RadialSearch::NearestQuery(int32_t cx, int32_t cy, int32_t count, int32_t* x, int32_t* y,
                                   char* name, int32_t size) {
  if (!BufferFit(name, size)) return -1;
  state_ = kNone;
  if (!CountFileQuery()) return -1;
  cx_ = cx;
  cy_ = cy;
  SetScales(cy);
  ClearFound();
  if (count < 1) return 0;
  const uint32_t k = uint32_t(count);
  // A centre past a pole would turn the search's own cosine negative.
  const int32_t latitude = Geographic() ? std::clamp(cy, -kLatitudeLimit, kLatitudeLimit) : cy;
  // Asked for one more than the count first: seldom does the next lie
  // within the count-th's whole feet.
  uint64_t asked = uint64_t{k} + 1;
  if (fromFile_) {
    foundInFile_ = true;
    for (;; asked *= 2) {
      const uint32_t n = uint32_t(std::min<uint64_t>(asked, UINT32_MAX));
      if (!file_->Nearest(cx, latitude, xScale_, yScale_, n, &fileHits_)) return -1;
      if (fileHits_.size() < n || n == UINT32_MAX) break;
      candidateFeet_.clear();
      for (const GsbPointIndex::Hit& hit : fileHits_)
        candidateFeet_.push_back(Feet(hit.point.x, hit.point.y));
      if (Gathered(candidateFeet_, k, std::sqrt(fileHits_.back().distance))) break;
    }
    for (const GsbPointIndex::Hit& candidate : fileHits_) {
      Found hit{candidate.point.offset,
                Feet(candidate.point.x, candidate.point.y),
                0,
                candidate.point.x,
                candidate.point.y,
                0,
                false};
      if (!Hold(hit, candidate.point) || !Keep(hit)) return -1;
    }
  } else {
    if (!Flush()) return -1;
    foundInFile_ = treeFromFile_;
    for (;; asked *= 2) {
      // No search needs room for more hits than there are points.
      const int32_t room = int32_t(std::min<uint64_t>(asked, tree_->Count()));
      // A search of the same room is used again: each Find starts afresh.
      // The walk's own order of equal distances is of no account: the
      // candidates are put in order below.
      if (!nearest_ || nearest_->Capacity() != room || !nearest_->IsValid())
        nearest_.reset(new (std::nothrow) QxyTreeNearestSearch(*tree_, room, Geographic()));
      if (!nearest_ || !nearest_->IsValid()) {
        error_->Report(Q_ERROR_MEMORY, kRadialStackMemoryText, kRadialSource, kLineStackMemory);
        nearest_.reset();
        return -1;
      }
      if (!nearest_->Find(QxyPoint{cx, latitude})) return 0;
      if (uint64_t(room) < asked) break;
      candidateFeet_.clear();
      for (int i = 0; i < nearest_->Count(); ++i) {
        const QxyTreeNode* node = nearest_->At(i).node;
        candidateFeet_.push_back(Feet(node->x, node->y));
      }
      if (Gathered(candidateFeet_, k, nearest_->At(nearest_->Count() - 1).distance)) break;
    }
    for (int i = 0; i < nearest_->Count(); ++i) {
      const QxyTreeNode* node = nearest_->At(i).node;
      // The order of a point of the tree made of the index lies in its
      // record, read where whole feet tie.
      const uint32_t order = treeFromFile_ ? 0 : OrderAt(names_.At(node->value));
      if (!Keep(Found{node->value, Feet(node->x, node->y), 0, node->x, node->y, order, false}))
        return -1;
    }
  }
  if (!SortFound(k) || !HoldAll()) return -1;
  state_ = kNearest;
  return NextFound(x, y, name, size);
}

int32_t RadialSearch::Next(int32_t* x, int32_t* y, char* name, int32_t size) {
  if (state_ == kNone) {
    error_->Report(Q_ERROR_EMPTY, kRadialNextFirstText, kRadialSource, kLineNextFirst);
    return -1;
  }
  if (!BufferFit(name, size)) return -1;
  return AsOpened([&] { return NextFound(x, y, name, size); });
}

bool RadialSearch::FileAsOpened() {
  if (!file_ || file_->AsOpened()) return true;
  file_->Reported();
  // What the call read of the changed file goes: its hits, and its query.
  state_ = kNone;
  ClearFound();
  fileHits_.clear();
  ReportFileChanged(*error_, file_->Name(), kRadialSource, kLineChanged);
  return false;
}

// ---- the bodies of the C interface ------------------------------------------

int32_t pipRadInitIntern(pipContext* context, int32_t coordinateKind, RadialSearch** out) {
  if (!out) return -1;
  *out = nullptr;
  if (!context) return -1;
  auto* search = new (std::nothrow) RadialSearch(coordinateKind, context->ErrorRef());
  if (!search) return -1;
  if (!search->IsValid()) {
    delete search;
    return -1;
  }
  *out = search;
  return 1;
}

int32_t pipRadTermIntern(RadialSearch* search) {
  delete search;
  return 1;
}

int32_t pipRadInsertPointIntern(RadialSearch* search, int32_t x, int32_t y, const char* name) {
  return search ? search->Insert(x, y, name) : -1;
}

int32_t pipRadLoadPointsIntern(RadialSearch* search, pipObjectFileObject* file) {
  if (!search || !file) return -1;
  return search->Load(CursorFileOf(*file));
}

int32_t pipRadFindFirstInRectIntern(RadialSearch* search, int32_t x1, int32_t y1, int32_t x2,
                                    int32_t y2, int32_t* x, int32_t* y, char* name, int32_t size) {
  return search ? search->FirstInRect(x1, y1, x2, y2, x, y, name, size) : -1;
}

int32_t pipRadFindFirstInRadiusIntern(RadialSearch* search, int32_t cx, int32_t cy, int32_t radius,
                                      int32_t* x, int32_t* y, char* name, int32_t size) {
  return search ? search->FirstInRadius(cx, cy, radius, x, y, name, size) : -1;
}

int32_t pipRadFindFirstNearestIntern(RadialSearch* search, int32_t cx, int32_t cy, int32_t count,
                                     int32_t* x, int32_t* y, char* name, int32_t size) {
  return search ? search->FirstNearest(cx, cy, count, x, y, name, size) : -1;
}

int32_t pipRadFindNextIntern(RadialSearch* search, int32_t* x, int32_t* y, char* name,
                             int32_t size) {
  return search ? search->Next(x, y, name, size) : -1;
}
