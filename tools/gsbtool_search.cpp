// gsbtool's searches of the points on standard input: contains (the
// objects containing each point, with attributes asked for), nearest (the k
// nearest point objects within the search distance), distance (feet to one
// object's border), and radius and knearest (the point objects within a
// radius, or the k nearest, through the radius search).
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/shown.h"
#include "platform/env.h"
#include "tools/gsbtool_common.h"
#include "zonelib.h"

namespace gsbtool {

namespace {

// The most answers one nearest search gives, and the search distances (feet)
// the library takes.
constexpr long kMostNearest = 65536;
constexpr long kLeastSearchFeet = 2738;
constexpr long kMostSearchFeet = 36521358;

// A whole decimal number from lowest to highest, the whole text; false
// otherwise.
bool WholeNumber(std::string_view text, long lowest, long highest, long* out) {
  long value = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size()) return false;
  if (value < lowest || value > highest) return false;
  *out = value;
  return true;
}

// The farthest a point lies from the origin, in millionths: longitude from
// -180 to 180, latitude from -90 to 90.
constexpr int32_t kMostLongitude = 180000000;
constexpr int32_t kMostLatitude = 90000000;

// What a line of points holds.
enum class PointLine { kBlank, kPoint, kNotAPoint, kOffTheEarth };

// Reads text (its line end taken off) as a point: two numbers, degrees of
// longitude and latitude, separated by blanks (spaces or tabs), blanks
// before and after allowed. Anything else is no point: a third word, a
// comma (a decimal comma would read "-78,64 35,78" as other numbers), a
// number the engine cannot hold. A point beyond longitude +-180 or latitude
// +-90 is off the earth, why set to say which. shown is the point as read
// (the two numbers, one blank between them).
PointLine ReadPointLine(std::string_view text, std::string* shown, int32_t* x, int32_t* y,
                        std::string* why) {
  std::vector<std::string_view> words;
  size_t at = 0;
  while (at < text.size()) {
    if (text[at] == ' ' || text[at] == '\t') {
      ++at;
      continue;
    }
    const size_t end = std::min(text.find_first_of(" \t", at), text.size());
    words.push_back(text.substr(at, end - at));
    at = end;
  }
  if (words.empty()) return PointLine::kBlank;
  if (words.size() != 2 || !Millionths(words[0], x) || !Millionths(words[1], y))
    return PointLine::kNotAPoint;
  shown->assign(words[0]);
  *shown += ' ';
  shown->append(words[1]);
  if (*x < -kMostLongitude || *x > kMostLongitude) {
    *why = "longitude outside -180 to 180";
    return PointLine::kOffTheEarth;
  }
  if (*y < -kMostLatitude || *y > kMostLatitude) {
    *why = "latitude outside -90 to 90";
    return PointLine::kOffTheEarth;
  }
  return PointLine::kPoint;
}

// The points of standard input, one a line. Every line gets one line of
// output, so answers stay in step with the lines asked: a blank line an
// empty line, a line that holds no point "<text>: not a point", a point off
// the earth "<point>: longitude outside -180 to 180" (or latitude), each
// said on standard error too; the run then ends with 1.
class PointReader {
 public:
  // Standard input is read through a buffer of its own (not a character at
  // a time through the C library's) and untied from standard output, which
  // is flushed only when the next line is not there yet: a caller that
  // writes a point and waits for its answer gets it, and a file of points
  // costs a write per buffer of answers instead of one per line.
  PointReader() {
    std::ios::sync_with_stdio(false);
    std::cin.tie(nullptr);
    if (platform::StandardInputIsTerminal())
      std::fprintf(stderr,
                   "gsbtool: reading points from the terminal: longitude and latitude in "
                   "degrees, one point a line; Ctrl-D ends\n");
  }

