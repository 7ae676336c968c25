// The interchange text writer: the objects into a .pxf file, one data row
// each (name, second name) into its .pxd file. A line's parts become objects
// of their own, each with its own row. Names stand in double quotes, each
// double quote doubled; a name holding a line end is refused (100) before
// anything of its object is written.
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "services/export.h"

namespace {

// Passed to the reports where they take a line number.
constexpr int kLineDelimiterMemory = 40;
constexpr int kLineWriteFailed = 50;

constexpr const char* kDelimiterMemoryText = "Could not allocate delimiter buffer.\n";

// The version that open writes into the header; openWithOptions writes the caller's instead.
constexpr int32_t kDefaultVersion = 300;
constexpr const char* kDefaultDelimiter = ",";
// The length of ".pxf" or ".PXF", the part of the path that open replaces.
constexpr size_t kExtensionLength = 4;

// Written once at the top of the .pxf by Create; the two columns match the two names each Row
// writes to the .pxd.
constexpr const char* kHeaderFormat =
    "Version %ld\n"
    "Delimiter \"%s\"\n"
    "Index 1\n"
    "Columns 2\n"
    "  Name  Char(128)\n"
    "  Name2 Char(128)\n"
    "Data\n\n";
constexpr const char* kXFormat = "%11.6f ";
constexpr const char* kYFormat = "%11.6f \n";
// The order is styleB, styleA, recordNumber, which differs from the Symbol line's order in
// writePoint.
constexpr const char* kPenFormat = "    Pen (%ld,%ld,%ld)\n";

// A name may fill its whole array without a NUL, so strnlen stops at the array's size.
std::string Field(const char* field, size_t size) {
  return std::string(field, strnlen(field, size));
}

class CzonPXFExporter final : public CzonExporter {
 public:
  explicit CzonPXFExporter(pipContext& owner) : CzonExporter(owner) {}

  int32_t open(const char* path) override;
  int32_t openWithOptions(const char* path, int32_t version, const char* delimiter) override;
  // Both files are closed before either result is checked, so a failure of the first still closes
  // the second. The report names the .pxf when it failed, otherwise the .pxd.
  int32_t close(int32_t) override {
    const bool pxf = pxf_.Close();
    const bool pxd = pxd_.Close();
    if (pxf && pxd) return 1;
    return ReportF(kExportObjectCode, kLineWriteFailed, kExportWriteFailedFormat,
                   (pxf ? pxd_ : pxf_).Path().c_str());
  }
  // Both removals are tried even when the first fails; the result is 1 only when both succeed.
  int32_t deleteOutputs() override {
    const bool pxf = pxf_.Remove();
    const bool pxd = pxd_.Remove();
    return pxf && pxd ? 1 : -1;
  }
  int32_t writePoint(const ExportObject& object) override;
  int32_t writeLine(const ExportObject& object) override;
  int32_t writeRegion(const ExportObject& object) override;

 private:
  int32_t Create(const std::string& pxf, const std::string& pxd, int32_t version,
                 const char* delimiter);
  // A line end would end a data row early: such a name is refused.
  bool NamesFit(const ExportObject& object) {
    return ExportNamesFit(*this, object, "\r\n", "a line end", "interchange text");
  }
  void Row(const pipObjectInfoStruct& info);
  void Point(const int32_t* xy) {
    pxf_.Printf(kXFormat, ExportDegrees(xy[0]));
    pxf_.Printf(kYFormat, ExportDegrees(xy[1]));
  }
  void Pen(const pipObjectInfoStruct& info) {
    pxf_.Printf(kPenFormat, long(info.styleB), long(info.styleA), long(info.recordNumber));
  }

