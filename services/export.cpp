// The exporter base (the source boundary file, the object dispatch) and the
// pipExport*Intern bodies, which the entries of services/svcmain.cpp call,
// each in its frame (boundary/capi/cframe.h).
#include "services/export.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <new>

#include "base/qerror.h"
#include "boundary/capi/cframe.h"
#include "boundary/search/search.h"
#include "formats/codepage.h"
#include "formats/endian.h"
#include "platform/env.h"

namespace {

// Report lines (source "exporter").
constexpr int kLineNoSourcePath = 60;
constexpr int kLineOpenSource = 70;
constexpr int kLineQuerySource = 80;
constexpr int kLineReadObject = 120;
constexpr int kLineReadCoords = 130;
constexpr int kLineNameNotHeld = 299;
constexpr int kLineWritePoint = 160;
constexpr int kLineWriteLine = 170;
constexpr int kLineWriteRegion = 180;
constexpr int kLineSourceChanged = 190;

constexpr const char* kNoSourcePathText =
    "Please make sure that the object file name \n\tfrom which to transfer files is valid.\n";
constexpr const char* kOpenSourceFormat = "Could not open %s.  \n%s\n%s\n";
constexpr const char* kQuerySourceFormat =
    "AN ERROR HAS OCCURRED READING HEADER OF OBJECT FILE %s.\n%s\n\n";
constexpr const char* kReadObjectFormat = "Could not access object %s.  \n%s\n%s\n";
constexpr const char* kReadCoordsFormat = "Could not access object.  \n%s\n%s\n";
constexpr const char* kPointFailedFormat =
    "An error occured when exporting the point object \"%s\".  \n%s\n%s\n";
constexpr const char* kLineFailedFormat =
    "An error occured when exporting the line object \"%s\".  \n%s\n%s\n";
constexpr const char* kRegionFailedFormat =
    "An error occured when exporting the region object \"%s\".  \n%s\n%s\n";

struct ErrorTexts {
  char message[kPipErrorTextSize] = {};
  char detail[kPipErrorTextSize] = {};
};

// The owner's current message and detail, for reports that quote them.
ErrorTexts Current(pipError& error) {
  ErrorTexts t;
  error.CopyOut(t.message, t.detail, kPipErrorTextSize);
  return t;
}

}  // namespace

// ---- ExportObject ---------------------------------------------------------

int64_t ExportObject::PointCount() const {
  // For a point object partCount already counts the points; otherwise the part counts are summed
  // in 64 bits, so many large counts cannot overflow. For example, parts of 3 and 4 points give 7.
  if (info->kind == PIP_OBJECT_POINT) return partCount;
  int64_t sum = 0;
  for (int32_t i = 0; i < partCount; ++i) sum += partCounts[i];
  return sum;
}

// Sums the counts of the parts before part, so part 0 starts at 0 and, with counts {3, 4}, part 1
// starts at point 3 (value 6 of coords). Each call walks from the first part again.
int64_t ExportObject::PartStart(int32_t part) const {
  int64_t at = 0;
  for (int32_t i = 0; i < part; ++i) at += partCounts[i];
  return at;
}

// ---- CzonExporter ---------------------------------------------------------

CzonExporter::CzonExporter(pipContext& owner) : error_(owner.ErrorRef()) {}

// Closing the source here means an exporter destroyed without pipExportClose does not keep its
// source open.
CzonExporter::~CzonExporter() { closeObjectFile(); }

// The version and the delimiter are dropped; only the interchange writer overrides this.
int32_t CzonExporter::openWithOptions(const char* path, int32_t, const char*) { return open(path); }

int32_t CzonExporter::deleteOutputs() { return 1; }

// The result of close is not looked at: what discardOutputs reports is only whether the outputs
// could be removed.
int32_t CzonExporter::discardOutputs() {
  close(0);
  return deleteOutputs();
}

// Names the path of the last openObjectFile, since sourcePath_ is set only when an open succeeds.
int32_t CzonExporter::ReportSourceChanged() {
  return ReportFileChanged(*error_, sourcePath_.c_str(), kExporterSource, kLineSourceChanged);
}