  // The next point; false at the end of the input.
  bool Next(std::string* line, int32_t* x, int32_t* y) {
    while (Waiting(), std::getline(std::cin, *line)) {
      if (!line->empty() && line->back() == '\r') line->pop_back();
      std::string shown, why;
      switch (ReadPointLine(*line, &shown, x, y, &why)) {
        case PointLine::kBlank:
          std::printf("\n");
          continue;
        case PointLine::kPoint:
          *line = shown;
          return true;
        case PointLine::kNotAPoint:
          std::fprintf(stderr, "gsbtool: not a point: %s\n", line->c_str());
          std::printf("%s: not a point\n", line->c_str());
          break;
        case PointLine::kOffTheEarth:
          std::fprintf(stderr, "gsbtool: %s: %s\n", shown.c_str(), why.c_str());
          std::printf("%s: %s\n", shown.c_str(), why.c_str());
          break;
      }
      bad_ = true;
    }
    return false;
  }
  // The run's exit value: 1 once a line held no point on the earth.
  int Result(int result) const { return result == 0 && bad_ ? 1 : result; }

 private:
  static void Waiting() {
    if (std::cin.rdbuf()->in_avail() <= 0) std::fflush(stdout);
  }

  bool bad_ = false;
};

// The fields asked for that the file's attribute file holds; each one it
// does not hold is reported once, here, and left out of the answers.
// A word that names no attribute but a file is a file of points given
// where standard input is meant: false (said) for the first such word.
std::vector<std::string> KnownFields(const OpenFile& f, const std::string& path,
                                     const std::vector<std::string>& fields, bool* wrong) {
  *wrong = false;
  if (fields.empty()) return fields;
  int32_t count = 0;
  const bool attributes = pipObjectGetAttributeCount(f.file(), &count) == 1;
  std::vector<std::string> known;
  for (const std::string& field : fields) {
    pipAttributeInfoStruct a;
    // Before any search there is no current row: 0 for a field that exists.
    if (attributes && pipObjectGetAttributeInfoByName(f.file(), field.c_str(), &a) >= 0) {
      known.push_back(field);
      continue;
    }
    platform::FileInfo info;
    if (platform::Env::Current().PathStat(field, &info) == 0) {
      std::fprintf(stderr,
                   "gsbtool: %s is a file, not an attribute of %s: points are read from "
                   "standard input (gsbtool contains %s < %s)\n",
                   field.c_str(), path.c_str(), path.c_str(), field.c_str());
      *wrong = true;
      return {};
    }
    if (attributes)
      std::fprintf(stderr, "gsbtool: %s: no attribute named %s\n", path.c_str(), field.c_str());
  }
  if (!attributes)
    std::fprintf(stderr, "gsbtool: %s has no attribute file: no fields are shown\n", path.c_str());
  return known;
}

// " FIELD=value" for each field asked for, of the current object ("?" for
// a row without a value).
std::string Attributes(const OpenFile& f, const std::vector<std::string>& fields) {
  std::string text;
  for (const std::string& field : fields) {
    pipAttributeInfoStruct a;
    text += " " + formats::ShownAsciiControls(field) + "=";
    if (pipObjectGetAttributeInfoByName(f.file(), field.c_str(), &a) == 1)
      text += f.Show(a.value);
    else
      text += "?";
  }
  return text;
}

// For each point of standard input: the point, then each hit of the search
// that first(x, y, name) begins, named and described by describe(x, y), or
// "-" for none, then what after(hits) adds. The hits are counted, not
// judged by the text so far: an object whose name is empty is a hit too.
template <class First, class Describe, class After>
int EachPoint(const OpenFile& f, First first, Describe describe, After after) {
  PointReader points;
  std::string line;
  int32_t x, y;
  char name[kNameSize];
  while (points.Next(&line, &x, &y)) {
    std::string hits;
    long found = 0;
    int32_t r = first(x, y, name);
    for (; r > 0; r = pipObjectFindNext(f.file(), name, kNameSize), ++found)
      hits += (found == 0 ? "" : "; ") + f.ShowName(name) + describe(x, y);
    if (r < 0) return f.Fail("searching");
    std::printf("%s: %s%s\n", line.c_str(), found == 0 ? "-" : hits.c_str(), after(found).c_str());
  }
  return points.Result(0);
}

// nearest's words after the file: k and the criteria, in that order, and
// anywhere among them the search distance (--distance or -d and feet).
struct NearestQuery {
  long k = 0;
  std::optional<std::string> criteria;  // a copy: the words it came from are gone by the search
  long feet = 0;                        // 0: the file's own
};

bool ParseNearest(const std::vector<std::string>& words, NearestQuery* query) {
  std::vector<const std::string*> plain;
  for (size_t i = 0; i < words.size(); ++i) {
    if (words[i] != "--distance" && words[i] != "-d") {
      plain.push_back(&words[i]);
      continue;
    }
    if (i + 1 == words.size() ||
        !WholeNumber(words[i + 1], kLeastSearchFeet, kMostSearchFeet, &query->feet)) {
      std::fprintf(stderr, "gsbtool: the search distance must be whole feet from %ld to %ld\n",
                   kLeastSearchFeet, kMostSearchFeet);
      return false;
    }
    ++i;
  }
  if (plain.empty() || plain.size() > 2) {
    std::fprintf(stderr, "gsbtool: wrong number of words for nearest\n");
    return false;
  }
  if (!WholeNumber(*plain[0], 1, kMostNearest, &query->k)) {
    std::fprintf(stderr, "gsbtool: k must be a whole number from 1 to %ld, not '%s'\n",
                 kMostNearest, plain[0]->c_str());
    return false;
  }
  if (plain.size() == 2) query->criteria = *plain[1];
  return true;
}

int Nearest(const std::string& path, NearestQuery query) {
  OpenFile f(path);
  if (!f.ok()) return 1;
  // Criteria compare with the file's texts, in the code page they are in.
  if (query.criteria) {
    std::string stored;
    if (!f.Take(*query.criteria, "criteria", &stored)) return 1;
    query.criteria = stored;
  }
  if (query.feet != 0 && pipObjectSetSearchDistance(f.file(), uint32_t(query.feet)) != 1)
    return f.Fail("setting the search distance");
  const long feet = pipObjectGetSearchDistance(f.file());
  // A criterion that cannot be read fails before the first point, as it
  // would at every point: also when no point comes.
  if (query.criteria && pipObjectValidateFilterCriteria(f.file(), query.criteria->c_str()) != 1)
    return f.Fail("reading the criteria");
  pipObjectFileInfoStruct h;
  if (pipObjectHandleFileQuery(f.file(), &h) != 1) return f.Fail("reading the header");
  // Fewer answers than asked for, while the file holds more point objects
  // (or a criteria search may pass more): the search distance cut them off.
  const long points = long(h.pointCount);
  const uint32_t k = uint32_t(query.k);
  return EachPoint(
      f,
      [&](int32_t x, int32_t y, char* name) {
        if (!query.criteria) return pipObjectFindFirstNearest(f.file(), x, y, k, name, kNameSize);
        return pipObjectFindFirstNearestEx(f.file(), x, y, k, query.criteria->c_str(), name,
                                           kNameSize);
      },
      [&](int32_t x, int32_t y) {
        return " (" + std::to_string(pipObjectDistanceToBorder(f.file(), x, y)) + " ft)";
      },
      [&](long found) {
        if (found >= query.k || (!query.criteria && found >= points)) return std::string();
        return " [" + std::to_string(found) + " of " + std::to_string(query.k) +
               " within the search distance of " + std::to_string(feet) + " ft]";
      });
}

// The point objects of a file in a radius search: for each point of
// standard input, those within feet of it, or its k nearest.
int Radial(const std::string& path, const char* number, bool nearest) {
  long n = 0;
  if (nearest && !WholeNumber(number, 1, kMostNearest, &n)) {
    std::fprintf(stderr, "gsbtool: k must be a whole number from 1 to %ld, not '%s'\n",
                 kMostNearest, number);
    return Usage("knearest");
  }
  if (!nearest && !WholeNumber(number, 0, INT32_MAX, &n)) {
    std::fprintf(stderr, "gsbtool: the radius must be whole feet from 0 to %d, not '%s'\n",
                 INT32_MAX, number);
    return Usage("radius");
  }
  OpenFile f(path);
  if (!f.ok()) return 1;
  pipObjectFileInfoStruct h;
  if (pipObjectHandleFileQuery(f.file(), &h) != 1) return f.Fail("reading the header");
  if (h.pointCount == 0) {
    std::fprintf(stderr, "gsbtool: %s holds no point objects\n", path.c_str());
    return 1;
  }
  uint32_t search = 0;
  if (pipRadInit(f.context(), int32_t(h.coordinateKind), &search) != 1 ||
      pipRadLoadPoints(search, f.file()) != 1) {
    if (search) pipRadTerm(search);
    return f.Fail("loading the point objects");
  }
  PointReader points;
  std::string line;
  int32_t x, y, hx, hy;
  char name[kNameSize];
  int result = 0;
  // A query's answer line, made in one room kept from query to query and
  // written whole.
  std::string out;
  while (result == 0 && points.Next(&line, &x, &y)) {
    out.assign(line).append(": ");
    long found = 0;
    int32_t r = nearest
                    ? pipRadFindFirstNearest(search, x, y, int32_t(n), &hx, &hy, name, kNameSize)
                    : pipRadFindFirstInRadius(search, x, y, int32_t(n), &hx, &hy, name, kNameSize);
    for (; r > 0; r = pipRadFindNext(search, &hx, &hy, name, kNameSize), ++found) {
      const int feet = pipDistance(x, y, hx, hy, int(h.coordinateKind), nullptr);
      if (found > 0) out += "; ";
      out += f.ShowName(name);
      char number[16];
      const auto written = std::to_chars(number, number + sizeof number, feet);
      out.append(" (").append(number, written.ptr).append(" ft)");
    }
    if (r < 0) {
      result = f.Fail("searching");
    } else {
      if (found == 0) out += '-';
      out += '\n';
      std::fwrite(out.data(), 1, out.size(), stdout);
    }
  }
  pipRadTerm(search);
  return points.Result(result);
}

}  // namespace

