#include "boundary/input/readshp_internal.h"

#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "base/qerror.h"
#include "base/qstring.h"
#include "boundary/input/input.h"
#include "boundary/input/lonlatshift_internal.h"
#include "boundary/input/readtab_internal.h"
#include "formats/codepage.h"
#include "formats/lonlat.h"
#include "formats/prj.h"

namespace {

constexpr const char* kSource = "readshp";
constexpr const char* kTableEndsText = "The .dbf file has fewer records than the .shp file.";
constexpr const char* kShiftFailedText =
    "The map-table library cannot move the points onto WGS 84 from the datum the .prj names.";
constexpr const char* kShapesEndText =
    "The .shp file ends before record %ld; its .shx file lists %ld records.";

}  // namespace

SHPRead::SHPRead(BoundaryBuilder& builder, const char* base, const char* idField,
                 const char* secondField)
    : ImportRead(builder), path_(std::string(base ? base : "") + ".shp") {
  // The main file first: a missing shapefile is named as such, not by its
  // companion.
  // The library's own calls: a failure reaches the user through the
  // import's error record alone.
  if (ShapeOpenIntern(&shapes_, base) != 0 || dbOpenIntern(&table_, base) != 0) {
    Failure(__LINE__);
    return;
  }
  ChooseColumns(
      table_.fieldCount, [&](size_t i) { return table_.fields[i].name; }, idField, secondField,
      kShpIdNullText, kShpIdNotFoundText, &idColumn_, &secondColumn_);
  // Names are cut at a character's edge of the code page the files declare.
  SetNamesCodePage(formats::ReadDbaseCodePage(base ? base : "").codePage);
  // One unit for every shape of the file: the .prj's, else its header box's.
  const formats::PrjReading prj = formats::ReadPrj(path_);
  refusal_ = formats::PrjRefusalText(prj, path_, false);
  // Points on a datum whose name the map-table library knows are moved
  // onto WGS 84 by its shift, as a map table on it is read.
  const formats::DatumSource datum = formats::DatumSourceOfPrj(prj, path_);
  if (refusal_.empty() && formats::DatumWordsOf(datum).verdict == formats::DatumVerdict::kMoved) {
    shift_ = std::make_unique<LonLatShift>(TabReadEntries(), datum.datum.number);
    if (!shift_->Ready()) refusal_ = kShiftFailedText;
  }
  switch (formats::ShapeUnitOf(shapes_.headerBox, prj.verdict == formats::PrjVerdict::kDegrees,
                               shapes_.recordCount)) {
    case formats::ShapeUnit::kDegrees:
      unit_ = Unit::kDegrees;
      break;
    case formats::ShapeUnit::kMillionths:
      unit_ = Unit::kMillionths;
      break;
    case formats::ShapeUnit::kUnknown:
      if (refusal_.empty()) refusal_ = formats::UnreadableBoxText(path_, shapes_.headerBox, false);
      break;
  }
}

SHPRead::~SHPRead() {
  ShapeCloseIntern(&shapes_);
  dbCloseIntern(&table_);
}

bool SHPRead::Failure(int line) {
  error_.Report(Q_ERROR_EMPTY, ShapeLastError(), kSource, line);
  ok_ = false;
  return false;
}

uint32_t SHPRead::Progress() const {
  if (shapes_.recordCount == 0) return 0;
  const uint64_t percent = uint64_t(count_) * 100 / shapes_.recordCount;
  return uint32_t(percent > 100 ? 100 : percent);
}

void SHPRead::FieldText(int32_t column, char* to) {
  if (column < 0 || uint32_t(column) >= table_.fieldCount) {
    to[0] = '\0';
    return;
  }
  const DbfField& field = table_.fields[column];
  // Texts whole, for TakeName to cut at a character's edge.
  char text[sizeof field.value.text + 1];
  switch (field.type) {
    case DBF_CHARACTER:
    case DBF_DATE:
    case DBF_MEMO:
      StrFormat(text, sizeof text, "%.*s", int(strnlen(field.value.text, sizeof field.value.text)),
                field.value.text);
      break;
    case DBF_NUMERIC:
    case DBF_FLOAT:
      StrFormat(text, sizeof text, "%f", field.value.number);
      break;
    case DBF_LOGICAL:
      StrFormat(text, sizeof text, "%d", int(field.value.logical));
      break;
    default:
      StrFormat(text, sizeof text, "Unknown");
      break;
  }
  TakeName(to, text);
}

bool SHPRead::ReadNext() {
  if (!refusal_.empty()) {
    error_.Report(Q_ERROR_EMPTY, ("Error: " + refusal_).c_str(), kSource, __LINE__);
    return false;
  }
  const int shape = ShapeReadIntern(&shapes_);
  if (shape == 1) {
    // A main file cut at a record's end reads as a shorter input; the index
    // still counts the records that are gone.
    if (uint32_t(count_) < shapes_.recordCount) {
      char text[160];
      StrFormat(text, sizeof text, kShapesEndText, long(count_) + 1, long(shapes_.recordCount));
      return RecordError(text, path_, long(count_) + 1, __LINE__);
    }
    status_ = kReadEnded;
    return true;
  }
  if (shape != 0) return Failure(__LINE__);
  const int row = dbReadIntern(&table_);
  if (row < 0) return Failure(__LINE__);
  if (row > 0) return RecordError(kTableEndsText, path_, long(count_) + 1, __LINE__);
  ++count_;
  FieldText(idColumn_, name_);
  char name2[kGsbNameSize];
  FieldText(secondColumn_, name2);
  return StoreShape(name2, uint32_t(count_));
}

bool SHPRead::StoreShape(const char* name2, uint32_t record) {
  status_ = kReadStored;
  switch (shapes_.shapeType) {
    case SHAPE_POINT:
      if (shift_ && !shift_->Move(shapes_.points, 1))
        return RecordError(kShiftFailedText, path_, long(record), __LINE__);
      return StoreDoublePoint(shapes_.points, name2, record, path_);
    case SHAPE_POLYLINE:
    case SHAPE_POLYGON:
      break;
    default:
      status_ = kReadSkipped;
      return true;
  }
  // The parts are copied out: the handle's records are packed.
  std::vector<DoublePart> parts(shapes_.partCount);
  for (uint32_t i = 0; i < shapes_.partCount; ++i) {
    double* points = shapes_.parts[i].points;
    const uint32_t count = shapes_.parts[i].count;
    if (shift_ && !shift_->Move(points, count))
      return RecordError(kShiftFailedText, path_, long(record), __LINE__);
    parts[i] = {count, points};
  }
  int32_t result;
  if (shapes_.shapeType == SHAPE_POLYGON) {
    QPolygonRegion region(builder_, name_, name2, 0);
    result = StoreDoubleParts(region, parts.data(), parts.size(), true, record, path_);
  } else if (parts.size() == 1 && parts[0].count == 2) {
    return StoreDoubleLine(parts[0].xy, name2, record, path_);
  } else {
    QPolygonLine line(builder_, name_, name2, 0);
    result = StoreDoubleParts(line, parts.data(), parts.size(), true, record, path_);
  }
  status_ = result;
  return result != kReadFailed;
}