// Gives -1 so that a caller can return the report as its own failure in one statement.
int32_t CzonExporter::Report(int32_t code, const char* detail, int line) {
  error_->Report(code, detail, kExporterSource, line);
  return -1;
}

int32_t CzonExporter::ReportF(int32_t code, int line, const char* format, ...) {
  // Names (160), two quoted error texts (256 each) and a format's own words.
  char detail[1024];
  va_list args;
  va_start(args, format);
  StrFormatV(detail, sizeof detail, format, args);
  va_end(args);
  return Report(code, detail, line);
}

// The region format and line are the defaults, so a kind other than point, line or region leaves
// result at -1 and is reported as a failed region.
int32_t CzonExporter::exportObject(const ExportObject& object) {
  const pipObjectInfoStruct& info = *object.info;
  int32_t result = -1;
  const char* format = kRegionFailedFormat;
  int line = kLineWriteRegion;
  switch (info.kind) {
    case PIP_OBJECT_POINT:
      result = writePoint(object);
      format = kPointFailedFormat;
      line = kLineWritePoint;
      break;
    case PIP_OBJECT_LINE:
      result = writeLine(object);
      format = kLineFailedFormat;
      line = kLineWriteLine;
      break;
    case PIP_OBJECT_REGION:
      result = writeRegion(object);
      break;
    default:
      break;
  }
  if (result == 1) return 1;
  // The owner's texts are read after the write failed, so the report quotes what the writer or a
  // lower layer left there.
  const ErrorTexts t = Current(*error_);
  // One byte more than info.name holds, so a name of full length still ends in the zero the
  // initializer put there; a longer name argument is cut to that length.
  char name[sizeof info.name + 1] = {};
  std::memcpy(name, object.name ? object.name : info.name,
              object.name ? std::min(std::strlen(object.name), sizeof info.name)
                          : strnlen(info.name, sizeof info.name));
  return ReportF(kExportObjectCode, line, format, name, t.message, t.detail);
}

int32_t CzonExporter::openObjectFile(const char* path, uint32_t mode) {
  // Closing first means that after a failed open no source is open, and writeNext then fails at
  // once.
  closeObjectFile();
  if (!path) return Report(kExportSourceCode, kNoSourcePathText, kLineNoSourcePath);
  // The source is opened on the owner's error object only (not through the
  // context), so that an export goes on working after its context ended.
  pipObjectFileObject* file = nullptr;
  if (pipObjectFileOpenOnIntern(error_, path, mode, &file) != 1) {
    const ErrorTexts t = Current(*error_);
    return ReportF(kExportSourceCode, kLineOpenSource, kOpenSourceFormat, path, t.message,
                   t.detail);
  }
  pipObjectFileInfoStruct header{};
  if (pipObjectHandleFileQueryIntern(file, &header) != 1) {
    const ErrorTexts t = Current(*error_);
    const int32_t r =
        ReportF(kExportSourceCode, kLineQuerySource, kQuerySourceFormat, path, t.message);
    // The source is closed before returning, so source_ is never set to a file whose header could
    // not be read.
    pipObjectFileCloseIntern(&file);
    return r;
  }
  points_ = header.pointCount;
  lines_ = header.lineCount;
  regions_ = header.regionCount;
  // The sum as the header's counts give it; a file that claims more than an
  // i32 holds is counted up to that.
  const uint64_t total = uint64_t(points_) + lines_ + regions_;
  total_ = int32_t(std::min<uint64_t>(total, INT32_MAX));
  maxPoints_ = header.maxPoints;
  maxParts_ = header.maxParts;
  // Progress and the walk start over for each source; first_ makes the next readNextObject begin
  // with FindFirst.
  done_ = 0;
  percentage_ = 0.0;
  first_ = true;
  source_ = file;
  sourcePath_ = path;
  pipObjectFileReadInRuns(source_, kSourceRunBudget);
  // The code page of the source's names, as the record beside it names it.
  sourceCodePage_ =
      formats::ReadCpg(platform::Env::Current().ResolveExisting(formats::CodePageRecordOf(path)));
  return 1;
}

