// gsbtool tradearea: trade areas round stores, from CSV files of stores and
// their customers, one to three levels into one boundary file (rings,
// non-overlapping rings, or hulls of shares of the customers), built aside
// and put in place, then its summary; a store without an area at a level is
// named.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "formats/textformat.h"
#include "outputs/outputset.h"
#include "platform/env.h"
#include "tools/gsbtool_common.h"
#include "zonelib.h"

namespace gsbtool {

namespace {

// The fields of one CSV line (commas; blanks round a field dropped).
std::vector<std::string> CsvFields(std::string line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t comma = line.find(',', start);
    std::string field = line.substr(start, comma == std::string::npos ? comma : comma - start);
    const size_t a = field.find_first_not_of(" \t");
    const size_t b = field.find_last_not_of(" \t");
    fields.push_back(a == std::string::npos ? "" : field.substr(a, b - a + 1));
    if (comma == std::string::npos) return fields;
    start = comma + 1;
  }
}

// What the CSV files gave: the store ids in order, and how many customers
// each store has.
struct TradeAreaInput {
  std::vector<std::string> stores;
  std::map<std::string, size_t> customers;
  size_t customerCount = 0;
  // Non-overlapping areas part stores by the bisectors between them, and
  // two stores at one place (shops of a mall sharing a geocode) have none:
  // each would get the whole circle. The first store at a place is kept,
  // the others are refused (said) and get no area: the first's serves them.
  bool onePerPlace = false;
  std::map<std::pair<int32_t, int32_t>, std::string> places;
  std::set<std::string> refused;
  // The line of the first customer and whether it gave a value: every
  // customer line gives one or none does, and hulls with values take
  // shares of the total value.
  size_t firstCustomerLine = 0;
  bool valued = false;
};

// One line of the stores or the customers: the store's id, the place, and
// the customer's value (1 when the line gives none).
struct TradeAreaLine {
  std::string id;
  int32_t x = 0, y = 0;
  double value = 1.0;
  bool valued = false;  // the line gives a value
};

// Reads the fields f of line number of path as a store or a customer; false
// (said) when they are neither.
bool ReadTradeAreaLine(const std::string& path, size_t number, const std::string& line,
                       const std::vector<std::string>& f, bool customers, TradeAreaLine* out) {
  bool ok = (f.size() == 3 || (customers && f.size() == 4)) && !f[0].empty() &&
            Millionths(f[1], &out->x) && Millionths(f[2], &out->y);
  if (ok && f.size() == 4) {
    const auto r = std::from_chars(f[3].data(), f[3].data() + f[3].size(), out->value);
    ok = r.ec == std::errc() && r.ptr == f[3].data() + f[3].size();
  }
  if (!ok) {
    std::fprintf(stderr, "gsbtool: %s:%zu: not a %s line: %s\n", path.c_str(), number,
                 customers ? "customer" : "store", line.c_str());
    return false;
  }
  out->id = f[0];
  out->valued = f.size() == 4;
  return true;
}

// False (said) when a customer's value is none of a total (below 0, or no
// finite number), or the customer gives a value where the first customer
// gave none, or none where it gave one.
bool CustomerValueFits(const std::string& path, size_t number, const std::vector<std::string>& f,
                       const TradeAreaLine& customer, TradeAreaInput* input) {
  // A share of a total is of values that add up: none below 0.
  if (customer.valued && !(std::isfinite(customer.value) && customer.value >= 0)) {
    std::fprintf(stderr,
                 "gsbtool: %s:%zu: a customer's value must be a number of at least 0, not "
                 "'%s'\n",
                 path.c_str(), number, f[3].c_str());
    return false;
  }
  if (input->firstCustomerLine == 0) {
    input->firstCustomerLine = number;
    input->valued = customer.valued;
  } else if (input->valued != customer.valued) {
    std::fprintf(stderr,
                 "gsbtool: %s:%zu: a customer %s a value, where line %zu %s: every customer "
                 "line gives a value or none does\n",
                 path.c_str(), number, input->valued ? "without" : "with", input->firstCustomerLine,
                 input->valued ? "gives one" : "gives none");
    return false;
  }
  return true;
}

// Whether a store stands where an earlier store of another id does, for
// areas that may not overlap: it is refused then (said) and gets no area.
bool StoreSharesPlace(const std::string& path, size_t number, const TradeAreaLine& store,
                      TradeAreaInput* input) {
  const auto [place, first] = input->places.emplace(std::pair(store.x, store.y), store.id);
  // The same id twice is the library's to refuse.
  if (first || place->second == store.id) return false;
  std::fprintf(stderr,
               "gsbtool: %s:%zu: store %s stands where store %s does: non-overlapping "
               "areas cannot part them, so it gets none (%s's serves both)\n",
               path.c_str(), number, store.id.c_str(), place->second.c_str(),
               place->second.c_str());
  input->refused.insert(store.id);
  return true;
}

// Adds a store or a customer to the job; false (said) when the library
// refuses it.
bool AddToJob(uint32_t context, uint32_t job, const std::string& path, size_t number,
              const TradeAreaLine& entry, bool customers, const TradeAreaInput& input) {
  const int32_t r = customers
                        ? pipPmaAddCustomer(job, entry.x, entry.y, entry.id.c_str(), entry.value)
                        : pipPmaAddStore(job, entry.x, entry.y, entry.id.c_str());
  if (r == 1) return true;
  // The library refuses a store it has by its code for no memory;
  // what it says, and which store, is what counts.
  if (!customers &&
      std::find(input.stores.begin(), input.stores.end(), entry.id) != input.stores.end()) {
    char message[256] = "", detail[256] = "";
    const int32_t code = pipErrorGet(context, message, detail);
    std::fprintf(stderr, "gsbtool: %s:%zu: store %s is given twice (%d) %s\n", path.c_str(), number,
                 entry.id.c_str(), int(code), OneLine(detail).c_str());
    return false;
  }
  Failed(context, path + ":" + std::to_string(number));
  return false;
}

// Reads "id,longitude,latitude[,value]" lines into the job: stores, or
// customers of the store named by the id. Blank lines are skipped; false
// (reported) at a line that is neither.
bool ReadTradeAreaCsv(uint32_t context, uint32_t job, const std::string& path, bool customers,
                      TradeAreaInput* input) {
  // Only a regular file: a FIFO would block the open, a device never end.
  platform::FileInfo info;
  const bool regular = platform::Env::Current().PathStat(path, &info) == 0 && info.regular;
  std::ifstream in;
  if (regular) in.open(path, std::ios::binary);
  if (!regular || !in.is_open()) {
    std::fprintf(stderr, "gsbtool: cannot read %s\n", path.c_str());
    return false;
  }
  std::string line;
  for (size_t number = 1; std::getline(in, line); ++number) {
    const std::vector<std::string> f = CsvFields(line);
    if (f.size() == 1 && f[0].empty()) continue;
    TradeAreaLine entry;
    if (!ReadTradeAreaLine(path, number, line, f, customers, &entry)) return false;
    if (customers && !CustomerValueFits(path, number, f, entry, input)) return false;
    if (input->onePerPlace && !customers && StoreSharesPlace(path, number, entry, input)) continue;
    if (customers && input->refused.count(entry.id)) {
      ++input->customers[entry.id];
      ++input->customerCount;
      continue;
    }
    if (!AddToJob(context, job, path, number, entry, customers, *input)) return false;
    if (customers) {
      ++input->customers[entry.id];
      ++input->customerCount;
    } else {
      input->stores.push_back(entry.id);
    }
  }
  return true;
}

// The trade-area kinds: the level texts of their object names ("PMA <store>
// <text>") and what a level value is.
struct TradeAreaKind {
  const char* word;
  const char* levelTexts[3];
  bool shares;  // hull: shares of the customers; otherwise radii in miles
};
constexpr TradeAreaKind kTradeAreaKinds[] = {
    {"ring", {"PR", "SR", "TR"}, false},
    {"nonoverlapping", {"PT", "ST", "TT"}, false},
    {"hull", {"PC", "SC", "ST"}, true},
};
// The farthest a ring reaches: the far side of the earth, 180 degrees of
// latitude at the 69 miles a degree the rings are drawn with.
constexpr double kMostRadiusMiles = 12420;
// Longer object names are cut to this many characters.
constexpr size_t kObjectNameLength = 127;

// A level's value: a radius above 0 and at most kMostRadiusMiles, or a
// share above 0 and at most 1; false (said) otherwise.
bool LevelValue(const std::string& text, bool share, double* value) {
  const auto r = std::from_chars(text.data(), text.data() + text.size(), *value);
  const bool number = !text.empty() && r.ec == std::errc() && r.ptr == text.data() + text.size();
  if (number && std::isfinite(*value) && *value > 0 && *value <= (share ? 1 : kMostRadiusMiles))
    return true;
  if (share)
    std::fprintf(stderr, "gsbtool: a share must be a number above 0 and at most 1, not '%s'\n",
                 text.c_str());
  else
    std::fprintf(stderr,
                 "gsbtool: a radius must be a number of miles above 0 and at most %.0f, not '%s'\n",
                 kMostRadiusMiles, text.c_str());
  return false;
}

// The names of the objects of a boundary file.
std::set<std::string> ObjectNames(const std::string& path) {
  std::set<std::string> names;
  OpenFile f(path);
  if (!f.ok()) return names;
  char name[kNameSize];
  for (int32_t r = pipObjectFindFirstName(f.file(), "*", name, sizeof name); r > 0;
       r = pipObjectFindNext(f.file(), name, sizeof name))
    names.insert(name);
  return names;
}

// Says, for each store, each level it got no area at (no object of its name
// among names) and why.
void SayStoresWithoutArea(const std::set<std::string>& names, const TradeAreaKind& kind,
                          size_t levels, const TradeAreaInput& input) {
  for (const std::string& store : input.stores) {
    for (size_t level = 0; level < levels; ++level) {
      const std::string name =
          ("PMA " + store + " " + kind.levelTexts[level]).substr(0, kObjectNameLength);
      if (names.count(name)) continue;
      if (kind.shares) {
        const auto it = input.customers.find(store);
        const size_t count = it == input.customers.end() ? 0 : it->second;
        std::fprintf(stderr,
                     "gsbtool: store %s has no hull at level %zu: of its %s fewer than three "
                     "fall in the share%s, or they lie on one line\n",
                     store.c_str(), level + 1, formats::Counted(count, "customer").c_str(),
                     input.valued ? " of their value" : "");
      } else {
        std::fprintf(stderr,
                     "gsbtool: store %s has no area at level %zu: the stores round it leave it "
                     "no room\n",
                     store.c_str(), level + 1);
      }
    }
  }
}

int TradeArea(const std::string& stores, const std::string& customers, const std::string& output,
              const std::string& kindWord, const std::vector<std::string>& levelTexts,
              bool overwrite) {
  const TradeAreaKind* kind = nullptr;
  for (const TradeAreaKind& k : kTradeAreaKinds)
    if (kindWord == k.word) kind = &k;
  if (!kind) {
    std::fprintf(stderr, "gsbtool: unknown trade area kind '%s'\n", kindWord.c_str());
    return Usage("tradearea");
  }
  double levels[3] = {0, 0, 0};
  for (size_t i = 0; i < levelTexts.size(); ++i)
    if (!LevelValue(levelTexts[i], kind->shares, &levels[i])) return Usage("tradearea");
  // The output keeps the name given, as import's does: the library's own
  // ".gsb" is added only to the file built in the run's folder.
  const std::string& target = output;
  const std::vector<std::string> outputs = outputs::BoundaryPairPaths(target);
  if (const int usage = OutputsUsable(outputs)) return usage;
  if (const int refused = SettleOutputs(outputs)) return refused;
  if (!OutputsSpareInputs({stores, customers}, outputs) || !OutputsAreOurs(outputs) ||
      !OutputsAreNew(outputs, overwrite))
    return 1;
  Staging staging;
  if (!staging.Reserve(target)) return 1;
  const std::string building = staging.Name() + ".gsb";
  Context context;
  uint32_t job = 0;
  if (pipPmaInit(context.handle(), &job) != 1) return Failed(context.handle(), "creating the job");
  TradeAreaInput input;
  input.onePerPlace = kindWord == "nonoverlapping";
  int result = 0;
  if (!ReadTradeAreaCsv(context.handle(), job, stores, false, &input) ||
      !ReadTradeAreaCsv(context.handle(), job, customers, true, &input)) {
    result = 1;
  } else if (pipPmaSetOutputFiles(job, 1, building.c_str(), building.c_str(), building.c_str()) !=
             1) {
    result = Failed(context.handle(), "creating the output");
  } else {
    // Geographic, 72 segments; every level above the first holds the one
    // below as a second part, so a point lies in one band only.
    int32_t r;
    if (kindWord == "ring")
      r = pipPmaGenerateRingPolygons(job, 72, 1, 1, levels[0], levels[1], levels[2]);
    else if (kindWord == "nonoverlapping")
      r = pipPmaGenerateNonoverlappingRingPolygons(job, 72, 1, 1, levels[0], levels[1], levels[2]);
    else
      // Threshold kind 1 takes shares of the customers by count, 2 of their
      // total value.
      r = pipPmaGenerateConvexHullPolygons(job, input.valued ? 2 : 1, 0, 1, 1, levels[0], levels[1],
                                           levels[2]);
    if (r != 1) result = Failed(context.handle(), "generating the trade areas");
  }
  if (pipPmaTerm(job, result == 0 ? 1 : 0) != 1 && result == 0)
    result = Failed(context.handle(), "finishing the output");
  if (result != 0) return result;
  // A file that received no area is not kept by the library.
  platform::FileInfo info;
  if (platform::Env::Current().PathStat(building, &info) != 0) {
    std::fprintf(stderr, "gsbtool: no store got a trade area; %s is left as it was\n",
                 target.c_str());
    SayStoresWithoutArea({}, *kind, levelTexts.size(), input);
    return 1;
  }
  SayStoresWithoutArea(ObjectNames(building), *kind, levelTexts.size(), input);
  // Trade areas have no code page: an earlier record goes.
  if (!staging.PutInPlace(outputs, {building, "", ""})) return 1;
  std::printf("%s, %s\n", formats::Counted(input.stores.size(), "store").c_str(),
              formats::Counted(input.customerCount, "customer").c_str());
  return Info(target);
}

}  // namespace

// The stores, the customers, the output and the kind, then the levels.
int TradeAreaCommand(const std::vector<std::string>& words, bool overwrite) {
  return TradeArea(words[0], words[1], words[2], words[3],
                   std::vector<std::string>(words.begin() + 4, words.end()), overwrite);
}

}  // namespace gsbtool
