#include "formats/prj.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <system_error>
#include <vector>

#include "formats/shellword.h"
#include "formats/shown.h"
#include "include/layerio.h"
#include "platform/env.h"

namespace formats {

namespace {

bool StartsWith(std::string_view text, std::string_view start) {
  return text.substr(0, start.size()) == start;
}

// One KEYWORD[value, ..., CHILD[...], ...] of a WKT text: the values are
// the texts of quoted strings (without their quotes) and of numbers and
// bare words, as written.
struct WktNode {
  std::string keyword;
  std::vector<std::string> values;
  std::vector<WktNode> children;
};

// A reader of the WKT of a .prj: both bracket kinds of WKT 1, the doubled
// quote of WKT 2, and the further systems that ESRI writes after the first,
// separated by commas (a vertical system after the horizontal one).
class WktReader {
 public:
  explicit WktReader(std::string_view text) : text_(text) {}

  // The systems of the text, in order; false (fault() says why) when it is
  // no WKT that reads whole.
  bool Read(std::vector<WktNode>* nodes) {
    for (;;) {
      SkipSpace();
      nodes->emplace_back();
      if (!Node(&nodes->back(), 0)) return false;
      SkipSpace();
      if (at_ >= text_.size()) return true;
      if (text_[at_] != ',') return Stop();
      ++at_;
    }
  }

  const std::string& fault() const { return fault_; }

 private:
  // Deeper than any coordinate system nests (a bound compound system in
  // WKT 2 reaches about 10).
  static constexpr int kDepthLimit = 32;

  // Blanks, and the NUL bytes some writers pad a .prj with.
  void SkipSpace() {
    while (at_ < text_.size() && (platform::AsciiIsSpace(text_[at_]) || text_[at_] == '\0')) ++at_;
  }
  static bool WordChar(char c) {
    return platform::AsciiIsAlpha(c) || platform::AsciiIsDigit(c) || c == '_' || c == '.' ||
           c == '-' || c == '+' || c == ':';
  }
  std::string Word() {
    const size_t start = at_;
    while (at_ < text_.size() && WordChar(text_[at_])) ++at_;
    return std::string(text_.substr(start, at_ - start));
  }
  // False, with what stops the reading: the end of the text, or a byte that
  // no WKT has there (counted from 1).
  bool Stop() {
    if (fault_.empty())
      fault_ = at_ >= text_.size() ? "it ends before its WKT does"
                                   : "it is no WKT from byte " + std::to_string(at_ + 1) + " on";
    return false;
  }
  bool Quoted(std::string* out) {
    ++at_;  // the opening quote
    for (;;) {
      const size_t end = text_.find('"', at_);
      if (end == std::string_view::npos) {
        at_ = text_.size();
        return Stop();
      }
      *out += text_.substr(at_, end - at_);
      at_ = end + 1;
      if (at_ < text_.size() && text_[at_] == '"') {
        *out += '"';
        ++at_;
        continue;
      }
      return true;
    }
  }
  bool Node(WktNode* node, int depth) {
    if (depth > kDepthLimit) {
      fault_ = "it nests deeper than a coordinate system does";
      return false;
    }
    node->keyword = Word();
    SkipSpace();
    if (node->keyword.empty() || at_ >= text_.size() || (text_[at_] != '[' && text_[at_] != '('))
      return Stop();
    const char close = text_[at_] == '[' ? ']' : ')';
    ++at_;
    for (;;) {
      SkipSpace();
      if (at_ >= text_.size()) return Stop();
      if (text_[at_] == '"') {
        std::string value;
        if (!Quoted(&value)) return false;
        node->values.push_back(std::move(value));
      } else {
        const size_t start = at_;
        std::string word = Word();
        if (word.empty()) return Stop();
        SkipSpace();
        if (at_ < text_.size() && (text_[at_] == '[' || text_[at_] == '(')) {
          at_ = start;
          node->children.emplace_back();
          if (!Node(&node->children.back(), depth + 1)) return false;
        } else {
          node->values.push_back(std::move(word));
        }
      }
      SkipSpace();
      if (at_ >= text_.size()) return Stop();
      if (text_[at_] == close) {
        ++at_;
        return true;
      }
      if (text_[at_] != ',') return Stop();
      ++at_;
    }
  }

