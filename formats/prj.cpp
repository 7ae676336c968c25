#include "formats/prj.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <system_error>
#include <vector>

#include "formats/shellword.h"
#include "include/layerio.h"
#include "platform/env.h"

namespace formats {

namespace {

// The first bytes of the .prj at path; empty when it cannot be read.
std::string PrjText(const std::string& path) {
  constexpr size_t kPrjReadLimit = 4096;
  platform::Env& env = platform::Env::Current();
  const int fd = env.Open(path, platform::kRead);
  if (fd < 0) return std::string();
  std::string text(kPrjReadLimit, '\0');
  const int64_t got = env.Read(fd, text.data(), text.size());
  env.Close(fd);
  text.resize(got > 0 ? size_t(got) : 0);
  return text;
}

// The quoted name after the first "<keyword>[" of text whose keyword is
// one of keywords (in any letter case); empty when there is none.
std::string QuotedAfter(std::string_view text, std::initializer_list<std::string_view> keywords) {
  for (size_t open = text.find('['); open != std::string_view::npos;
       open = text.find('[', open + 1)) {
    size_t after = open;
    while (after > 0 && platform::AsciiIsSpace(text[after - 1])) --after;
    size_t start = after;
    while (start > 0 && (platform::AsciiIsAlpha(text[start - 1]) || text[start - 1] == '_'))
      --start;
    const std::string_view keyword = text.substr(start, after - start);
    bool wanted = false;
    for (std::string_view k : keywords)
      wanted = wanted || platform::AsciiEqualsIgnoreCase(keyword, k);
    if (!wanted) continue;
    const std::string_view rest = text.substr(open + 1);
    size_t quote = 0;
    while (quote < rest.size() && platform::AsciiIsSpace(rest[quote])) ++quote;
    if (quote >= rest.size() || rest[quote] != '"') return std::string();
    const size_t end = rest.find('"', quote + 1);
    if (end == std::string_view::npos) return std::string();
    return std::string(rest.substr(quote + 1, end - quote - 1));
  }
  return std::string();
}

bool StartsWith(std::string_view text, std::string_view start) {
  return text.substr(0, start.size()) == start;
}

}  // namespace

std::string PrjProjectedSystemName(const std::string& prj) {
  const std::string text = PrjText(prj);
  std::string_view rest(text);
  while (!rest.empty() && platform::AsciiIsSpace(rest.front())) rest.remove_prefix(1);
  const size_t open = rest.find('[');
  if (open == std::string_view::npos) return std::string();
  const std::string_view keyword = rest.substr(0, open);
  if (!platform::AsciiEqualsIgnoreCase(keyword, "PROJCS") &&
      !platform::AsciiEqualsIgnoreCase(keyword, "PROJCRS"))
    return std::string();
  std::string_view name = rest.substr(open + 1);
  const size_t quote = name.find('"');
  const size_t end = quote == std::string_view::npos ? quote : name.find('"', quote + 1);
  if (end == std::string_view::npos) return std::string(keyword);
  return std::string(name.substr(quote + 1, end - quote - 1));
}

std::string PrjDatumName(const std::string& prj) {
  const std::string text = PrjText(prj);
  std::string datum = QuotedAfter(text, {"DATUM", "GEODETICDATUM"});
  return datum.empty() ? QuotedAfter(text, {"ENSEMBLE"}) : datum;
}

std::string DatumFolded(std::string_view datum) {
  if (datum.size() > 2 && platform::AsciiEqualsIgnoreCase(datum.substr(0, 2), "D_"))
    datum.remove_prefix(2);
  std::string folded;
  for (char c : datum)
    if (platform::AsciiIsAlpha(c) || platform::AsciiIsDigit(c)) folded += platform::AsciiLower(c);
  return folded;
}

bool DatumNearWgs84(std::string_view datum) {
  const std::string name = DatumFolded(datum);
  for (std::string_view near : kDatumsNearWgs84)
    if (StartsWith(name, near)) return true;
  return false;
}

namespace {

// One KEYWORD[value, ..., CHILD[...], ...] of a WKT text: the values are
// the texts of quoted strings (without their quotes) and of numbers and
// bare words, as written.
struct WktNode {
  std::string keyword;
  std::vector<std::string> values;
  std::vector<WktNode> children;
};

// A reader of the WKT of a .prj, both bracket kinds of WKT 1 and the
// doubled quote of WKT 2; nesting deeper than a .prj goes is refused.
class WktReader {
 public:
  explicit WktReader(std::string_view text) : text_(text) {}