// The fields to show follow the file.
int ContainsCommand(const std::vector<std::string>& words, bool) {
  const std::string& path = words[0];
  const std::vector<std::string> asked(words.begin() + 1, words.end());
  OpenFile f(path);
  if (!f.ok()) return 1;
  bool wrong = false;
  const std::vector<std::string> fields = KnownFields(f, path, asked, &wrong);
  if (wrong) return Usage("contains");
  return EachPoint(
      f,
      [&](int32_t x, int32_t y, char* name) {
        return pipObjectFindFirstContaining(f.file(), x, y, 0, name, kNameSize);
      },
      [&](int32_t, int32_t) { return Attributes(f, fields); }, [](long) { return std::string(); });
}

int NearestCommand(const std::vector<std::string>& words, bool) {
  NearestQuery query;
  if (!ParseNearest(std::vector<std::string>(words.begin() + 1, words.end()), &query))
    return Usage("nearest");
  return Nearest(words[0], query);
}

// The object's name follows the file.
int DistanceCommand(const std::vector<std::string>& words, bool) {
  const std::string& path = words[0];
  const char* object = words[1].c_str();
  OpenFile f(path);
  if (!f.ok()) return 1;
  std::string stored;
  if (!f.Take(words[1], "name", &stored)) return 1;
  char name[kNameSize];
  const int32_t r = pipObjectFindFirstName(f.file(), stored.c_str(), name, sizeof name);
  if (r < 0) return f.Fail("searching");
  if (r == 0) {
    std::fprintf(stderr, "gsbtool: %s: no object named %s\n", path.c_str(), object);
    return 1;
  }
  uint32_t low = 0, high = 0;
  pipObjectGetHandle64(f.file(), &low, &high);
  PointReader points;
  std::string line;
  int32_t x, y;
  while (points.Next(&line, &x, &y)) {
    // Every query on the object found stays with it.
    pipObjectFileGoto64(f.file(), low, high);
    const int32_t feet = pipObjectDistanceToBorder(f.file(), x, y);
    const bool inside = pipPointInPoly(f.file(), x, y) == 1;
    std::printf("%s: %d ft %s\n", line.c_str(), feet, inside ? "inside" : "outside");
  }
  return points.Result(0);
}

int RadiusCommand(const std::vector<std::string>& words, bool) {
  return Radial(words[0], words[1].c_str(), false);
}

int KnearestCommand(const std::vector<std::string>& words, bool) {
  return Radial(words[0], words[1].c_str(), true);
}

}  // namespace gsbtool