  std::string_view text_;
  size_t at_ = 0;
  std::string fault_;
};

bool KeywordIs(const WktNode& node, std::initializer_list<std::string_view> keywords) {
  for (std::string_view k : keywords)
    if (platform::AsciiEqualsIgnoreCase(node.keyword, k)) return true;
  return false;
}

// The kinds of coordinate system by the keyword that starts one, in WKT 1
// (GDAL's and ESRI's) and WKT 2 (2015 and 2019, long and short forms).
enum class Family {
  kNone,
  kProjected,
  kGeodetic,  // geographic, or geocentric by its axes
  kOther,     // no longitude and latitude: kind says what
  kCompound,  // judged by its first part
  kBound,     // judged by its source
  kMetadata,  // judged by its system
};
struct Keyword {
  std::string_view word;
  Family family;
  std::string_view kind;  // kOther
};
// clang-format off
constexpr Keyword kKeywords[] = {
    {"PROJCS", Family::kProjected, ""}, {"PROJCRS", Family::kProjected, ""},
    {"PROJECTEDCRS", Family::kProjected, ""}, {"DERIVEDPROJCRS", Family::kProjected, ""},
    {"DERIVEDPROJECTEDCRS", Family::kProjected, ""},
    {"GEOGCS", Family::kGeodetic, ""}, {"GEOGCRS", Family::kGeodetic, ""},
    {"GEOGRAPHICCRS", Family::kGeodetic, ""}, {"GEODCRS", Family::kGeodetic, ""},
    {"GEODETICCRS", Family::kGeodetic, ""},
    {"GEOCCS", Family::kOther, "geocentric"},
    {"VERT_CS", Family::kOther, "vertical"}, {"VERTCS", Family::kOther, "vertical"},
    {"VERTCRS", Family::kOther, "vertical"}, {"VERTICALCRS", Family::kOther, "vertical"},
    {"LOCAL_CS", Family::kOther, "local"}, {"ENGCRS", Family::kOther, "engineering"},
    {"ENGINEERINGCRS", Family::kOther, "engineering"}, {"FITTED_CS", Family::kOther, "fitted"},
    {"IMAGECRS", Family::kOther, "image"}, {"PARAMETRICCRS", Family::kOther, "parametric"},
    {"TIMECRS", Family::kOther, "temporal"},
    {"COMPD_CS", Family::kCompound, ""}, {"COMPOUNDCRS", Family::kCompound, ""},
    {"BOUNDCRS", Family::kBound, ""}, {"COORDINATEMETADATA", Family::kMetadata, ""},
};
// clang-format on

const Keyword* KeywordOf(const WktNode& node) {
  for (const Keyword& k : kKeywords)
    if (platform::AsciiEqualsIgnoreCase(node.keyword, k.word)) return &k;
  return nullptr;
}

// The first child that is a coordinate system; null when there is none.
const WktNode* FirstSystem(const WktNode& node) {
  for (const WktNode& child : node.children)
    if (KeywordOf(child)) return &child;
  return nullptr;
}

const WktNode* ChildOf(const WktNode& node, std::initializer_list<std::string_view> keywords) {
  for (const WktNode& child : node.children)
    if (KeywordIs(child, keywords)) return &child;
  return nullptr;
}

// The name a node gives (its first value), or its keyword when it gives none.
std::string NameOf(const WktNode& node) {
  return node.values.empty() ? node.keyword : node.values[0];
}

// The number a value writes; false when it is none.
bool Number(std::string_view text, double* value) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, *value);
  return error == std::errc() && stop == end && std::isfinite(*value);
}

// Letters and digits only, in lower case.
std::string Folded(std::string_view text) {
  std::string folded;
  for (char c : text)
    if (platform::AsciiIsAlpha(c) || platform::AsciiIsDigit(c)) folded += platform::AsciiLower(c);
  return folded;
}

constexpr double kRadiansADegree = 0.017453292519943295;