  ExportTextFile pxf_;
  ExportTextFile pxd_;
  std::string delimiter_;
};

// The extension test looks for ".pxf" or ".PXF" anywhere in the path, then replaces the last four
// characters. For example, "map.PXF" becomes "map.pxf" and "map.pxd", while "map" becomes the same
// pair by appending.
int32_t CzonPXFExporter::open(const char* path) {
  if (!path) return -1;
  std::string pxf(path), pxd(path);
  if ((std::strstr(path, ".PXF") || std::strstr(path, ".pxf")) && pxf.size() >= kExtensionLength) {
    pxf.replace(pxf.size() - kExtensionLength, kExtensionLength, ".pxf");
    pxd.replace(pxd.size() - kExtensionLength, kExtensionLength, ".pxd");
  } else {
    pxf += ".pxf";
    pxd += ".pxd";
  }
  return Create(pxf, pxd, kDefaultVersion, kDefaultDelimiter);
}

// The extensions are always appended in upper case without looking at the path, and a null
// delimiter falls back to the default.
int32_t CzonPXFExporter::openWithOptions(const char* path, int32_t version, const char* delimiter) {
  if (!path) return -1;
  return Create(std::string(path) + ".PXF", std::string(path) + ".PXD", version,
                delimiter ? delimiter : kDefaultDelimiter);
}

int32_t CzonPXFExporter::Create(const std::string& pxf, const std::string& pxd, int32_t version,
                                const char* delimiter) {
  // The .pxf is made first. If the .pxd cannot be made, the .pxf is removed again so that no file
  // is left without its partner.
  if (!pxf_.Create(pxf)) return -1;
  if (!pxd_.Create(pxd)) {
    pxf_.Remove();
    return -1;
  }
  // Copying the delimiter can run out of memory. Both files are then removed, and the header is
  // written only once both files exist.
  try {
    delimiter_ = delimiter;
  } catch (const std::bad_alloc&) {
    pxf_.Remove();
    pxd_.Remove();
    return Report(kExportMemoryCode, kDelimiterMemoryText, kLineDelimiterMemory);
  }
  pxf_.Printf(kHeaderFormat, long(version), delimiter_.c_str());
  return 1;
}

// Writes one .pxd row for each .pxf object, with the names separated by the delimiter from the
// open.
void CzonPXFExporter::Row(const pipObjectInfoStruct& info) {
  const std::string name = ExportQuoted(Field(info.name, sizeof info.name));
  const std::string name2 = ExportQuoted(Field(info.name2, sizeof info.name2));
  pxd_.Printf("%s%s%s\n", name.c_str(), delimiter_.c_str(), name2.c_str());
}

int32_t CzonPXFExporter::writePoint(const ExportObject& object) {
  const pipObjectInfoStruct& info = *object.info;
  if (info.kind != PIP_OBJECT_POINT) return -1;
  if (!NamesFit(object)) return -1;
  // Each part is taken as one point. Part i reads the i-th coordinate pair and gets its own row.
  for (int32_t i = 0; i < object.partCount; ++i) {
    Row(info);
    pxf_.Write("POINT  ");
    Point(object.coords + 2 * size_t(i));
  }
  // Written once, after all the points.
  pxf_.Printf("    Symbol (%ld,%ld,%ld)\n", long(info.styleA), long(info.recordNumber),
              long(info.styleB));
  return 1;
}

int32_t CzonPXFExporter::writeLine(const ExportObject& object) {
  const pipObjectInfoStruct& info = *object.info;
  if (info.kind != PIP_OBJECT_LINE) return -1;
  if (!NamesFit(object)) return -1;
  // The parts' points lie one after another in coords, so xy runs on from part to part.
  const int32_t* xy = object.coords;
  for (int32_t part = 0; part < object.partCount; ++part) {
    const int32_t count = object.partCounts[part];
    // Each part becomes its own PLINE object, so it needs its own row and Pen line.
    Row(info);
    pxf_.Printf("PLINE   %ld\n", long(count));
    for (int32_t i = 0; i < count; ++i, xy += 2) Point(xy);
    Pen(info);
  }
  return 1;
}

int32_t CzonPXFExporter::writeRegion(const ExportObject& object) {
  const pipObjectInfoStruct& info = *object.info;
  if (info.kind != PIP_OBJECT_REGION) return -1;
  if (!NamesFit(object)) return -1;
  // A region takes one row however many rings it has. Each ring's points follow its own count
  // line.
  Row(info);
  pxf_.Printf("REGION  %ld\n", long(object.partCount));
  const int32_t* xy = object.coords;
  for (int32_t part = 0; part < object.partCount; ++part) {
    const int32_t count = object.partCounts[part];
    pxf_.Printf("%ld\n", long(count));
    for (int32_t i = 0; i < count; ++i, xy += 2) Point(xy);
  }
  Pen(info);
  pxf_.Printf("    Brush (%ld, %ld, %ld)\n", long(info.brushPattern), long(info.brushColour),
              long(info.brushBackground));
  pxf_.Write("    Center ");
  // The Center line uses the info's x and y, not values computed from the rings.
  pxf_.Printf("%11.6f  %11.6f\n\n", ExportDegrees(info.x), ExportDegrees(info.y));
  return 1;
}

}  // namespace

std::unique_ptr<CzonExporter> MakePXFExporter(pipContext& owner) {
  return std::make_unique<CzonPXFExporter>(owner);
}