int32_t CzonExporter::closeObjectFile() {
  pipObjectFileCloseIntern(&source_);
  sourceCodePage_.clear();
  return 1;
}

// The first call starts the walk with the pattern "*" and each later call takes the next name. Any
// result other than a positive one is reported. A 0 is handed on as 0 and anything else as -1;
// writeNext treats both as a failed read.
int32_t CzonExporter::readNextObject(char* name) {
  int32_t r = -1;
  if (first_) {
    r = pipObjectFindFirstNameIntern(source_, "*", name, int32_t(kExportNameSize));
    first_ = false;
  } else {
    r = pipObjectFindNextIntern(source_, name, int32_t(kExportNameSize));
  }
  if (r > 0) r = pipObjectGetInfoIntern(source_, &info_);
  if (r > 0) return 1;
  const ErrorTexts t = Current(*error_);
  ReportF(kExportObjectCode, kLineReadObject, kReadObjectFormat, name, t.message, t.detail);
  return r == 0 ? 0 : -1;
}

int32_t CzonExporter::readObjectCoords() {
  // The buffers follow the object, not the header's largest counts, so a
  // header that understates them cannot overrun them.
  uint32_t points = 0, parts = 0;
  int32_t r = pipObjectGetNumCoordsIntern(source_, &points, &parts);
  if (r == 1) {
    // Each buffer is at least 1 and at least as large as both the object's count and the header's
    // largest. For example, 5 points under a header maximum of 3 give 5 points, that is 10 ints of
    // coords.
    const size_t needPoints = std::max<size_t>({points, maxPoints_, 1});
    const size_t needParts = std::max<size_t>({parts, maxParts_, 1});
    // Grown, never made again: each object's counts are written over.
    if (coords_.size() < 2 * needPoints) coords_.resize(2 * needPoints);
    if (parts_.size() < needParts) parts_.resize(needParts);
    if (partCounts_.size() < needParts) partCounts_.resize(needParts);
    uint32_t got = 0;
    r = pipObjectGetCoordsIntern(source_, coords_.data(), uint32_t(needPoints), partCounts_.data(),
                                 int32_t(std::min<size_t>(needParts, INT32_MAX)), &got);
    if (r == 1) {
      int64_t sum = 0;
      for (uint32_t i = 0; i < got; ++i) {
        // The source's counts are unsigned; each is clamped to INT32_MAX as it is copied into the
        // signed parts_, and the copied counts are summed for the check below.
        parts_[i] = int32_t(std::min<uint32_t>(partCounts_[i], INT32_MAX));
        sum += parts_[i];
      }
      partCount_ = int32_t(got);
      // A point object gives one part of one point; its writers take the
      // part count as the number of points.
      if (info_.kind != PIP_OBJECT_POINT && sum > int64_t(needPoints)) r = -1;
    }
  }
  if (r == 1) return 1;
  const ErrorTexts t = Current(*error_);
  return ReportF(kExportObjectCode, kLineReadCoords, kReadCoordsFormat, t.message, t.detail);
}

// The order matters: a missing source or a changed one fails before anything is read, and a call
// after the last object (percentage 100) gives -1 without reading.
int32_t CzonExporter::writeNext(char* name, uint32_t size, int32_t* percentage, int32_t* done) {
  if (!source_) return -1;
  if (sourceChanged_) return ReportSourceChanged();
  if (percentage_ == 100.0) return -1;
  char objectName[kExportNameSize] = {};
  const bool read = readNextObject(objectName) == 1 && readObjectCoords() == 1;
  // An object read of a source changed since it was opened is not the
  // source's: nothing of it is written, nor anything after it (107, told by
  // the source's check).
  if (pipObjectFileAsOpenedIntern(source_) != 1) {
    sourceChanged_ = true;
    return -1;
  }
  if (!read) return -1;
  const ExportObject object{
      objectName,    &info_,     coords_.data(),
      parts_.data(), partCount_, sourceCodePage_.empty() ? nullptr : sourceCodePage_.c_str()};
  if (exportObject(object) != 1) return -1;
  if (name && size > 0) {
    // At most size - 1 characters are copied and a zero is added; a null name or size 0 leaves the
    // caller's buffer alone.
    const size_t n = std::min<size_t>(strnlen(objectName, sizeof objectName), size - 1);
    std::memcpy(name, objectName, n);
    name[n] = 0;
  }
  // With a total of 4, the first object written gives 25. A header that claims no objects gets a
  // total of 1 and 100 at its first object, so the call after it returns -1.
  if (total_ != 0) {
    ++done_;
    percentage_ = double(done_) / double(total_) * 100.0;
  } else {
    total_ = 1;
    percentage_ = 100.0;
  }
  if (percentage) *percentage = int32_t(percentage_);
  if (done) *done = done_;
  return 1;
}

