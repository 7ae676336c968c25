#include "formats/prj.h"

#include <string_view>

#include "formats/shellword.h"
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

// Letters and digits only, in lower case.
std::string Folded(std::string_view text) {
  std::string folded;
  for (char c : text)
    if (platform::AsciiIsAlpha(c) || platform::AsciiIsDigit(c)) folded += platform::AsciiLower(c);
  return folded;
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

bool DatumNearWgs84(std::string_view datum) {
  if (datum.size() > 2 && platform::AsciiEqualsIgnoreCase(datum.substr(0, 2), "D_"))
    datum.remove_prefix(2);
  const std::string name = Folded(datum);
  for (std::string_view wgs84 : {"wgs1984", "wgs84", "worldgeodeticsystem1984"})
    if (name == wgs84 || name == std::string(wgs84) + "ensemble") return true;
  // NAD83 in every realization (HARN, CSRS, 2011), ETRS89 and its ensemble.
  for (std::string_view near : {"northamerican1983", "northamericandatum1983", "nad83", "etrs1989",
                                "etrs89", "europeanterrestrialreferencesystem1989"})
    if (StartsWith(name, near)) return true;
  return false;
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

std::string OtherDatumText(const std::string& prj, const std::string& datum,
                           const std::string& input) {
  return prj + " names the datum \"" + datum +
         "\", not WGS 84: its longitudes and latitudes are kept as they are, metres to hundreds "
         "of metres from where a point on WGS 84 (as GPS gives them) puts the same place "
         "(NAD27: about 45 m in Boston); to convert it first: " +
         ReprojectCommand(input);
}

}  // namespace formats