// A prime meridian's longitude in degrees, as %.9g writes it: WKT 2 gives
// it in the unit it names (grads from Paris: 2.5969213), WKT 1 in degrees
// as GDAL and ESRI write it (2.33722917), so both read as one value.
std::string MeridianDegrees(const WktNode& meridian, double longitude) {
  for (const WktNode& unit : meridian.children) {
    double factor = 0;
    if (KeywordIs(unit, {"ANGLEUNIT", "UNIT"}) && unit.values.size() >= 2 &&
        Number(unit.values[1], &factor) && factor > 0)
      longitude = longitude * factor / kRadiansADegree;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", longitude);
  return text;
}

// How a geographic system measures its angles when that is not in degrees
// from Greenwich, in the words of PrjReading::angles; empty when it is.
std::string AnglesOf(const WktNode& geographic) {
  // The system's angle units: its own, and those of its axes (WKT 2) but a
  // height's.
  std::vector<const WktNode*> units;
  const WktNode* meridian = nullptr;
  for (const WktNode& child : geographic.children) {
    if (KeywordIs(child, {"UNIT", "ANGLEUNIT"})) units.push_back(&child);
    if (KeywordIs(child, {"PRIMEM", "PRIMEMERIDIAN"}) && !meridian) meridian = &child;
    if (KeywordIs(child, {"AXIS"})) {
      const bool height = child.values.size() >= 2 &&
                          (Folded(child.values[1]) == "up" || Folded(child.values[1]) == "down");
      for (const WktNode& unit : child.children)
        if (KeywordIs(unit, {"ANGLEUNIT"}) || (!height && KeywordIs(unit, {"UNIT"})))
          units.push_back(&unit);
    }
  }
  std::string said;
  for (const WktNode* unit : units) {
    double factor = 0;
    if (unit->values.size() >= 2 && Number(unit->values[1], &factor)) {
      if (std::fabs(factor - kRadiansADegree) <= kRadiansADegree * 1e-6) continue;
      said = "in \"" + Shown(unit->values[0]) + "\" (" + unit->values[1] + " radians)";
    } else {
      // A unit without its factor is known by its name alone.
      const std::string name = unit->values.empty() ? "" : Folded(unit->values[0]);
      if (name == "degree" || name == "degrees" || name == "deg") continue;
      said = "in \"" + Shown(unit->values.empty() ? unit->keyword : unit->values[0]) + "\"";
    }
    break;
  }
  if (meridian) {
    double longitude = 0;
    const bool number = meridian->values.size() >= 2 && Number(meridian->values[1], &longitude);
    const std::string name = meridian->values.empty() ? "" : meridian->values[0];
    if (number ? longitude != 0 : Folded(name) != "greenwich")
      said += (said.empty() ? "" : " ") + std::string("from the prime meridian \"") + Shown(name) +
              "\"" + (number ? " (" + MeridianDegrees(*meridian, longitude) + " degrees)" : "");
  }
  return said;
}

// The verdict of a geodetic system: derived (a rotated pole), on axes that
// are no longitude and latitude, in other angles, or degrees on its datum.
void JudgeGeodetic(const WktNode& node, PrjReading* reading) {
  reading->system = NameOf(node);
  if (ChildOf(node, {"BASEGEOGCRS", "BASEGEODCRS", "DERIVINGCONVERSION"})) {
    reading->verdict = PrjVerdict::kOtherSystem;
    reading->kind = "derived geographic";
    return;
  }
  if (const WktNode* cs = ChildOf(node, {"CS"}); cs && !cs->values.empty()) {
    const std::string type = Folded(cs->values[0]);
    if (type != "ellipsoidal") {
      reading->verdict = PrjVerdict::kOtherSystem;
      reading->kind = type == "cartesian" ? "geocentric" : Shown(type);
      return;
    }
  }
  reading->angles = AnglesOf(node);
  if (!reading->angles.empty()) {
    reading->verdict = PrjVerdict::kAngles;
    return;
  }
  reading->verdict = PrjVerdict::kDegrees;
  reading->system.clear();
  const WktNode* datum = ChildOf(node, {"DATUM", "GEODETICDATUM", "TRF"});
  if (!datum) datum = ChildOf(node, {"ENSEMBLE"});
  if (datum && !datum->values.empty()) reading->datum = datum->values[0];
}

void Judge(const WktNode& node, PrjReading* reading) {
  const Keyword* keyword = KeywordOf(node);
  const WktNode* part = nullptr;
  switch (keyword ? keyword->family : Family::kNone) {
    case Family::kNone:
      reading->verdict = PrjVerdict::kNotWkt;
      reading->fault = "its " + Shown(node.keyword) + "[ names no coordinate system";
      return;
    case Family::kProjected:
      reading->verdict = PrjVerdict::kProjected;
      reading->system = NameOf(node);
      return;
    case Family::kGeodetic:
      JudgeGeodetic(node, reading);
      return;
    case Family::kOther:
      reading->verdict = PrjVerdict::kOtherSystem;
      reading->kind = keyword->kind;
      reading->system = NameOf(node);
      return;
    case Family::kCompound:
    case Family::kMetadata:
      part = FirstSystem(node);
      break;
    case Family::kBound:
      if (const WktNode* source = ChildOf(node, {"SOURCECRS"})) part = FirstSystem(*source);
      break;
  }
  if (!part) {
    reading->verdict = PrjVerdict::kNotWkt;
    reading->fault = "its " + Shown(node.keyword) + "[ holds no coordinate system to judge";
    return;
  }
  Judge(*part, reading);
}

// A command that converts the input from a system that PROJ can convert
// from; for the kinds it cannot (no longitude and latitude, or heights
// alone), the one that names the system the coordinates are really in.
bool Convertible(const PrjReading& prj) {
  return prj.verdict != PrjVerdict::kOtherSystem || prj.kind == "geocentric" ||
         prj.kind == "derived geographic" || prj.kind == "spherical";
}

// "ogr2ogr [-s_srs <source>] -t_srs EPSG:4326 <name>_4326.shp <input>":
// the conversion of the shapefile input into degrees on WGS 84, written in
// the current folder; source as the shell is to read it, empty for none.
std::string ConversionCommand(const std::string& source, const std::string& input) {
  const std::string name(platform::StemOf(platform::BaseNameOf(input)));
  return "ogr2ogr " + (source.empty() ? std::string() : "-s_srs " + source + " ") +
         "-t_srs EPSG:4326 " + ShellWord(name + "_4326.shp") + " " + ShellWord(input);
}

// "<prj> names the <kind> coordinate system "<name>". The input must be ...".
std::string SystemText(const PrjReading& prj, const std::string& kind, const std::string& input,
                       bool command) {
  std::string text = prj.path + " names the " + kind + " coordinate system \"" + Shown(prj.system) +
                     "\". The input must be in degrees of longitude and latitude";
  if (!command) return text + ".";
  if (Convertible(prj)) return text + "; reproject it first: " + ReprojectCommand(prj, input);
  return text +
         "; if it is in a system of longitude and latitude or of a projection, reproject "
         "it first, naming that system: " +
         ConversionCommand("EPSG:<code>", input);
}

// A .prj that says nothing that can be read: head, and what follows.
std::string UnknownText(const std::string& head, const std::string& input, bool command) {
  const std::string text = head + ", so what the coordinates of " + input + " are is not known";
  if (!command) return text + ".";
  return text +
         ". Write their coordinate system into it, or remove it if they are degrees of longitude "
         "and latitude on WGS 84";
}

}  // namespace