int32_t CzonExporter::insert(const char* name, const pipObjectInfoStruct* info,
                             const int32_t* coords, const int32_t* partCounts, int32_t partCount) {
  if (!name || !info || !coords || !partCounts || partCount < 1) return -1;
  if (sourceChanged_) return ReportSourceChanged();
  // The part counts of a point object are not read, so only the other kinds have them checked for
  // negative values.
  if (info->kind != PIP_OBJECT_POINT)
    for (int32_t i = 0; i < partCount; ++i)
      if (partCounts[i] < 0) return -1;
  // The writer gets its own copy of the record, as the writer contract says, not the caller's
  // pointer.
  pipObjectInfoStruct copy = *info;
  return exportObject(ExportObject{name, &copy, coords, partCounts, partCount});
}

// ---- Helpers of the writers -----------------------------------------------

std::string ExportQuoted(const std::string& name) {
  // Each double quote is doubled and the whole is wrapped in quotes, so ab"c becomes "ab""c".
  std::string quoted = "\"";
  for (char c : name) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

bool ExportNamesFit(CzonExporter& exporter, const ExportObject& object, const char* what,
                    const char* described, const char* format) {
  const pipObjectInfoStruct& info = *object.info;
  // The record's names are read with strnlen because they may fill their arrays without a
  // terminating zero.
  const std::string names[3] = {object.name ? object.name : "",
                                std::string(info.name, strnlen(info.name, sizeof info.name)),
                                std::string(info.name2, strnlen(info.name2, sizeof info.name2))};
  for (const std::string& name : names) {
    // Only the first name holding any character of what is reported; the later names are not
    // looked at.
    if (name.find_first_of(what) == std::string::npos) continue;
    exporter.ReportF(kExportObjectCode, kLineNameNotHeld, kExportNameNotHeldFormat, name.c_str(),
                     described, format);
    return false;
  }
  return true;
}

std::string ExportShapeBase(const char* path) {
  // A null path gives the stem of the empty string.
  return std::string(platform::StemOf(path ? path : ""));
}

ExportTextFile::~ExportTextFile() { Close(); }

bool ExportTextFile::Create(const std::string& path) {
  Close();
  platform::Env& env = platform::Env::Current();
  // Truncating means that a Create over an existing file starts it empty.
  const int fd = env.Open(path, platform::kWrite | platform::kCreate | platform::kTruncate, 0666);
  if (fd < 0) return false;
  stream_ = env.OpenStream(fd, "w");
  // If the stream cannot be made, the descriptor is closed and the file just created is removed,
  // so a failed Create leaves no empty file; path_ then keeps its earlier value.
  if (!stream_) {
    env.Close(fd);
    env.Remove(path);
    return false;
  }
  path_ = path;
  failed_ = false;
  return true;
}

void ExportTextFile::Printf(const char* format, ...) {
  if (!stream_) return;
  va_list args;
  va_start(args, format);
  // A failed write only sets failed_; later writes are still tried, and Close reports the failure.
  if (std::vfprintf(stream_, format, args) < 0) failed_ = true;
  va_end(args);
}

void ExportTextFile::Write(const char* text) {
  if (stream_ && std::fputs(text, stream_) == EOF) failed_ = true;
}

bool ExportTextFile::Close() {
  if (!stream_) return true;
  // The stream's error state and failed_ are read before the close, because the stream cannot be
  // asked once it is closed.
  const bool written = !std::ferror(stream_) && !failed_;
  const bool closed = platform::Env::Current().CloseStream(stream_) == 0;
  // The stream is dropped even when the close fails, so a second Close gives true.
  stream_ = nullptr;
  return written && closed;
}

bool ExportTextFile::Remove() {
  Close();
  // path_ is set only by a successful Create, so an empty path_ means nothing was made and there
  // is nothing to remove.
  if (path_.empty()) return true;
  return platform::Env::Current().Remove(path_) == 0;
}

// ---- The bodies ------------------------------------------------------------

namespace {

// *out is set to null before anything else, so every failure leaves it null. An exporter whose
// open failed is destroyed here by the unique_ptr without close, as the writer contract says.
// openPath is what open receives, which may differ from path.
int32_t Init(pipContext* context, const char* path, CzonExporter** out,
             std::unique_ptr<CzonExporter> exporter, const char* openPath) {
  if (!out) return -1;
  *out = nullptr;
  if (!context || !path || !exporter) return -1;
  const int32_t r = exporter->open(openPath);
  if (r != 1) return r;
  *out = exporter.release();
  return 1;
}

}  // namespace

int32_t pipExportInitBNAIntern(pipContext* context, const char* path, CzonExporter** out) {
  if (!context) return -1;
  return Init(context, path, out, MakeBNAExporter(*context), path);
}

int32_t pipExportInitPXFIntern(pipContext* context, const char* path, CzonExporter** out) {
  if (!context) return -1;
  return Init(context, path, out, MakePXFExporter(*context), path);
}

int32_t pipExportInitSHPIntern(pipContext* context, const char* path, CzonExporter** out,
                               int32_t kind) {
  if (!context || !path) return -1;
  const std::string base = ExportShapeBase(path);
  // The shapefile writer gets the path with its extension cut, while path itself is only checked
  // for null.
  return Init(context, path, out, MakeSHPExporter(*context, kind), base.c_str());
}

int32_t pipExportInitTABIntern(pipContext* context, const char* path, CzonExporter** out,
                               int32_t option) {
  if (!context) return -1;
  return Init(context, path, out, MakeTABExporter(*context, option), path);
}

int32_t pipExportOpenIntern(CzonExporter* exporter, const char* path, int32_t mode) {
  if (!exporter) return -1;
  return exporter->openObjectFile(path, uint32_t(mode));
}

int32_t pipExportWriteIntern(CzonExporter* exporter, char* name, uint32_t size, int32_t* percentage,
                             int32_t* done) {
  if (!exporter) return -1;
  return exporter->writeNext(name, size, percentage, done);
}

int32_t pipExportInsertIntern(CzonExporter* exporter, const char* name,
                              const pipObjectInfoStruct* info, const int32_t* coords,
                              const int32_t* partCounts, int32_t partCount) {
  if (!exporter) return -1;
  return exporter->insert(name, info, coords, partCounts, partCount);
}

int32_t pipExportCloseIntern(CzonExporter* exporter) {
  if (!exporter) return -1;
  return exporter->closeObjectFile();
}

int32_t pipExportTermIntern(CzonExporter* exporter, int32_t keep) {
  if (!exporter) return -1;
  // Owning the exporter here deletes it on every return, whatever close or deleteOutputs gave.
  std::unique_ptr<CzonExporter> owned(exporter);
  // An export that lacks objects of a source changed under it leaves
  // nothing, in every format.
  if (owned->SourceChanged()) {
    Guarded(int32_t{-1}, [&] { return owned->discardOutputs(); });
    // With keep 0 a discarded export counts as a success (1); when the outputs were asked for, the
    // caller gets the 107 report and -1.
    return keep != 0 ? owned->ReportSourceChanged() : 1;
  }
  const int32_t closed = Guarded(int32_t{-1}, [&] { return owned->close(keep); });
  // Outputs that did not all reach the disk go as discarded ones do: a
  // torn file is not left for a reader to take as whole.
  if (keep == 0 || closed != 1) Guarded(int32_t{-1}, [&] { return owned->deleteOutputs(); });
  // Outputs kept but not all written are a failure the caller must see.
  return keep != 0 && closed != 1 ? -1 : 1;
}