  // The node that starts the text; false when it is no WKT node.
  bool Read(WktNode* node) {
    SkipSpace();
    return Node(node, 0);
  }

 private:
  static constexpr int kDepthLimit = 16;

  void SkipSpace() {
    while (at_ < text_.size() && platform::AsciiIsSpace(text_[at_])) ++at_;
  }
  static bool WordChar(char c) {
    return platform::AsciiIsAlpha(c) || platform::AsciiIsDigit(c) || c == '_' || c == '.' ||
           c == '-' || c == '+';
  }
  std::string Word() {
    const size_t start = at_;
    while (at_ < text_.size() && WordChar(text_[at_])) ++at_;
    return std::string(text_.substr(start, at_ - start));
  }
  bool Quoted(std::string* out) {
    ++at_;  // the opening quote
    for (;;) {
      const size_t end = text_.find('"', at_);
      if (end == std::string_view::npos) return false;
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
    if (depth > kDepthLimit) return false;
    node->keyword = Word();
    SkipSpace();
    if (node->keyword.empty() || at_ >= text_.size() || (text_[at_] != '[' && text_[at_] != '('))
      return false;
    const char close = text_[at_] == '[' ? ']' : ')';
    ++at_;
    for (;;) {
      SkipSpace();
      if (at_ >= text_.size()) return false;
      if (text_[at_] == '"') {
        std::string value;
        if (!Quoted(&value)) return false;
        node->values.push_back(std::move(value));
      } else {
        const size_t start = at_;
        std::string word = Word();
        if (word.empty()) return false;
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
      if (at_ >= text_.size()) return false;
      if (text_[at_] == close) {
        ++at_;
        return true;
      }
      if (text_[at_] != ',') return false;
      ++at_;
    }
  }

  std::string_view text_;
  size_t at_ = 0;
};

bool KeywordIs(const WktNode& node, std::initializer_list<std::string_view> keywords) {
  for (std::string_view k : keywords)
    if (platform::AsciiEqualsIgnoreCase(node.keyword, k)) return true;
  return false;
}

// The first geographic system of the tree, depth first.
const WktNode* GeographicNode(const WktNode& node) {
  if (KeywordIs(node, {"GEOGCS", "GEOGCRS", "GEOGRAPHICCRS", "GEODCRS", "GEODETICCRS"}))
    return &node;
  for (const WktNode& child : node.children)
    if (const WktNode* found = GeographicNode(child)) return found;
  return nullptr;
}

// The number a value writes; false when it is none.
bool Number(const std::string& text, double* value) {
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, *value);
  return error == std::errc() && stop == end;
}

}  // namespace

std::string PrjAnglesNotDegrees(const std::string& prj) {
  const std::string text = PrjText(prj);
  WktNode root;
  if (!WktReader(text).Read(&root)) return std::string();
  const WktNode* geographic = GeographicNode(root);
  if (!geographic) return std::string();
  // The system's angle units: its own, and those of its axes (WKT 2).
  std::vector<const WktNode*> units;
  const WktNode* meridian = nullptr;
  for (const WktNode& child : geographic->children) {
    if (KeywordIs(child, {"UNIT", "ANGLEUNIT"})) units.push_back(&child);
    if (KeywordIs(child, {"PRIMEM", "PRIMEMERIDIAN"}) && !meridian) meridian = &child;
    if (KeywordIs(child, {"AXIS"}))
      for (const WktNode& unit : child.children)
        if (KeywordIs(unit, {"UNIT", "ANGLEUNIT"})) units.push_back(&unit);
  }
  constexpr double kRadiansADegree = 0.017453292519943295;
  std::string said;
  for (const WktNode* unit : units) {
    double factor = 0;
    if (unit->values.size() < 2 || !Number(unit->values[1], &factor) ||
        std::fabs(factor - kRadiansADegree) <= kRadiansADegree * 1e-6)
      continue;
    said = "in \"" + unit->values[0] + "\" (" + unit->values[1] + " radians)";
    break;
  }
  double longitude = 0;
  if (meridian && meridian->values.size() >= 2 && Number(meridian->values[1], &longitude) &&
      longitude != 0)
    said += (said.empty() ? "" : " ") + std::string("from the prime meridian \"") +
            meridian->values[0] + "\" (" + meridian->values[1] + ")";
  return said;
}

std::string ReprojectCommand(const std::string& input) {
  const std::string stem(platform::StemOf(input));
  return "ogr2ogr -t_srs EPSG:4326 " + ShellWord(stem + "_4326.shp") + " " + ShellWord(input);
}

std::string ProjectedInputText(const std::string& prj, const std::string& name,
                               const std::string& input) {
  return prj + " names the projected coordinate system \"" + name +
         "\". The input must be in degrees of longitude and latitude; reproject it first: " +
         ReprojectCommand(input);
}

std::string AnglesInputText(const std::string& prj, const std::string& angles,
                            const std::string& input) {
  return prj + " measures longitudes and latitudes " + angles +
         ". The input must be in degrees of longitude and latitude from Greenwich; reproject it "
         "first: " +
         ReprojectCommand(input);
}

std::string OtherDatumText(const std::string& prj, const std::string& datum,
                           const std::string& input) {
  return prj + " names the datum \"" + datum +
         "\", not WGS 84: its longitudes and latitudes are kept as they are, metres to hundreds "
         "of metres from where a point on WGS 84 (as GPS gives them) puts the same place "
         "(NAD27: about 45 m in Boston); to convert it first: " +
         ReprojectCommand(input);
}

namespace {

// The map-table library's ellipsoids of GRS 80 (0) and WGS 84 (28), and
// its "no datum" (29), which takes the longitudes and latitudes as they are.
constexpr int kEllipsoidGrs80 = 0;
constexpr int kEllipsoidWgs84 = 28;
constexpr int kEllipsoidNone = 29;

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

}  // namespace

TableDatumSaid TableDatumSaying(const TableDatum& datum) {
  if (datum.ellipsoid == kEllipsoidNone)
    return datum.primeMeridian == 0 ? TableDatumSaid::kNothing : TableDatumSaid::kRefusal;
  if ((datum.ellipsoid == kEllipsoidGrs80 || datum.ellipsoid == kEllipsoidWgs84) &&
      Unshifted(datum))
    return TableDatumSaid::kNothing;
  return TableDatumSaid::kWarning;
}

std::string TableDatumText(const std::string& table, const TableDatum& datum) {
  if (TableDatumSaying(datum) == TableDatumSaid::kRefusal)
    return table + " gives a prime meridian " + Shortest(datum.primeMeridian) +
           " degrees east of Greenwich without a datum, so its longitudes would be taken from "
           "Greenwich. The input must be in degrees of longitude and latitude from Greenwich, or "
           "name its datum";
  const std::string which =
      datum.number != 0
          ? "datum " + std::to_string(datum.number) + " of the map-table library"
          : "a datum of its own (ellipsoid " + std::to_string(datum.ellipsoid) + ", shifted " +
                Shortest(datum.dx) + ", " + Shortest(datum.dy) + ", " + Shortest(datum.dz) + " m)";
  return table + " is on " + which +
         ", not WGS 84: its objects are moved onto WGS 84 by the library's formula shift for "
         "that datum, which can leave them metres, for some datums tens of metres, from where a "
         "point on WGS 84 (as GPS gives them) puts the same place";
}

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

}  // namespace formats