std::string PrjPathOf(std::string_view input) {
  return platform::Env::Current().ResolveExisting(std::string(platform::StemOf(input)) + ".prj");
}

PrjReading ReadPrjText(std::string_view text) {
  PrjReading reading;
  // A byte order mark some writers put first.
  if (StartsWith(text, "\xEF\xBB\xBF")) text.remove_prefix(3);
  size_t first = 0;
  while (first < text.size() && (platform::AsciiIsSpace(text[first]) || text[first] == '\0'))
    ++first;
  if (first == text.size()) {
    reading.verdict = PrjVerdict::kEmpty;
    return reading;
  }
  std::vector<WktNode> systems;
  WktReader reader(text);
  if (!reader.Read(&systems)) {
    reading.verdict = PrjVerdict::kNotWkt;
    reading.fault = reader.fault();
    return reading;
  }
  Judge(systems.front(), &reading);
  reading.wkt1 = KeywordIs(systems.front(), {"GEOGCS", "PROJCS", "COMPD_CS"});
  return reading;
}

PrjReading ReadPrj(std::string_view input) {
  platform::Env& env = platform::Env::Current();
  const std::string path = PrjPathOf(input);
  PrjReading reading;
  reading.path = path;
  platform::FileInfo info;
  if (env.RawStat(path, &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return reading;
    reading.verdict = PrjVerdict::kUnreadable;
    reading.fault = platform::ErrnoText(errno);
    return reading;
  }
  const int fd = env.Open(path, platform::kRead);
  if (fd < 0) {
    reading.verdict = PrjVerdict::kUnreadable;
    reading.fault = platform::ErrnoText(errno);
    return reading;
  }
  std::string text(kPrjReadLimit + 1, '\0');
  const int64_t got = env.Read(fd, text.data(), text.size());
  const int error = errno;
  env.Close(fd);
  if (got < 0) {
    reading.verdict = PrjVerdict::kUnreadable;
    reading.fault = platform::ErrnoText(error);
    return reading;
  }
  if (size_t(got) > kPrjReadLimit) {
    reading.verdict = PrjVerdict::kTooLarge;
    return reading;
  }
  text.resize(size_t(got));
  reading = ReadPrjText(text);
  reading.path = path;
  return reading;
}

bool PrjPasses(const PrjReading& prj) {
  return prj.verdict == PrjVerdict::kAbsent || prj.verdict == PrjVerdict::kDegrees;
}

std::string PrjRefusalText(const PrjReading& prj, const std::string& input, bool command) {
  switch (prj.verdict) {
    case PrjVerdict::kAbsent:
    case PrjVerdict::kDegrees:
      return {};
    case PrjVerdict::kProjected:
      return SystemText(prj, "projected", input, command);
    case PrjVerdict::kOtherSystem:
      return SystemText(prj, prj.kind, input, command);
    case PrjVerdict::kAngles: {
      const std::string text = prj.path + " measures longitudes and latitudes " + prj.angles +
                               ". The input must be in degrees of longitude and latitude from "
                               "Greenwich";
      if (!command) return text + ".";
      return text + "; reproject it first: " + ReprojectCommand(prj, input);
    }
    case PrjVerdict::kUnreadable:
      return UnknownText(prj.path + " cannot be read (" + prj.fault + ")", input, command);
    case PrjVerdict::kEmpty:
      return UnknownText(prj.path + " is empty", input, command);
    case PrjVerdict::kTooLarge:
      return UnknownText(prj.path + " is larger than the " + std::to_string(kPrjReadLimit) +
                             " bytes a .prj is read to",
                         input, command);
    case PrjVerdict::kNotWkt:
      return UnknownText(prj.path + " is no coordinate system in WKT (" + prj.fault + ")", input,
                         command);
  }
  return {};
}

std::string DatumFolded(std::string_view datum) {
  if (datum.size() > 2 && platform::AsciiEqualsIgnoreCase(datum.substr(0, 2), "D_"))
    datum.remove_prefix(2);
  return Folded(datum);
}

bool DatumNearWgs84(std::string_view datum) {
  const std::string name = DatumFolded(datum);
  for (std::string_view near : kDatumsNearWgs84)
    if (StartsWith(name, near)) return true;
  return false;
}

std::string ReprojectCommand(const PrjReading& prj, const std::string& input) {
  return ConversionCommand(prj.wkt1 ? std::string() : ShellWord(prj.path), input);
}

std::string LonLatClauseOn(int datum) {
  return "CoordSys Earth Projection 1, " + std::to_string(datum);
}

namespace {

// The map-table library's ellipsoids of GRS 80 (0) and WGS 84 (28), and
// its "no datum" (29), which takes the longitudes and latitudes as they are.
constexpr int kEllipsoidGrs80 = 0;
constexpr int kEllipsoidWgs84 = 28;
constexpr int kEllipsoidNone = 29;

// The datums of the map-table library known by name: a .prj's datum of one
// of these names is read as the library's datum of that number, and a
// table on one is said by its name. Whether the library's formula shift
// puts points nearer to where WGS 84 has them than they are, and by how
// much, was measured against PROJ 9.1 (cs2cs from the datum's EPSG system
// to EPSG:4326, distances by geod; docs/gsbbuild.md gives the figures):
// the NAD27 counties of North Carolina lie 15 to 34 m from where PROJ puts
// them and the shift brings every vertex within 0.01 m; WGS 72's shift
// leaves points 14 m away on average over the globe (25 at most) where
// they are 13 (18) as they are, so they stay.
struct KnownDatum {
  int number;
  const char* name;
  std::initializer_list<std::string_view> folded;  // the names a .prj gives it, folded
  bool moved;
  const char* apart;  // how far the datum lies from WGS 84
  // kMoved: how near the shift brings the points to where PROJ 9.1 (Debian
  // 12, without grids) moves them, over the lands the datum is used in, as
  // measured (docs/projections.md): PROJ takes the transformation of each
  // point's own region, the library one shift for the whole datum.
  const char* near;
};
const KnownDatum kKnownDatums[] = {
    {62,
     "NAD27",
     {"northamerican1927", "nad27", "northamericandatum1927"},
     true,
     "about 45 m in Boston",
     "to within 19 m of where PROJ moves them in the conterminous United States, 26 m in "
     "Canada and 60 m in Alaska"},
    {28,
     "ED50",
     {"european1950", "ed50", "europeandatum1950"},
     true,
     "about 140 m in Paris",
     "to within 17 m of where PROJ moves them in Europe and the Middle East, 29 m in North "
     "Africa"},
    {79,
     "OSGB36",
     {"osgb1936", "osgb36", "ordnancesurveyofgreatbritain1936"},
     true,
     "about 125 m in London",
     "to within 17 m of where PROJ moves them in Great Britain"},
    {97,
     "Tokyo",
     {"tokyo", "tokyodatum"},
     true,
     "about 460 m in Tokyo",
     "to within 16 m of where PROJ moves them in Japan, Korea and Taiwan"},
    {103, "WGS 72", {"wgs1972", "wgs72", "worldgeodeticsystem1972"}, false, "6 to 18 m", ""},
};

const KnownDatum* KnownByNumber(int number) {
  for (const KnownDatum& known : kKnownDatums)
    if (known.number == number) return &known;
  return nullptr;
}

const KnownDatum* KnownByName(std::string_view name) {
  const std::string folded = DatumFolded(name);
  for (const KnownDatum& known : kKnownDatums)
    for (std::string_view n : known.folded)
      if (folded == n) return &known;
  return nullptr;
}

bool Unshifted(const TableDatum& d) {
  return d.dx == 0 && d.dy == 0 && d.dz == 0 && d.rx == 0 && d.ry == 0 && d.rz == 0 &&
         d.scale == 0 && d.primeMeridian == 0;
}

// A double as %g writes it.
std::string Shortest(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// What the source is on: "nc.prj names the datum "D_North_American_1927",
// NAD27 (datum 62 of the map-table library)", "t.TAB is on datum 12 of the
// map-table library", ...
std::string SourceOn(const DatumSource& source, const KnownDatum* known) {
  const std::string library = known
                                  ? std::string(known->name) + " (datum " +
                                        std::to_string(known->number) + " of the map-table library)"
                                  : "";
  if (!source.table)
    return source.file + " names the datum \"" + Shown(source.named) + "\"" +
           (known ? ", " + library : "");
  if (known) return source.file + " is on " + library;
  const TableDatum& d = source.datum;
  if (d.number != 0)
    return source.file + " is on datum " + std::to_string(d.number) + " of the map-table library";
  return source.file + " is on a datum of its own (ellipsoid " + std::to_string(d.ellipsoid) +
         ", shifted " + Shortest(d.dx) + ", " + Shortest(d.dy) + ", " + Shortest(d.dz) + " m)";
}

}  // namespace

TableDatum TableDatumOf(const PXCoordSys& system) {
  const uint8_t* record = system.u.bytes + PX_COORDSYS_DATUM;
  TableDatum datum;
  double shift[7];
  std::memcpy(shift, record + PX_DATUM_SHIFT, sizeof shift);
  std::memcpy(&datum.primeMeridian, record + PX_DATUM_PRIME_MERIDIAN, sizeof datum.primeMeridian);
  uint16_t number = 0;
  std::memcpy(&number, record + PX_DATUM_NUMBER, sizeof number);
  datum.number = number;
  datum.ellipsoid = record[PX_DATUM_ELLIPSOID];
  datum.dx = shift[0], datum.dy = shift[1], datum.dz = shift[2];
  datum.rx = shift[3], datum.ry = shift[4], datum.rz = shift[5];
  datum.scale = shift[6];
  return datum;
}

DatumSource DatumSourceOfPrj(const PrjReading& prj, const std::string& input) {
  DatumSource source;
  source.file = prj.path;
  source.command = ReprojectCommand(prj, input);
  if (prj.verdict != PrjVerdict::kDegrees || prj.datum.empty() || DatumNearWgs84(prj.datum))
    return source;
  source.named = prj.datum;
  if (const KnownDatum* known = KnownByName(prj.datum)) source.datum.number = known->number;
  return source;
}

DatumSource DatumSourceOfTable(const std::string& table, const PXCoordSys& system) {
  DatumSource source;
  source.file = table;
  source.table = true;
  uint16_t projection = 0;
  std::memcpy(&projection, system.u.bytes + PX_COORDSYS_PROJECTION, sizeof projection);
  if (projection == 0) {
    source.datum.ellipsoid = kEllipsoidNone;  // no datum to say
    return source;
  }
  source.datum = TableDatumOf(system);
  return source;
}

DatumWords DatumWordsOf(const DatumSource& source) {
  DatumWords words;
  const TableDatum& d = source.datum;
  if (source.table) {
    if (d.ellipsoid == kEllipsoidNone) {
      if (d.primeMeridian == 0) return words;
      words.verdict = DatumVerdict::kRefused;
      words.text = source.file + " gives a prime meridian " + Shortest(d.primeMeridian) +
                   " degrees east of Greenwich without a datum, so its longitudes would be taken "
                   "from Greenwich. The input must be in degrees of longitude and latitude from "
                   "Greenwich, or name its datum";
      return words;
    }
    if ((d.ellipsoid == kEllipsoidGrs80 || d.ellipsoid == kEllipsoidWgs84) && Unshifted(d))
      return words;
  } else if (source.named.empty()) {
    return words;
  }
  const KnownDatum* known = d.number != 0 ? KnownByNumber(d.number) : nullptr;
  // A table's datum the library knows by number is moved as the library
  // moves it; a .prj's only when its name is one of the library's.
  const bool moved = known ? known->moved : source.table;
  words.verdict = moved ? DatumVerdict::kMoved : DatumVerdict::kKept;
  words.text = SourceOn(source, known) + ", not WGS 84: its points are ";
  if (moved && known) {
    words.text += "moved onto WGS 84 by the map-table library's formula shift for that datum (" +
                  std::string(known->name) + ": " + known->apart + "), " + known->near;
  } else if (moved) {
    words.text +=
        "moved onto WGS 84 by the map-table library's formula shift for that datum, which can "
        "leave them metres, for some datums tens of metres, from where a point on WGS 84 (as "
        "GPS gives them) puts the same place";
  } else if (known) {
    words.text += "kept as they are (" + std::string(known->name) + ": " + known->apart +
                  " from WGS 84), as the map-table library's formula shift for that datum would "
                  "not bring them nearer";
  } else {
    words.text +=
        "kept as they are, metres to hundreds of metres from where a point on WGS 84 (as GPS "
        "gives them) puts the same place";
  }
  if (!moved && !source.table) words.text += "; to convert it first: " + source.command;
  return words;
}

}  // namespace formats
